#pragma once

// Decoded pictures of one stream kept in memory (internal to platform/media):
// what a reader answers from without decoding, around a paused playhead or
// behind a reversed one.

#include "platform/media/FfmpegHandles.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace olvo::media_detail {

// Pictures of one decoding run that the decoder was told it may leave out,
// noted as their packets are sent, so that no frame is taken to last over
// one of them. Times are in the stream's time base.
class SkippedPictures {
public:
    static constexpr int64_t unknown = std::numeric_limits<int64_t>::min();

    void note(int64_t pts) { m_pts.insert(pts); }
    // The decoder was moved: a new run starts.
    void clear() { m_pts.clear(); }
    // Where a frame decoded at `pts` (unknown: none) stops being shown when
    // the next frame decoded starts at `next`: at `next`, or at a picture
    // between them that may have been left out. Forgets the pictures up to
    // `next`.
    int64_t endAfter(int64_t pts, int64_t next);

private:
    std::set<int64_t> m_pts;
};

// Each kept frame knows where its successor starts, so a lookup can tell
// whether a kept frame is the one shown at a time. Frames are offered in
// presentation order as the decoder gives them; a seek breaks the run, and
// pictures the decoder was told it may leave out are noted, so that no frame
// is taken to last over a picture that was left out. Times are in the
// stream's time base.
class HeldFrames {
public:
    static constexpr int64_t unknown = SkippedPictures::unknown;
    static constexpr int64_t endOfStream = std::numeric_limits<int64_t>::max();

    // The frames shown within [from, to]; where not all fit, those nearest
    // `focus` stay.
    struct Range {
        int64_t from = 0;
        int64_t to = 0;
        int64_t focus = 0;
    };

    // Keeps the frames of the ranges, at most `maxBytes` of them. Frames
    // held outside the new ranges are let go.
    void setRanges(std::vector<Range> ranges, std::size_t maxBytes);
    // No ranges and no frames.
    void clear();
    // Keeps the frames held now but makes room for no more: each new
    // picture kept would need a new buffer of the decoder's.
    void stopGrowing() { m_maxBytes = m_bytes; }
    bool hasRanges() const { return !m_ranges.empty(); }
    // Whether a time lies in one of the ranges.
    bool contains(int64_t pts) const;
    // The start of the earliest range (unknown without ranges).
    int64_t lowest() const { return m_ranges.empty() ? unknown : m_ranges.front().from; }

    // The next frame of the run. Kept (as a new reference to its buffers)
    // when it may be shown in a range and there is room.
    void offer(const AVFrame& frame, int64_t pts);
    // The picture at `pts` may be left out by the decoder.
    void noteMaybeSkipped(int64_t pts);
    // The decoder was moved: the next frame offered follows no other.
    void breakRun();
    // The last frame offered was the stream's last.
    void endStream();

    // The frame shown at `pts` when it is held, else null.
    const AVFrame* lookup(int64_t pts) const;
    // The earliest time of the ranges whose frame is not held (nullopt: all
    // are). Just after a held frame when its successor is not known yet.
    std::optional<int64_t> firstMissing() const;
    // Whether one more frame (of the size of the last one offered) would
    // not fit.
    bool isFull() const { return m_bytes + m_frameBytes > m_maxBytes; }
    std::size_t bytes() const { return m_bytes; }

private:
    struct Held {
        FramePtr frame;
        int64_t next = unknown; // where the following frame starts
        std::size_t bytes = 0;
    };
    using Frames = std::map<int64_t, Held>;

    // Whether a frame from `pts` to `next` (unknown: not known yet) may be
    // shown in a range.
    bool isWanted(int64_t pts, int64_t next) const;
    uint64_t distance(int64_t pts) const;
    void erase(Frames::iterator it);
    // Makes room for `bytes` by letting the frames farthest from the focus
    // go, as long as they lie farther than `pts`; false when there is none.
    bool makeRoom(std::size_t bytes, int64_t pts);

    Frames m_frames;
    SkippedPictures m_maybeSkipped; // of this run, after the last offered frame
    std::vector<Range> m_ranges;      // in time order, not overlapping
    std::vector<int64_t> m_focuses;
    std::size_t m_maxBytes = 0;
    std::size_t m_bytes = 0;
    int64_t m_last = unknown;     // the last frame offered in this run
    std::size_t m_frameBytes = 0; // of the last frame offered
};

} // namespace olvo::media_detail
