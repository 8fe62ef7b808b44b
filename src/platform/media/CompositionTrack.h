#pragma once

#include "platform/media/MediaAsset.h"
#include "platform/media/MediaTimeRange.h"
#include "platform/media/MediaTrack.h"

#include <memory>
#include <vector>

namespace olvo {

// A stretch of a composition track that shows a stretch of one source track.
// When source and target differ in length the media plays faster or slower
// (source longer: faster); a reversed segment plays its source backwards,
// its first target instant showing the source's last.
struct CompositionTrackSegment {
    MediaTimeRange target; // on the composition's timeline
    std::shared_ptr<const MediaAsset> asset;
    int32_t sourceTrackID = 0;
    MediaTimeRange source; // on the asset's timeline
    bool reversed = false;

    // The source time shown at a composition time (meaningful inside
    // target): exact at the source's timescale when it can be, otherwise
    // rounded to the nanosecond.
    MediaTime sourceTime(const MediaTime& compositionTime) const;
};

// One track of a MediaComposition: segments of media in time order, never
// overlapping; the time between them is empty (nothing to show or hear).
class CompositionTrack {
public:
    struct InsertOptions {
        bool reversed = false;
        // How long the range lasts on the track; an invalid time (the
        // default) keeps the source's length. Placing and timing in one step,
        // without moving anything after it as scaleTimeRange does.
        MediaTime duration;
    };

    CompositionTrack(int32_t trackID, MediaType type);

    int32_t trackID() const { return m_trackID; }
    MediaType mediaType() const { return m_type; }

    // Places sourceRange of the asset's track sourceTrackID at composition
    // time `at`. Whatever the track held in [at, at + length) is replaced;
    // later content stays where it is; the time between the previous end and
    // `at` stays empty. The range may overrun the track's media by at most
    // 1/600 s (the rounding of times made at timescale 600); reading holds
    // the last frame there.
    // Throws MediaError: invalidTimeRange (range not valid, empty, or `at`
    // negative or not a number, or a duration given that is not positive),
    // noSuchTrack (no such track, or one of the
    // other media type), outOfRange (beyond the source track's media), and
    // whatever loading the asset throws.
    void insertTimeRange(const MediaTimeRange& sourceRange, const std::shared_ptr<const MediaAsset>& asset,
        int32_t sourceTrackID, const MediaTime& at, InsertOptions options);
    void insertTimeRange(const MediaTimeRange& sourceRange, const std::shared_ptr<const MediaAsset>& asset,
        int32_t sourceTrackID, const MediaTime& at)
    {
        insertTimeRange(sourceRange, asset, sourceTrackID, at, InsertOptions{});
    }

    // Makes the content of the composition range last `duration` instead:
    // media inside plays proportionally faster or slower, content after the
    // range moves by the change in length. Segments that cross the range's
    // edges are split there. Throws MediaError(invalidTimeRange) for an
    // invalid or empty range or a duration that is not positive.
    void scaleTimeRange(const MediaTimeRange& range, const MediaTime& duration);

    const std::vector<CompositionTrackSegment>& segments() const { return m_segments; }
    // The segment whose target contains the time, or null in empty time.
    const CompositionTrackSegment* segmentAt(const MediaTime& time) const;
    // The end of the last segment (0 for an empty track).
    MediaTime endTime() const;

private:
    int32_t m_trackID;
    MediaType m_type;
    std::vector<CompositionTrackSegment> m_segments;
};

} // namespace olvo
