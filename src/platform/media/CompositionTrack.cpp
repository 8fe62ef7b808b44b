/*
 * Keeps one track's list of segments, each tying a stretch of composition time to a stretch of
 * source time. Inserting builds pieces that cover the target range and lets replace() carve that
 * range out of the old list; scaling cuts the segments at the range's edges and maps the pieces to
 * their new times. Both work on a new list and assign it to m_segments as their last step, so an
 * error thrown earlier leaves the track as it was. Lookup and length rely on the list staying
 * sorted by target start without overlaps. Positions are computed as fractions and rounded when
 * they become a MediaTime.
 */
#include "platform/media/CompositionTrack.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaRational.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace olvo {

using media_detail::Fraction;
using media_detail::fractionOf;

namespace {

constexpr int32_t kNanoseconds = 1'000'000'000;

// Exact at the preferred timescale when the value allows, otherwise rounded
// to the nearest nanosecond.
MediaTime timeOf(const Fraction& f, int32_t preferredTimescale)
{
    // With a timescale of 600, 1/3 s scales to 600 over 3 and gives exactly 200/600. 1/7 s leaves
    // a remainder, so it becomes 142857143 nanoseconds.
    const media_detail::Int128 scaled = f.num * preferredTimescale;
    if (scaled % f.den == 0)
        return MediaTime(int64_t(scaled / f.den), preferredTimescale);
    return MediaTime(int64_t(media_detail::roundDiv(f.num * kNanoseconds, f.den)), kNanoseconds);
}

// Offset into the source for an offset into the target.
Fraction sourceOffset(const CompositionTrackSegment& s, const Fraction& targetOffset)
{
    // Source length over target length is the playback speed: with 4 s of source on 2 s of target,
    // 1 s into the target is 2 s into the source. The target must not have zero length, as it is
    // the divisor.
    return targetOffset * fractionOf(s.source.duration) / fractionOf(s.target.duration);
}

// Cuts a segment at a composition time strictly inside it.
std::pair<CompositionTrackSegment, CompositionTrackSegment> split(const CompositionTrackSegment& s, const MediaTime& at)
{
    // The copies carry the asset, track and direction over to both halves; the ranges are what
    // differs.
    CompositionTrackSegment left = s;
    CompositionTrackSegment right = s;
    left.target = MediaTimeRange::fromStartEnd(s.target.start, at);
    right.target = MediaTimeRange::fromStartEnd(at, s.target.end());
    // Empty time has no valid source range to divide.
    if (s.isEmpty())
        return {left, right};
    const Fraction offset = sourceOffset(s, fractionOf(at - s.target.start));
    const int32_t scale = s.source.start.timescale();
    // Both halves share one rounded cut, so no source time is lost or shown twice between them.
    if (!s.reversed) {
        const MediaTime cut = timeOf(fractionOf(s.source.start) + offset, scale);
        left.source = MediaTimeRange::fromStartEnd(s.source.start, cut);
        right.source = MediaTimeRange::fromStartEnd(cut, s.source.end());
    } else {
        // Played backwards, the left half shows the later source. Source 0 to 10 reversed over
        // target 0 to 10 and cut at 3 gives a source cut at 7: left has 7 to 10, right has 0 to 7.
        const MediaTime cut = timeOf(fractionOf(s.source.end()) - offset, scale);
        left.source = MediaTimeRange::fromStartEnd(cut, s.source.end());
        right.source = MediaTimeRange::fromStartEnd(s.source.start, cut);
    }
    return {left, right};
}

// A time between a range's edges, rounded to a timescale fine enough for
// media (about a microsecond) that is a multiple of the edges' own, so that
// the pieces cut there tile the range exactly.
MediaTime cutTime(const Fraction& f, const MediaTimeRange& range)
{
    constexpr int64_t kFine = 1'000'000;
    const int64_t base = std::lcm(int64_t(range.start.timescale()), int64_t(range.duration.timescale()));
    // Timescales 600 and 1000 have the common multiple 3000, and 3000 * 333 gives 999000, which
    // still expresses both edges exactly. A common multiple that is already fine enough is used
    // unchanged.
    const int64_t scale = base >= kFine ? base : base * (kFine / base);
    // A timescale has to fit in 32 bits, so a larger one gives way to timeOf's rounding.
    if (scale > std::numeric_limits<int32_t>::max())
        return timeOf(f, kNanoseconds);
    return MediaTime(int64_t(media_detail::roundDiv(f.num * scale, f.den)), int32_t(scale));
}

bool startsBefore(const CompositionTrackSegment& a, const CompositionTrackSegment& b)
{
    return a.target.start < b.target.start;
}

} // namespace

