/*
 * Keeps decoded frames by start time and finds the one shown at a given moment. A frame's end is
 * learnt only from what follows it, so offer() first completes the previous entry, then decides
 * whether the new frame stays. A picture that may be skipped has to be noted before the frame
 * after it is offered, as it can shorten the previous entry. The ranges say what is wanted, and
 * when bytes run short the frames farthest from their nearest focus go first.
 */
#include "platform/media/HeldFrames.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <new>

namespace olvo::media_detail {

namespace {

// The picture's own bytes (the decoder's buffers add a little padding).
std::size_t bytesOf(const AVFrame& frame)
{
    const int bytes = av_image_get_buffer_size(AVPixelFormat(frame.format), frame.width, frame.height, 1);
    return bytes > 0 ? std::size_t(bytes) : 0;
}

} // namespace

int64_t SkippedPictures::endAfter(int64_t pts, int64_t next)
{
    int64_t end = next;
    if (pts != unknown) {
        // Strictly after `pts`, so a note for the decoded frame itself does not end it. With notes
        // 20 and 30, a frame at 10 followed by one at 40 ends at 20.
        const auto skipped = m_pts.upper_bound(pts);
        if (skipped != m_pts.end() && *skipped < next)
            end = *skipped;
    }
    m_pts.erase(m_pts.begin(), m_pts.upper_bound(next));
    return end;
}

uint64_t HeldFrames::distance(int64_t pts) const
{
    uint64_t nearest = std::numeric_limits<uint64_t>::max();
    // Subtracted as unsigned, smaller from larger, because the gap between two int64_t times can
    // overflow a signed result.
    for (int64_t focus : m_focuses)
        nearest = std::min(nearest, pts < focus ? uint64_t(focus) - uint64_t(pts) : uint64_t(pts) - uint64_t(focus));
    return nearest;
}

bool HeldFrames::isWanted(int64_t pts, int64_t next) const
{
    for (const Range& r : m_ranges) {
        // The frame's end is exclusive, the range's inclusive: for [100, 200] a frame from 60 to
        // 100 is out, one from 60 to 101 is in.
        if (pts <= r.to && (next == unknown || next > r.from))
            return true;
    }
    return false;
}

bool HeldFrames::contains(int64_t pts) const
{
    for (const Range& r : m_ranges) {
        if (pts >= r.from && pts <= r.to)
            return true;
    }
    return false;
}

void HeldFrames::erase(Frames::iterator it)
{
    m_bytes -= it->second.bytes;
    m_frames.erase(it);
}

void HeldFrames::setRanges(std::vector<Range> ranges, std::size_t maxBytes)
{
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
    m_ranges.clear();
    m_focuses.clear();
    for (const Range& r : ranges) {
        if (r.to < r.from)
            continue;
        m_focuses.push_back(r.focus);
        // Sorting by start lets each range be compared with the last one only. Every focus stays
        // in m_focuses, even when its range is merged away.
        if (!m_ranges.empty() && r.from <= m_ranges.back().to)
            m_ranges.back().to = std::max(m_ranges.back().to, r.to);
        else
            m_ranges.push_back(r);
    }
    m_maxBytes = maxBytes;
    for (auto it = m_frames.begin(); it != m_frames.end();) {
        if (isWanted(it->first, it->second.next))
            ++it;
        else
            erase(it++);
    }
    // A focus has distance 0, so while over budget any frame not starting exactly on a focus can
    // go.
    makeRoom(0, m_focuses.empty() ? 0 : m_focuses.front());
}

void HeldFrames::clear()
{
    m_frames.clear();
    m_bytes = 0;
    m_ranges.clear();
    m_focuses.clear();
}

bool HeldFrames::makeRoom(std::size_t bytes, int64_t pts)
{
    while (m_bytes + bytes > m_maxBytes) {
        if (m_frames.empty())
            return false;
        auto farthest = m_frames.begin();
        for (auto it = m_frames.begin(); it != m_frames.end(); ++it) {
            if (distance(it->first) > distance(farthest->first))
                farthest = it;
        }
        // On a tie the held frame stays. Frames already let go in earlier rounds are not brought
        // back when this fails.
        if (distance(farthest->first) <= distance(pts))
            return false;
        erase(farthest);
    }
    return true;
}

void HeldFrames::noteMaybeSkipped(int64_t pts)
{
    m_maybeSkipped.note(pts);
}

void HeldFrames::breakRun()
{
    m_last = unknown;
    m_maybeSkipped.clear();
}

void HeldFrames::endStream()
{
    if (m_last != unknown) {
        if (auto it = m_frames.find(m_last); it != m_frames.end())
            it->second.next = endOfStream;
    }
    breakRun();
}

void HeldFrames::offer(const AVFrame& frame, int64_t pts)
{
    // The successor is this frame, or a picture between that the decoder
    // may have left out.
    const int64_t next = m_maybeSkipped.endAfter(m_last, pts);
    if (m_last != unknown && pts > m_last) {
        if (auto it = m_frames.find(m_last); it != m_frames.end()) {
            it->second.next = next;
            if (!isWanted(it->first, next))
                erase(it); // shown only between or before the ranges
        }
    }
    // Set before the early returns below, so a frame that is not kept still counts as the run's
    // latest.
    m_last = pts;

    const std::size_t bytes = bytesOf(frame);
    m_frameBytes = bytes;
    if (!isWanted(pts, unknown) || m_frames.count(pts))
        return;
    // The size is checked first, so that a picture that can never fit does not push out others.
    if (bytes > m_maxBytes || !makeRoom(bytes, pts))
        return;
    FramePtr copy(av_frame_clone(&frame));
    if (!copy)
        throw std::bad_alloc();
    m_frames.emplace(pts, Held{std::move(copy), unknown, bytes});
    m_bytes += bytes;
}

const AVFrame* HeldFrames::lookup(int64_t pts) const
{
    auto it = m_frames.upper_bound(pts);
    if (it == m_frames.begin())
        return nullptr;
    --it;
    // While the end is unknown even the frame's own start time gives null.
    if (it->second.next == unknown || pts >= it->second.next)
        return nullptr;
    return it->second.frame.get();
}

std::optional<int64_t> HeldFrames::firstMissing() const
{
    for (const Range& r : m_ranges) {
        auto it = m_frames.upper_bound(r.from);
        if (it == m_frames.begin())
            return r.from;
        --it;
        // Not known to be the frame at the start, or known not to be.
        if (it->first < r.from && (it->second.next == unknown || it->second.next <= r.from))
            return r.from;
        // Follows the links from frame to frame; each points forward, so the walk ends. For [100,
        // 200] with 90 to 130 and 130 to 170 held, but nothing at 170, the answer is 170.
        for (;;) {
            const int64_t next = it->second.next;
            if (next == unknown)
                return it->first + 1;
            if (next > r.to)
                break;
            auto following = m_frames.find(next);
            if (following == m_frames.end())
                return next;
            it = following;
        }
    }
    return std::nullopt;
}

} // namespace olvo::media_detail
