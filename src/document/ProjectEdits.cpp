#include "document/ProjectEdits.h"

#include "document/ItemLookup.h"
#include "document/Lanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace olvo {

namespace {

bool isUsableSpeed(double speed)
{
    return std::isfinite(speed) && speed > 0;
}

// The media's length for a trim of `clip`: endless without a lookup; the end
// of the clip's current media range while the lookup knows no length yet
// (a reopened project whose media is still being measured).
double mediaDuration(const AssetDurationLookup& lookup, const VideoClip& clip)
{
    if (!lookup)
        return std::numeric_limits<double>::max();
    const std::optional<double> known = lookup(clip.assetID);
    if (known && !std::isnan(*known))
        return std::min(*known, std::numeric_limits<double>::max());
    return clip.sourceStart + clip.timelineRange.duration * clip.speed;
}

} // namespace

void moveOverlayLayer(Project& project, const QUuid& overlayID, bool up)
{
    const qsizetype index = indexOfItem(project.overlays, overlayID);
    if (index < 0)
        return;
    const qint64 layer = std::as_const(project.overlays)[index].layer;
    if (up)
        project.overlays[index].layer = layer == std::numeric_limits<qint64>::max() ? layer : layer + 1;
    else
        project.overlays[index].layer = layer <= kOverlayLayerBase + 1 ? kOverlayLayerBase : layer - 1;
    compactLanes(project);
}

void setClipSpeed(Project& project, const QUuid& clipID, double speed)
{
    const qsizetype index = indexOfItem(project.videoClips, clipID);
    if (index < 0 || !isUsableSpeed(speed))
        return;
    const VideoClip& clip = std::as_const(project.videoClips)[index];
    if (!isUsableSpeed(clip.speed))
        return;
    const double duration = clip.timelineRange.duration * clip.speed / speed;
    if (!std::isfinite(duration))
        return; // a speed so small that no length could hold it
    VideoClip& target = project.videoClips[index];
    target.timelineRange.duration = duration;
    target.speed = speed;
    project.rippleMainTrack();
}

void trimClip(Project& project, const QUuid& clipID, TrimEdge edge, double time,
              const AssetDurationLookup& assetDuration)
{
    const qsizetype index = indexOfItem(project.videoClips, clipID);
    if (index < 0 || !std::isfinite(time))
        return;
    const VideoClip& clip = std::as_const(project.videoClips)[index];
    if (!isUsableSpeed(clip.speed))
        return;
    const double delta = time - clip.timelineRange.start;
    double duration = clip.timelineRange.duration;
    double sourceStart = clip.sourceStart;

    if (edge == TrimEdge::trailing) {
        if (delta < kShortestTrimmedClip)
            return;
        const double media = mediaDuration(assetDuration, clip);
        const double available = std::max(0.0, media - clip.sourceStart) / clip.speed;
        duration = std::min(std::max(available, kShortestTrimmedClip), delta);
    } else {
        const double newSourceStart = std::max(0.0, clip.sourceStart + delta * clip.speed);
        const double change = (newSourceStart - clip.sourceStart) / clip.speed;
        const double newDuration = clip.timelineRange.duration - change;
        if (!(newDuration >= kShortestTrimmedClip))
            return;
        duration = newDuration;
        sourceStart = newSourceStart;
    }
    if (duration == clip.timelineRange.duration && sourceStart == clip.sourceStart)
        return;
    VideoClip& target = project.videoClips[index];
    target.timelineRange.duration = duration;
    target.sourceStart = sourceStart;
    project.rippleMainTrack();
}

void replaceClipMedia(Project& project, const QUuid& clipID, const QString& assetID, double assetDuration)
{
    const qsizetype index = indexOfItem(project.videoClips, clipID);
    if (index < 0 || !std::isfinite(assetDuration) || assetDuration < 0)
        return;
    const VideoClip& clip = std::as_const(project.videoClips)[index];
    if (!isUsableSpeed(clip.speed))
        return;
    const double duration = std::min(assetDuration / clip.speed, clip.timelineRange.duration);
    VideoClip& target = project.videoClips[index];
    target.assetID = assetID;
    target.sourceStart = 0;
    target.timelineRange.duration = duration;
    project.rippleMainTrack();
}

void updateAudio(Project& project, const QUuid& audioID, const std::function<void(AudioClip&)>& change)
{
    const qsizetype index = indexOfItem(project.audioClips, audioID);
    if (index >= 0)
        change(project.audioClips[index]);
}

void applyTextEdit(Project& project, const QUuid& textID, bool applyToAll,
                   const std::function<void(TextOverlay&)>& change)
{
    const qsizetype index = indexOfItem(project.textOverlays, textID);
    if (index < 0)
        return;
    // The kind is read before any change: the change may alter it.
    const bool isCaption = std::as_const(project.textOverlays)[index].isCaption;
    for (qsizetype i = 0; i < project.textOverlays.size(); ++i) {
        const TextOverlay& text = std::as_const(project.textOverlays)[i];
        if (text.id == textID || (applyToAll && text.isCaption == isCaption))
            change(project.textOverlays[i]);
    }
}

} // namespace olvo
