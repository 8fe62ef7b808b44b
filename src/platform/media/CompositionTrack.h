#pragma once

#include "platform/media/MediaAsset.h"
#include "platform/media/MediaTimeRange.h"
#include "platform/media/MediaTrack.h"

#include <memory>
#include <vector>

namespace olvo {

// A stretch of a composition track that shows a stretch of one source track,
// or empty time (no asset): a part of a placed range that its media does not
// have, which shows nothing and is silent but counts towards the track's
// length. When source and target differ in length the media plays faster or
// slower (source longer: faster); a reversed segment plays its source
// backwards, its first target instant showing the source's last.
struct CompositionTrackSegment {
    MediaTimeRange target; // on the composition's timeline
    std::shared_ptr<const MediaAsset> asset;
    int32_t sourceTrackID = 0;
    MediaTimeRange source; // on the asset's timeline; invalid in empty time
    bool reversed = false;

    bool isEmpty() const { return !asset; }

    // The source time shown at a composition time (meaningful inside
    // target): exact at the source's timescale when it can be, otherwise
    // rounded to the nanosecond.
    MediaTime sourceTime(const MediaTime& compositionTime) const;
};

// One track of a MediaComposition: segments in time order, never
// overlapping; the time between them is empty too (nothing to show or hear).
class CompositionTrack {
public:
    struct InsertOptions {
        bool reversed = false;
        // How long the range lasts on the track; an invalid time (the
        // default) keeps the source's length. Placing and timing in one step,
        // without moving anything after it as scaleTimeRange does.
        MediaTime duration;
    };

    // How far a range may reach past either end of its source track's media
    // and still show the media's edge there, unless told otherwise: the
    // rounding of times made at timescale 600.
    static constexpr MediaTime roundingTolerance = MediaTime(1, 600);

    CompositionTrack(int32_t trackID, MediaType type);

    int32_t trackID() const { return m_trackID; }
    MediaType mediaType() const { return m_type; }

    // Places sourceRange of the asset's track sourceTrackID at composition
    // time `at`. Whatever the track held in [at, at + length) is replaced;
    // later content stays where it is; the time between the previous end and
    // `at` stays empty. Tracks of one file seldom start and end together, so
    // the range may reach beyond the source track's media: the part the
    // media has is placed where it falls, and the rest of [at, at + length)
    // becomes empty time. An end that reaches past the media by no more than
    // `edgeTolerance` is kept: reading shows the media's edge there (its
    // first or last frame; sound is silent outside its media). A range wholly
    // outside the media leaves all of it empty.
    // Throws MediaError: invalidTimeRange (range not valid, empty, or `at`
    // negative or not a number, a duration given that is not positive, a
    // tolerance that is negative or not a number), noSuchTrack (no such
    // track, or one of the other media type), and whatever loading the asset
    // throws.
    void insertTimeRange(const MediaTimeRange& sourceRange, const std::shared_ptr<const MediaAsset>& asset,
        int32_t sourceTrackID, const MediaTime& at, InsertOptions options,
        const MediaTime& edgeTolerance = roundingTolerance);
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
    // The segment whose target contains the time (possibly one of empty
    // time), or null where the track has none.
    const CompositionTrackSegment* segmentAt(const MediaTime& time) const;
    // The end of the last segment, empty time included (0 for an empty track).
    MediaTime endTime() const;

private:
    // Puts the pieces, which tile the range, in place of whatever the track
    // held there.
    void replace(const MediaTimeRange& range, const std::vector<CompositionTrackSegment>& pieces);

    int32_t m_trackID;
    MediaType m_type;
    std::vector<CompositionTrackSegment> m_segments;
};

} // namespace olvo
