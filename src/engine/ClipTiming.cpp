#include "engine/ClipTiming.h"

#include "engine/CompositionBuilder.h"
#include "document/ShownName.h"
#include "platform/media/MediaError.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// An edge frame is held by stretching the first or last tick of the media:
// every time inside it shows that frame.
const MediaTime kHeldSpan(1, MediaTime::defaultTimescale);

MediaTime clampTime(const MediaTime& t, const MediaTime& lo, const MediaTime& hi)
{
    return MediaTime::maximum(lo, MediaTime::minimum(t, hi));
}

// How far a clip's range may reach past its source's media and still show
// the media's edge: for a picture one frame interval (a frame's time stamp
// says where it starts, not how long before it the picture was meant to
// begin), between 1/600 s and 0.1 s, 1/30 s when the rate is not known; for
// sound the rounding of ticks (it is silent outside its media anyway).
MediaTime edgeTolerance(const MediaTrack& track)
{
    constexpr double kUnknownInterval = 1.0 / 30;
    constexpr double kLongestInterval = 0.1;
    const MediaTime rounding = CompositionTrack::roundingTolerance;
    if (track.mediaType != MediaType::video)
        return rounding;
    const double rate = track.nominalFrameRate;
    const double interval = std::isfinite(rate) && rate > 0 ? 1 / rate : kUnknownInterval;
    return MediaTime::maximum(rounding, MediaTime::fromSeconds(std::min(interval, kLongestInterval), 90000));
}

} // namespace

std::optional<ClipSource> ClipSource::find(const AssetLibrary& library, const QString& assetID, MediaType type,
    bool leavesOutUnreadable)
{
    // Missing, unreadable, not media or refused as media: left out, the item
    // is as if its media were never registered (the studio names such media
    // in its banner); refused, the error names the file. Media that names no
    // file of this computer (registered or not) reads as a missing file.
    const auto unreadable = [&](const QString& name, const MediaError& error) -> std::optional<ClipSource> {
        if (leavesOutUnreadable)
            return std::nullopt;
        throw CompositionBuilder::BuildError(CompositionBuilder::BuildError::Kind::unreadableMedia,
            QStringLiteral("“") + shownName(name) + QStringLiteral("” cannot be read: ")
                + shownName(QString::fromUtf8(error.what())));
    };
    if (!AssetLibrary::namesLocalFile(assetID)) {
        // Control characters stay escaped in the words.
        const QUrl url(assetID);
        const QString name = url.fileName(QUrl::PrettyDecoded);
        return unreadable(name.isEmpty() ? url.toString() : name, MediaError(MediaError::Kind::cannotOpen, url.toString()));
    }
    std::shared_ptr<const MediaAsset> asset = library.asset(assetID);
    if (!asset)
        return std::nullopt;
    std::vector<MediaTrack> tracks;
    try {
        tracks = asset->tracks(type);
    } catch (const MediaError& error) {
        return unreadable(asset->url().fileName(), error);
    }
    if (tracks.empty())
        return std::nullopt;
    return ClipSource{std::move(asset), tracks.front()};
}

ClipTiming ClipTiming::of(const VideoClip& clip)
{
    return {clip.timelineRange, clip.sourceStart, clip.speed, clip.isReversed};
}

ClipTiming ClipTiming::of(const AudioClip& clip)
{
    return {clip.timelineRange, clip.sourceStart, clip.speed, false};
}

MediaTimeRange ClipTiming::targetRange() const
{
    return MediaTimeRange::fromStartEnd(MediaTime::fromSeconds(timelineRange.start),
        MediaTime::fromSeconds(timelineRange.start + timelineRange.duration));
}

double ClipTiming::sourceTime(double timelineTime) const
{
    const double u = timelineTime - timelineRange.start;
    return reversed ? sourceStart + (timelineRange.duration - u) * speed : sourceStart + u * speed;
}

void ClipTiming::place(CompositionTrack& target, const ClipSource& source) const
{
    const MediaTimeRange placed = targetRange();
    // At speed 1 the source lasts exactly as long as its place, tick for
    // tick, so nothing is rescaled.
    const MediaTime sourceDuration = speed == 1 ? placed.duration : MediaTime::fromSeconds(timelineRange.duration * speed);
    target.insertTimeRange(MediaTimeRange(MediaTime::fromSeconds(sourceStart), sourceDuration), source.asset,
        source.track.trackID, placed.start, {.reversed = reversed, .duration = placed.duration},
        edgeTolerance(source.track));
}

void ClipTiming::placeContinuation(CompositionTrack& target, const ClipSource& source, const MediaTimeRange& stretch) const
{
    const MediaTimeRange media = source.track.timeRange;
    if (!stretch.isValid() || stretch.isEmpty() || !media.isValid() || media.isEmpty())
        return;
    const MediaTime held = MediaTime::minimum(kHeldSpan, media.duration);
    const MediaTimeRange firstFrame(media.start, held);
    const MediaTimeRange lastFrame(media.end() - held, held);
    auto insert = [&](const MediaTime& from, const MediaTime& to, const MediaTimeRange& sourceRange, bool backwards) {
        if (to <= from)
            return;
        target.insertTimeRange(sourceRange, source.asset, source.track.trackID, from,
            {.reversed = backwards, .duration = to - from});
    };

    const double a = stretch.start.seconds();
    const double b = stretch.end().seconds();
    const double lowest = media.start.seconds();
    const double highest = media.end().seconds();
    const double sa = sourceTime(a);
    const double sb = sourceTime(b);
    if (!(std::isfinite(speed) && speed > 0) || !std::isfinite(sa) || !std::isfinite(sb)) {
        insert(stretch.start, stretch.end(), sa > highest ? lastFrame : firstFrame, false);
        return;
    }

    // The source time moves linearly with the timeline time; find the part
    // of the stretch whose source lies inside the media.
    const double rate = reversed ? -speed : speed;
    auto timeAt = [&](double sourceSeconds) { return a + (sourceSeconds - sa) / rate; };
    double inFrom = a;
    double inTo = b;
    if (!reversed) {
        if (sa < lowest)
            inFrom = timeAt(lowest);
        if (sb > highest)
            inTo = timeAt(highest);
    } else {
        if (sa > highest)
            inFrom = timeAt(highest);
        if (sb < lowest)
            inTo = timeAt(lowest);
    }
    const MediaTime t1 = clampTime(MediaTime::fromSeconds(inFrom), stretch.start, stretch.end());
    const MediaTime t2 = clampTime(MediaTime::fromSeconds(inTo), t1, stretch.end());

    // Before the media part the source lies before the media's start (after
    // its end when reversed); after it, the other way round.
    insert(stretch.start, t1, reversed ? lastFrame : firstFrame, false);
    if (t1 < t2) {
        const double s1 = sourceTime(t1.seconds());
        const double s2 = sourceTime(t2.seconds());
        const MediaTime lo = clampTime(MediaTime::fromSeconds(std::min(s1, s2)), media.start, media.end());
        const MediaTime hi = clampTime(MediaTime::fromSeconds(std::max(s1, s2)), media.start, media.end());
        if (lo < hi) {
            insert(t1, t2, MediaTimeRange::fromStartEnd(lo, hi), reversed);
        } else {
            // Less than a tick of media: hold the frame there.
            const MediaTime at = clampTime(lo, media.start, media.end() - held);
            insert(t1, t2, MediaTimeRange(at, held), false);
        }
    }
    insert(t2, stretch.end(), reversed ? firstFrame : lastFrame, false);
}

} // namespace olvo
