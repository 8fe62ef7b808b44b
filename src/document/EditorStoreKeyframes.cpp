// Keyframes of the selected item at the playhead: one number of the selected
// clip read and written, automatic keying once an item is animated, the
// per-property and item-wide keyframe toggles, and the item's keyframe times.
#include "document/EditorStore.h"

#include "document/ItemKeyframes.h"
#include "document/SelectedRecords.h"

#include <QPointer>

#include <cmath>

namespace olvo {

namespace {

// A keyframe within this distance of the playhead is the one it sits on.
constexpr double kOnKeyframeTolerance = 0.05;
// Keying a static property later than this first keys its base at 0.
constexpr double kStartKeyTolerance = 0.05;

// The first keyframe strictly closer than the tolerance to `time`.
const Keyframe<double>* keyframeNear(const AnimatedNumber& property, double time)
{
    // The result points into the property's own list, so it holds only while that list lives
    // unchanged. A key exactly 0.05 away does not count.
    for (const auto& keyframe : property.keyframes) {
        if (std::fabs(keyframe.time - time) < kOnKeyframeTolerance)
            return &keyframe;
    }
    return nullptr;
}

} // namespace

// Keyframe times count from the clip's start, so the playhead is shifted before the lookup: with
// the playhead at 12 and a clip starting at 10, the value at 2 is read. Without a selected clip
// the result is 0.
double EditorStore::selectedClipValue(ClipProperty property) const
{
    const std::optional<VideoClip> clip = selectedClip();
    if (!clip)
        return 0;
    return readClipProperty(*clip, property).value(m_playhead - clip->timelineRange.start);
}

// One write of a number, made in two steps inside the same edit: autoKeyframe settles the time and
// keys an animated item, then writeSelectedClipValue stores the value at that time.
void EditorStore::setSelectedClipValue(ClipProperty property, double value, bool commit)
{
    if (!std::isfinite(value))
        return;
    const std::optional<VideoClip> clip = selectedClip();
    if (!clip)
        return;
    const std::optional<double> start = selectedItemStart();
    commitOrLiveEdit(commit, [&](Project& p) {
        // Not const, because autoKeyframe takes it by reference and may move it onto a nearby
        // keyframe.
        double time = m_playhead - (start ? *start : clip->timelineRange.start);
        // Must come before the write. With a key at 2.00 and the playhead at 2.03 the time becomes
        // 2.00, so the value goes to that key's time and not to a second one 0.03 later.
        if (start)
            autoKeyframe(p, time);
        writeSelectedClipValue(p, property, value, time);
    });
}

// The property is fixed when the getter is made, but the selection is looked up on each call, so
// one getter follows the selection from clip to clip.
std::function<double()> EditorStore::selectedClipValueGetter(ClipProperty property)
{
    // A slider may outlive the store: it then reads 0 and writes nothing.
    return [store = QPointer<EditorStore>(this), property] {
        return store ? store->selectedClipValue(property) : 0.0;
    };
}

// Values are passed on with commit false, so a dragged slider makes live edits and does not call
// mutate at each step.
std::function<void(double)> EditorStore::selectedClipValueSetter(ClipProperty property)
{
    return [store = QPointer<EditorStore>(this), property](double value) {
        if (store)
            store->setSelectedClipValue(property, value, false);
    };
}

// Uses the same lookup as toggleKeyframe, so for the same time true means that a toggle removes a
// key and false that it adds one.
bool EditorStore::selectedClipHasKeyframe(ClipProperty property) const
{
    const std::optional<VideoClip> clip = selectedClip();
    if (!clip)
        return false;
    return keyframeNear(readClipProperty(*clip, property), m_playhead - clip->timelineRange.start) != nullptr;
}

// `time` is relative to the clip's start, not a timeline time. The property is read into a copy,
// changed there and written back whole.
void EditorStore::toggleKeyframe(ClipProperty property, double time, double value)
{
    if (!std::isfinite(time) || !std::isfinite(value))
        return;
    mutate([&](Project& p) {
        VideoClip* clip = selected::clip(p, m_selection);
        if (!clip)
            return;
        AnimatedNumber animated = readClipProperty(*clip, property);
        if (const Keyframe<double>* near = keyframeNear(animated, time)) {
            animated.removeKeyframes(near->time);
            // A single key left over gives one constant value, so it becomes the base and the
            // property is static again. Keys 1.0 at 0 and 0.5 at 2, toggled at 2, leave a base of
            // 1.0 and no keys.
            if (animated.keyframes.size() == 1) {
                animated.base = animated.keyframes.front().value;
                animated.keyframes.clear();
            }
        } else {
            // The first key of a static property also pins the old base at 0, so the change has a
            // starting point. Base 1 keyed to 2 at time 3 gives keys 1 at 0 and 2 at 3. At 0.05 or
            // earlier the new key stands alone.
            if (animated.keyframes.isEmpty() && time > kStartKeyTolerance)
                animated.keyframes.append(Keyframe<double>{QUuid::createUuid(), 0, animated.base, Easing::linear});
            animated.setKeyframe(value, time);
        }
        writeClipProperty(*clip, property, animated);
    });
}

bool EditorStore::playheadIsOnKeyframe() const
{
    const std::optional<double> start = selectedItemStart();
    if (!start)
        return false;
    const double time = m_playhead - *start;
    // A clip answers for all its keyframes and returns here; the transform is asked only for items
    // without a clip.
    if (const std::optional<VideoClip> clip = selectedClip())
        return nearestClipKeyframeTime(*clip, time, kOnKeyframeTolerance).has_value();
    if (const std::optional<Transform> transform = selectedTransform())
        return nearestTransformKeyframeTime(*transform, time, kOnKeyframeTolerance).has_value();
    return false;
}

// `time` is relative to the item's start. With removeIfPresent false the call only takes the
// adding branch, even when a keyframe is near.
void EditorStore::toggleItemKeyframes(bool removeIfPresent, double time)
{
    if (!std::isfinite(time))
        return;
    mutate([&](Project& p) {
        if (VideoClip* clip = selected::clip(p, m_selection)) {
            const auto near = removeIfPresent ? nearestClipKeyframeTime(*clip, time, kOnKeyframeTolerance)
                                              : std::nullopt;
            // Removal uses the time of the keyframe found, not the one asked for: a call at 1.97
            // with a keyframe at 2.00 removes at 2.00.
            if (near)
                removeClipKeyframes(*clip, *near);
            else
                addClipKeyframes(*clip, time);
        } else if (Transform* transform = selected::textOrStickerTransform(p, m_selection)) {
            const auto near = removeIfPresent ? nearestTransformKeyframeTime(*transform, time, kOnKeyframeTolerance)
                                              : std::nullopt;
            if (near)
                removeTransformKeyframes(*transform, *near);
            else
                addTransformKeyframes(*transform, time);
        }
    });
}

QList<double> EditorStore::selectedItemKeyframeTimes() const
{
    QList<double> times;
    double start = 0;
    if (const std::optional<VideoClip> clip = selectedClip()) {
        times = clipKeyframeTimes(*clip);
        start = clip->timelineRange.start;
    } else {
        const std::optional<Transform> transform = selectedTransform();
        const std::optional<double> itemStart = selectedItemStart();
        if (!transform || !itemStart)
            return {};
        times = transformKeyframeTimes(*transform);
        start = *itemStart;
    }
    // The times so far are relative to the item; adding its start gives timeline times. Keys at 0
    // and 1.5 in an item starting at 10 become 10 and 11.5.
    for (double& time : times)
        time += start;
    return times;
}

void EditorStore::updateSelectedClip(bool commit, const std::function<void(VideoClip&)>& edit)
{
    const std::optional<VideoClip> clip = selectedClip();
    if (!clip)
        return;
    // An edit that leaves the clip as it was is no edit: no undo step, no
    // new revision (a button pressed twice records one step).
    VideoClip edited = *clip;
    // Runs once, on a copy outside the project, so the result can be compared before any edit
    // begins.
    edit(edited);
    if (edited == *clip)
        return;
    // The clip is looked up again because the edit works on the project it is handed. The whole
    // record is replaced, not just the changed fields.
    commitOrLiveEdit(commit, [&](Project& p) {
        if (VideoClip* target = selected::clip(p, m_selection))
            *target = edited;
    });
}

// Keys only items that already have keyframes; a static item is left alone. `time` goes in and
// out: it is snapped to a keyframe within the tolerance, or stays and gets new keyframes.
void EditorStore::autoKeyframe(Project& project, double& time) const
{
    if (!std::isfinite(time))
        return;
    // The lookup is const so that a mere check does not detach the QList data this project shares
    // with its copies. The mutable lookup waits until keyframes are really added.
    if (const VideoClip* clip = selected::clip(std::as_const(project), m_selection)) {
        if (!clipHasKeyframes(*clip))
            return;
        if (const auto near = nearestClipKeyframeTime(*clip, time, kOnKeyframeTolerance))
            time = *near;
        else
            addClipKeyframes(*selected::clip(project, m_selection), time);
        return;
    }
    if (const Transform* transform = selected::textOrStickerTransform(std::as_const(project), m_selection)) {
        const QList<double> times = transformKeyframeTimes(*transform);
        if (times.isEmpty())
            return;
        if (const auto near = nearestTime(times, time, kOnKeyframeTolerance))
            time = *near;
        else
            addTransformKeyframes(*selected::textOrStickerTransform(project, m_selection), time);
    }
}

void EditorStore::writeSelectedClipValue(Project& project, ClipProperty property, double value, double time) const
{
    if (!std::isfinite(value) || !std::isfinite(time))
        return;
    VideoClip* clip = selected::clip(project, m_selection);
    if (!clip)
        return;
    // Read from the project being edited and not from an earlier copy of the clip, since
    // autoKeyframe may just have added keyframes to it.
    AnimatedNumber animated = readClipProperty(*clip, property);
    // An animated property gets a key at `time`; a static one has no use for the time and takes
    // the value as its new base.
    if (animated.isAnimated())
        animated.setKeyframe(value, time);
    else
        animated.base = value;
    writeClipProperty(*clip, property, animated);
}

} // namespace olvo
