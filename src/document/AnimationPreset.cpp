/*
 * Holds two fixed lists of animation descriptions and turns a chosen one into keyframes on a
 * transform. The exit list is derived from the entrance list, so both share ids and order, and a
 * lookup needs the direction as well as the id. Applying a preset first works out a time window
 * from the direction, then picks the keys by comparing the id; an id without a branch there writes
 * nothing.
 */
#include "document/AnimationPreset.h"

#include <cmath>
#include <numbers>

namespace olvo {

namespace {

AnimationPreset entrance(const char* id, const char* name, const char* systemImage)
{
    return {QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(systemImage),
            AnimationPreset::Direction::entrance};
}

// Writes `from` at t0, then `to` at t1.
template <typename T>
void key(Animated<T>& property, T from, T to, double t0, double t1)
{
    // When t0 and t1 are closer than kKeyframeTimeTolerance, the second call changes the first
    // keyframe instead of adding one, so the order matters: `to` is what remains.
    property.setKeyframe(from, t0);
    property.setKeyframe(to, t1);
}

} // namespace

const QList<AnimationPreset>& AnimationPreset::entrancePresets()
{
    static const QList<AnimationPreset> presets{
        entrance("fade", "Fade in", "circle.lefthalf.filled"),
        entrance("zoomIn", "Zoom in", "plus.magnifyingglass"),
        entrance("zoomOut", "Zoom out", "minus.magnifyingglass"),
        entrance("slideLeft", "Slide", "arrow.left"),
        entrance("slideUp", "Rise", "arrow.up"),
        entrance("spin", "Spin", "arrow.clockwise"),
        entrance("bounce", "Bounce", "arrow.up.and.down"),
    };
    return presets;
}

const QList<AnimationPreset>& AnimationPreset::exitPresets()
{
    static const QList<AnimationPreset> presets = [] {
        QList<AnimationPreset> exits;
        // The loop takes each preset by value, so the edits below leave the shared entrance list
        // as it is.
        for (AnimationPreset preset : entrancePresets()) {
            preset.direction = Direction::exit;
            // The leading space matters: "Fade in" becomes "Fade out", while "Spin" also ends in
            // "in" and must stay whole.
            preset.name.replace(QStringLiteral(" in"), QStringLiteral(" out"));
            // The exit of "Zoom in" shrinks the item away and keeps the name
            // "Zoom out"; the exit of "Zoom out" grows it away, and needs a
            // name of its own to be told apart from the other.
            if (preset.id == QLatin1String("zoomOut"))
                preset.name = QStringLiteral("Grow out");
            exits.append(preset);
        }
        return exits;
    }();
    return presets;
}

std::optional<AnimationPreset> AnimationPreset::preset(const std::optional<QString>& id, Direction direction)
{
    if (!id)
        return std::nullopt;
    for (const AnimationPreset& preset : direction == Direction::entrance ? entrancePresets() : exitPresets()) {
        if (preset.id == *id)
            return preset;
    }
    return std::nullopt;
}

void AnimationPreset::apply(Transform& transform, double duration, double length) const
{
    if (!std::isfinite(duration) || !std::isfinite(length))
        return;
    const bool in = direction == Direction::entrance;
    // For a duration of 0.5 in an item of 4 seconds, an entrance runs from 0 to 0.5 and an exit
    // from 3.5 to 4. An exit longer than its item starts at 0 rather than at a negative time.
    const double t0 = in ? 0 : (length - duration > 0 ? length - duration : 0);
    const double t1 = in ? duration : length;
    const double turn = 2 * std::numbers::pi;
    // The entrance value, then the exit value.
    const auto pick = [in](auto entranceValue, auto exitValue) { return in ? entranceValue : exitValue; };
    const double opacityFrom = pick(0.0, 1.0);
    const double opacityTo = pick(1.0, 0.0);

    if (id == QLatin1String("fade")) {
        key(transform.opacity, opacityFrom, opacityTo, t0, t1);
    } else if (id == QLatin1String("zoomIn")) {
        key(transform.scale, pick(0.4, 1.0), pick(1.0, 0.4), t0, t1);
        key(transform.opacity, opacityFrom, opacityTo, t0, t1);
    } else if (id == QLatin1String("zoomOut")) {
        key(transform.scale, pick(1.6, 1.0), pick(1.0, 1.6), t0, t1);
        key(transform.opacity, opacityFrom, opacityTo, t0, t1);
    } else if (id == QLatin1String("slideLeft")) {
        // Entrance and exit move the same way: x goes from 0.75 to 0 on the way in and from 0 to
        // -0.75 on the way out.
        key(transform.position, pick(Point{0.75, 0}, Point{0, 0}), pick(Point{0, 0}, Point{-0.75, 0}), t0, t1);
    } else if (id == QLatin1String("slideUp")) {
        key(transform.position, pick(Point{0, -0.9}, Point{0, 0}), pick(Point{0, 0}, Point{0, 0.9}), t0, t1);
    } else if (id == QLatin1String("spin")) {
        // Both directions make one full turn and meet at rotation 0, the resting value.
        key(transform.rotation, pick(-turn, 0.0), pick(0.0, turn), t0, t1);
        key(transform.opacity, opacityFrom, opacityTo, t0, t1);
    } else if (id == QLatin1String("bounce")) {
        transform.scale.setKeyframe(0.3, t0);
        // The overshoot sits at 60% of the window: with t0 = 0 and t1 = 0.5 the scale is 0.3 at 0,
        // 1.15 at 0.3 and 1 at 0.5.
        transform.scale.setKeyframe(1.15, t0 + 0.6 * (t1 - t0));
        transform.scale.setKeyframe(1.0, t1);
    }
}

} // namespace olvo