MediaTime CompositionTrackSegment::sourceTime(const MediaTime& compositionTime) const
{
    // A zero target length would be a division by zero in sourceOffset. In these cases, empty time
    // among them, the source start is returned as it stands.
    if (!compositionTime.isNumeric() || !target.isValid() || !source.isValid() || target.duration.value() == 0)
        return source.start;
    const Fraction offset = sourceOffset(*this, fractionOf(compositionTime - target.start));
    // Source 10 to 14 reversed over target 0 to 2: at 0.5 the offset is 1, so the result is 13.
    // Nothing is clamped; a time outside the target extrapolates beyond the source range.
    const Fraction s = reversed ? fractionOf(source.end()) - offset : fractionOf(source.start) + offset;
    return timeOf(s, source.start.timescale());
}

CompositionTrack::CompositionTrack(int32_t trackID, MediaType type)
    : m_trackID(trackID)
    , m_type(type)
{
}

void CompositionTrack::insertTimeRange(const MediaTimeRange& sourceRange, const std::shared_ptr<const MediaAsset>& asset,
    int32_t sourceTrackID, const MediaTime& at, InsertOptions options, const MediaTime& edgeTolerance)
{
    const bool timed = options.duration.isValid();
    // Every check, and the track lookup below, comes before the first change to the track.
    if (!sourceRange.isValid() || sourceRange.isEmpty() || !at.isNumeric() || at < MediaTime::zero()
        || (timed && !(options.duration.isNumeric() && options.duration > MediaTime::zero()))
        || !(edgeTolerance.isNumeric() && edgeTolerance >= MediaTime::zero()))
        throw MediaError(MediaError::Kind::invalidTimeRange, sourceRange.toString() + QStringLiteral(" at ") + at.toString());
    if (!asset)
        throw MediaError(MediaError::Kind::noSuchTrack, QStringLiteral("no asset"));
    const MediaTrack sourceTrack = asset->track(sourceTrackID);
    if (sourceTrack.mediaType != m_type)
        throw MediaError(MediaError::Kind::noSuchTrack, QStringLiteral("track %1 of %2 is of another media type").arg(sourceTrackID).arg(asset->url().toString()));

    const MediaTimeRange target(at, timed ? options.duration : sourceRange.duration);
    std::vector<CompositionTrackSegment> pieces;
    // Skips zero-length stretches, so callers can pass both sides of the media without testing
    // whether anything is left there.
    auto addEmpty = [&](const MediaTime& from, const MediaTime& to) {
        if (from < to)
            pieces.push_back(CompositionTrackSegment{MediaTimeRange::fromStartEnd(from, to), nullptr, 0, {}, false});
    };

    // The part of the source the media has: each end that reaches past the
    // media by more than the tolerance is cut back to the media's edge.
    const MediaTimeRange& media = sourceTrack.timeRange;
    // With media starting at 0.5 and a tolerance of 1/600, a range starting at 0 is cut to 0.5,
    // while one starting at 0.499 keeps its start.
    const MediaTime low = sourceRange.start < media.start - edgeTolerance ? media.start : sourceRange.start;
    const MediaTime high = sourceRange.end() > media.end() + edgeTolerance ? media.end() : sourceRange.end();
    // A range wholly outside the media ends up with low at or above high: range 10 to 12 over
    // media 0 to 5 gives 10 and 5.
    if (media.isValid() && low < high) {
        // Where a source time falls on the target: target time per source
        // time is the same everywhere, counted from the other end when
        // reversed. An uncut end keeps the target's own edge.
        const Fraction perSource = fractionOf(target.duration) / fractionOf(sourceRange.duration);
        auto placeOf = [&](const MediaTime& sourceTime) {
            const Fraction into = options.reversed ? fractionOf(sourceRange.end() - sourceTime)
                                                   : fractionOf(sourceTime - sourceRange.start);
            return cutTime(fractionOf(target.start) + into * perSource, target);
        };
        // Source 0 to 10 lasting 5 s from time 0, with media from 2 on: forwards, low falls at 1
        // and the media fills 1 to 5. Reversed, low falls at 4, the media fills 0 to 4 and the
        // empty time follows it.
        const MediaTime lowAt = low == sourceRange.start ? (options.reversed ? target.end() : target.start) : placeOf(low);
        const MediaTime highAt = high == sourceRange.end() ? (options.reversed ? target.start : target.end()) : placeOf(high);
        const MediaTime from = options.reversed ? highAt : lowAt;
        const MediaTime to = options.reversed ? lowAt : highAt;
        // Rounding can bring a very short stretch down to nothing, in which case no media piece is
        // made.
        if (from < to) {
            addEmpty(target.start, from);
            pieces.push_back({MediaTimeRange::fromStartEnd(from, to), asset, sourceTrackID,
                MediaTimeRange::fromStartEnd(low, high), options.reversed});
            addEmpty(to, target.end());
        }
    }
    // Without media the whole target is still stored as empty time, so the insertion replaces old
    // content and counts towards endTime().
    if (pieces.empty())
        addEmpty(target.start, target.end());
    replace(target, pieces);
}

