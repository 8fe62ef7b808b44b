/*
 * Lists, finds, adds and removes keyframes across all the animated properties that
 * forEachClipProperty or forEachTransformProperty visits. Small function objects do the work on
 * one property at a time, whatever its value type. The nearest-time queries first collect and
 * merge the times of all properties, then search that list.
 */
#include "document/ItemKeyframes.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

struct TimeCollector {
    QList<double>& times;
    template <typename T>
    void operator()(const Animated<T>& property) const
    {
        for (const auto& keyframe : property.keyframes)
            times.append(keyframe.time);
    }
};

// The value is read at the given time before the keyframe is set, so each property is pinned to
// what it already shows there.
struct KeyAll {
    double time;
    template <typename T>
    void operator()(Animated<T>& property) const
    {
        property.setKeyframe(property.value(time), time);
    }
};

// A single keyframe left over becomes the constant base: with keyframes at 0 and 2, removing the
// one at 2 keeps the value from 0. With none left, base stays as it was.
struct RemoveAt {
    double time;
    template <typename T>
    void operator()(Animated<T>& property) const
    {
        property.removeKeyframes(time);
        if (property.keyframes.size() == 1) {
            property.base = property.keyframes.front().value;
            property.keyframes.clear();
        }
    }
};

} // namespace

QList<double> mergedKeyframeTimes(QList<double> times)
{
    std::sort(times.begin(), times.end());
    QList<double> merged;
    for (double t : std::as_const(times)) {
        // Each time is compared with the last one kept, not with its neighbour: for times 0, 0.8
        // and 1.6 tolerances, the second is dropped and the third kept.
        if (merged.isEmpty() || t - merged.back() > kKeyframeMergeTolerance)
            merged.append(t);
    }
    return merged;
}

std::optional<double> nearestTime(const QList<double>& times, double time, double tolerance)
{
    std::optional<double> best;
    double bestDistance = 0;
    for (double k : times) {
        const double distance = std::fabs(k - time);
        // The strict comparison keeps the earlier entry on a tie: for times 1 and 3, asking at 2
        // picks 1.
        if (!best || distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    // A distance equal to the tolerance still counts; an empty list gives no result.
    if (best && bestDistance <= tolerance)
        return best;
    return std::nullopt;
}

QList<double> clipKeyframeTimes(const VideoClip& clip)
{
    QList<double> times;
    forEachClipProperty(clip, TimeCollector{times});
    return mergedKeyframeTimes(std::move(times));
}

QList<double> transformKeyframeTimes(const Transform& transform)
{
    QList<double> times;
    forEachTransformProperty(transform, TimeCollector{times});
    return mergedKeyframeTimes(std::move(times));
}

bool clipHasKeyframes(const VideoClip& clip)
{
    bool found = false;
    forEachClipProperty(clip, [&found](const auto& property) { found = found || property.isAnimated(); });
    return found;
}

std::optional<double> nearestClipKeyframeTime(const VideoClip& clip, double time, double tolerance)
{
    return nearestTime(clipKeyframeTimes(clip), time, tolerance);
}

std::optional<double> nearestTransformKeyframeTime(const Transform& transform, double time, double tolerance)
{
    return nearestTime(transformKeyframeTimes(transform), time, tolerance);
}

void addClipKeyframes(VideoClip& clip, double time)
{
    forEachClipProperty(clip, KeyAll{time});
}

void addTransformKeyframes(Transform& transform, double time)
{
    forEachTransformProperty(transform, KeyAll{time});
}

void removeClipKeyframes(VideoClip& clip, double time)
{
    forEachClipProperty(clip, RemoveAt{time});
}

void removeTransformKeyframes(Transform& transform, double time)
{
    forEachTransformProperty(transform, RemoveAt{time});
}

} // namespace olvo
