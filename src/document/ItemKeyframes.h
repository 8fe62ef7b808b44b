#pragma once

// Keyframe operations on every keyframeable property of an item at once.
//
// A video clip has 13 keyframeable numbers (transform scale, rotation and
// opacity, the seven colour adjustments, mask feather and rotation, volume),
// 2 points (transform position, mask centre) and 1 size (mask size), always
// visited in that order. A transform (the keyframeable part of a text or a
// sticker) has its position, then scale, rotation and opacity. The filter's
// intensity is keyed on its own and is in none of these lists.

#include "document/VideoClip.h"

#include <QList>

#include <optional>

namespace olvo {

// Keyframe times of an item closer than this to the previous kept time are
// merged into it.
inline constexpr double kKeyframeMergeTolerance = 0.033;

template <typename Clip, typename Fn>
void forEachClipNumber(Clip& clip, Fn&& fn)
{
    fn(clip.transform.scale);
    fn(clip.transform.rotation);
    fn(clip.transform.opacity);
    fn(clip.color.brightness);
    fn(clip.color.contrast);
    fn(clip.color.saturation);
    fn(clip.color.temperature);
    fn(clip.color.vignette);
    fn(clip.color.fade);
    fn(clip.color.sharpness);
    fn(clip.mask.feather);
    fn(clip.mask.rotation);
    fn(clip.volume);
}

template <typename Clip, typename Fn>
void forEachClipPoint(Clip& clip, Fn&& fn)
{
    fn(clip.transform.position);
    fn(clip.mask.center);
}

template <typename Clip, typename Fn>
void forEachClipSize(Clip& clip, Fn&& fn)
{
    fn(clip.mask.size);
}

// Every keyframeable property of a clip, in list order; `fn` must accept
// animated numbers, points and sizes.
template <typename Clip, typename Fn>
void forEachClipProperty(Clip& clip, Fn&& fn)
{
    forEachClipNumber(clip, fn);
    forEachClipPoint(clip, fn);
    forEachClipSize(clip, fn);
}

template <typename T, typename Fn>
void forEachTransformProperty(T& transform, Fn&& fn)
{
    fn(transform.position);
    fn(transform.scale);
    fn(transform.rotation);
    fn(transform.opacity);
}

QList<double> clipKeyframeTimes(const VideoClip& clip);
QList<double> transformKeyframeTimes(const Transform& transform);
bool clipHasKeyframes(const VideoClip& clip);

std::optional<double> nearestClipKeyframeTime(const VideoClip& clip, double time, double tolerance);
std::optional<double> nearestTransformKeyframeTime(const Transform& transform, double time, double tolerance);

void addClipKeyframes(VideoClip& clip, double time);
void addTransformKeyframes(Transform& transform, double time);
void removeClipKeyframes(VideoClip& clip, double time);
void removeTransformKeyframes(Transform& transform, double time);

// Sorts the times and merges those within the merge tolerance of the last
// kept one.
QList<double> mergedKeyframeTimes(QList<double> times);
// The time nearest to `time` (the earlier on a tie) when within `tolerance`.
std::optional<double> nearestTime(const QList<double>& times, double time, double tolerance);

} // namespace olvo