// Replacing 4 to 6 in a segment from 0 to 10 keeps 0 to 4 and 6 to 10 around the new pieces. That
// double cut is the one way the old content can grow, by a single segment, hence the extra place
// reserved.
void CompositionTrack::replace(const MediaTimeRange& range, const std::vector<CompositionTrackSegment>& pieces)
{
    const MediaTime from = range.start;
    const MediaTime to = range.end();
    std::vector<CompositionTrackSegment> kept;
    kept.reserve(m_segments.size() + pieces.size() + 1);
    for (const CompositionTrackSegment& s : m_segments) {
        // Ranges are half open, so a segment that merely touches the range is kept whole. Past
        // this test, each split() below gets a time strictly inside the segment, as it requires.
        if (s.target.end() <= from || s.target.start >= to) {
            kept.push_back(s);
            continue;
        }
        if (s.target.start < from)
            kept.push_back(split(s, from).first);
        if (s.target.end() > to)
            kept.push_back(split(s, to).second);
    }
    kept.insert(kept.end(), pieces.begin(), pieces.end());
    // The new pieces were appended after later content, so the order by start that segmentAt()
    // searches by has to be restored.
    std::stable_sort(kept.begin(), kept.end(), startsBefore);
    m_segments = std::move(kept);
}

void CompositionTrack::scaleTimeRange(const MediaTimeRange& range, const MediaTime& duration)
{
    if (!range.isValid() || range.isEmpty() || !duration.isNumeric() || duration <= MediaTime::zero())
        throw MediaError(MediaError::Kind::invalidTimeRange, range.toString() + QStringLiteral(" to ") + duration.toString());
    const MediaTime rangeEnd = range.end();
    std::vector<CompositionTrackSegment> pieces;
    pieces.reserve(m_segments.size() + 2);
    for (const CompositionTrackSegment& s : m_segments) {
        CompositionTrackSegment rest = s;
        // The edges must come in ascending order, because after a cut just the right part is
        // examined further. A segment from 0 to 10 with edges 4 and 6 becomes 0 to 4, 4 to 6 and 6
        // to 10.
        for (const MediaTime& edge : {range.start, rangeEnd}) {
            if (rest.target.start < edge && edge < rest.target.end()) {
                auto [left, right] = split(rest, edge);
                pieces.push_back(left);
                rest = right;
            }
        }
        pieces.push_back(rest);
    }

    const Fraction factor = fractionOf(duration) / fractionOf(range.duration);
    const Fraction origin = fractionOf(range.start);
    const MediaTime shift = duration - range.duration;
    // No piece crosses an edge any more, so its start alone tells whether it lies before, inside
    // or after the range. Pieces before it stay untouched.
    for (CompositionTrackSegment& s : pieces) {
        if (s.target.start >= rangeEnd) {
            s.target.start = s.target.start + shift;
        } else if (s.target.start >= range.start) {
            const int32_t scale = s.target.start.timescale();
            // Start and end are each mapped from the range's origin, so rounding does not add up
            // from piece to piece. Making 2 to 6 last 2 s has factor 1/2 and moves a piece at 4 to
            // 6 to 3 to 4. The source range stays, which is what changes the speed.
            const MediaTime start = timeOf(origin + (fractionOf(s.target.start) - origin) * factor, scale);
            const MediaTime end = timeOf(origin + (fractionOf(s.target.end()) - origin) * factor, scale);
            s.target = MediaTimeRange::fromStartEnd(start, end);
        }
    }
    // A piece squeezed below the timescale's resolution shows nothing.
    std::erase_if(pieces, [](const CompositionTrackSegment& s) { return s.target.duration <= MediaTime::zero(); });
    m_segments = std::move(pieces);
}

// The pointer leads into m_segments and no longer holds once insertTimeRange() or scaleTimeRange()
// has replaced the list.
const CompositionTrackSegment* CompositionTrack::segmentAt(const MediaTime& time) const
{
    if (!time.isNumeric())
        return nullptr;
    // Finds the first segment starting after the time; the one before it is the sole candidate,
    // and it may have ended already, leaving the time in a gap.
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), time,
        [](const MediaTime& t, const CompositionTrackSegment& s) { return t < s.target.start; });
    if (it == m_segments.begin())
        return nullptr;
    --it;
    return it->target.containsTime(time) ? &*it : nullptr;
}

MediaTime CompositionTrack::endTime() const
{
    if (m_segments.empty())
        return MediaTime(0, 600);
    // Without overlaps, the segment that starts last also ends last.
    return m_segments.back().target.end();
}

} // namespace olvo
