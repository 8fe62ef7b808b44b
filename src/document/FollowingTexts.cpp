#include "document/FollowingTexts.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <optional>

namespace olvo {

namespace {

// The part of a main-track clip that decides where its media plays.
bool samePlacement(const VideoClip& a, const VideoClip& b)
{
    return a.id == b.id && a.timelineRange == b.timelineRange && a.sourceStart == b.sourceStart
        && a.speed == b.speed && a.isReversed == b.isReversed;
}

bool samePlacements(const QList<VideoClip>& a, const QList<VideoClip>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!samePlacement(a[i], b[i]))
            return false;
    }
    return true;
}

const VideoClip* firstClipCovering(const QList<VideoClip>& clips, double t)
{
    for (const VideoClip& clip : clips) {
        if (clip.timelineRange.contains(t))
            return &clip;
    }
    return nullptr;
}

// The clip of the new main track that now shows `moment` of `old`'s media:
// the same clip when it still shows it, else the one starting nearest to
// where `old` started (the earlier on a tie).
const VideoClip* targetClip(const QList<VideoClip>& clips, const VideoClip& old, double moment)
{
    const VideoClip* nearest = nullptr;
    double nearestDistance = 0;
    for (const VideoClip& clip : clips) {
        if (clip.assetID != old.assetID)
            continue;
        const double offset = moment - clip.sourceStart;
        if (!(offset >= -kFollowingTextSpanTolerance
              && offset <= clip.timelineRange.duration * clip.speed + kFollowingTextSpanTolerance))
            continue;
        if (clip.id == old.id)
            return &clip;
        const double distance = std::abs(clip.timelineRange.start - old.timelineRange.start);
        if (!nearest || distance < nearestDistance) {
            nearest = &clip;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// Where `moment` of the clip's media plays on the timeline.
double timelineTimeOf(const VideoClip& clip, double moment)
{
    const double w = (moment - clip.sourceStart) / clip.speed;
    if (clip.isReversed)
        return clip.timelineRange.start + (clip.timelineRange.duration - w);
    return clip.timelineRange.start + w;
}

} // namespace

void retimeFollowingTexts(Project& project, const Project& before)
{
    if (project.textOverlays.isEmpty())
        return;
    const QList<VideoClip>& oldClips = before.videoClips;
    const QList<VideoClip>& newClips = project.videoClips;
    if (samePlacements(oldClips, newClips))
        return;

    QHash<QUuid, TimeRange> oldRanges;
    oldRanges.reserve(before.textOverlays.size());
    for (const TextOverlay& text : before.textOverlays)
        oldRanges.insert(text.id, text.timelineRange);
    QSet<QUuid> newClipIds;
    newClipIds.reserve(newClips.size());
    for (const VideoClip& clip : newClips)
        newClipIds.insert(clip.id);

    QSet<QUuid> removed;
    for (qsizetype i = 0; i < project.textOverlays.size(); ++i) {
        const TextOverlay& text = std::as_const(project.textOverlays)[i];
        if (!text.followsClips)
            continue;
        const auto old = oldRanges.constFind(text.id);
        if (old == oldRanges.constEnd() || !(*old == text.timelineRange))
            continue; // new, or moved or resized by the edit itself
        if (oldClips.isEmpty())
            continue;

        const TimeRange range = text.timelineRange;
        const double probe = range.start + std::min(range.duration * 0.5, kFollowingTextProbeOffset);
        const VideoClip* oldClip = firstClipCovering(oldClips, probe);
        if (!oldClip)
            continue; // beyond the old main track
        const double moment = oldClip->sourceTime(probe);

        if (const VideoClip* target = targetClip(newClips, *oldClip, moment)) {
            const double shift = timelineTimeOf(*target, moment) - probe;
            // A clip of speed 0 maps the moment nowhere; the text stays then.
            if (!std::isfinite(shift) || !(std::abs(shift) > kFollowingTextShiftTolerance))
                continue;
            const double start = range.start + shift;
            project.textOverlays[i].timelineRange.start = start >= 0 ? start : 0;
        } else if (text.isCaption && !newClipIds.contains(oldClip->id)) {
            removed.insert(text.id);
        }
    }
    if (!removed.isEmpty())
        project.textOverlays.removeIf([&removed](const TextOverlay& text) { return removed.contains(text.id); });
}

} // namespace olvo
