#pragma once

#include "document/AudioClip.h"
#include "document/VideoClip.h"
#include "engine/AssetLibrary.h"
#include "platform/media/CompositionTrack.h"

#include <memory>
#include <optional>

namespace olvo {

// The media a clip reads: an asset and one of its tracks, as probed.
struct ClipSource {
    std::shared_ptr<const MediaAsset> asset;
    MediaTrack track;

    // The first track of the kind in the media an asset ID names; nothing
    // when the ID is not registered or the media has no such track. Media
    // that cannot be read (probing it throws MediaError, which includes media
    // refused as media) gives nothing when `leavesOutUnreadable`, and
    // otherwise throws CompositionBuilder::BuildError(unreadableMedia) naming
    // the file: "“clip.mp4” cannot be read: <the MediaError's text>".
    static std::optional<ClipSource> find(const AssetLibrary& library, const QString& assetID, MediaType type,
        bool leavesOutUnreadable);
};

// Where a clip's media goes on a composition track: its timeline range, the
// source time it starts from, its speed (source seconds per timeline second)
// and direction. Times become ticks of 1/600 s.
struct ClipTiming {
    TimeRange timelineRange;
    double sourceStart = 0;
    double speed = 1;
    bool reversed = false;

    static ClipTiming of(const VideoClip& clip);
    static ClipTiming of(const AudioClip& clip);

    // The timeline range in ticks; start and end are each rounded, so clips
    // laid back to back in seconds stay back to back in ticks.
    MediaTimeRange targetRange() const;
    // The source time shown at a timeline time, also outside the clip: the
    // clip's media continued at its speed and direction.
    double sourceTime(double timelineTime) const;

    // Places the source range [sourceStart, sourceStart + duration × speed)
    // to fill exactly the timeline range (faster or slower by the speed,
    // backwards when reversed), replacing what the track held there. The
    // track gets the part of the range its source track has: where the range
    // reaches before or past that media the clip is silent or shows no
    // picture, except that less than one frame interval of missing picture
    // at either edge shows the edge frame (tracks of one file are timed to a
    // frame of each other at best). Throws MediaError (invalid times).
    void place(CompositionTrack& target, const ClipSource& source) const;

    // Fills `stretch`, a part of the timeline outside the clip's own range,
    // with what the clip would show there if it went on: its media
    // continued at its speed and direction as far as the source track's
    // media reaches, the first or last frame held beyond it. So a picture
    // exists at every time of the stretch. Throws MediaError.
    void placeContinuation(CompositionTrack& target, const ClipSource& source, const MediaTimeRange& stretch) const;
};

} // namespace olvo
