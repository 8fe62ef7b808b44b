/*
 * Carries a transcript analysis across cuts of the timeline and turns struck words into the spans
 * to cut. For a removal the spans first go through cutRanges, because the time mapping needs them
 * sorted by start; each word and suggestion is then dropped or has both its ends mapped. The
 * analysis it is called on stays as it was and a new one is returned.
 */
#include "document/TranscriptAnalysis.h"

#include "document/CutRanges.h"

#include <algorithm>

namespace olvo {

namespace {

bool liesInside(const QList<TimeRange>& ranges, double start, double end)
{
    const double tolerance = TranscriptAnalysis::kInsideTolerance;
    return std::any_of(ranges.begin(), ranges.end(), [&](const TimeRange& r) {
        return start >= r.start - tolerance && end <= r.end() + tolerance;
    });
}

// `t` moved earlier by the removed time that lies before it; a time inside a
// removed range lands on that range's start.
double mapped(const QList<TimeRange>& ranges, double t)
{
    double removed = 0;
    // With 2…3 and 5…6 removed, t = 5.5 loses 1 s and then 0.5 s and lands on 4, just where the
    // range's start at 5 lands.
    for (const TimeRange& r : ranges) {
        if (!(r.start < t))
            break; // sorted by start: no later range starts before t either
        removed += std::min(r.end(), t) - r.start;
    }
    return t - removed;
}

} // namespace

TranscriptAnalysis TranscriptAnalysis::removing(const QList<TimeRange>& removed, qint64 newRevision) const
{
    const QList<TimeRange> ranges = cutRanges(removed);

    TranscriptAnalysis result;
    result.purpose = purpose;
    result.revision = newRevision;

    result.words.reserve(words.size());
    for (const TranscriptWord& word : words) {
        if (liesInside(ranges, word.start, word.end))
            continue;
        result.words.append({word.text, mapped(ranges, word.start), mapped(ranges, word.end)});
    }

    result.suggestions.reserve(suggestions.size());
    for (const TrimSuggestion& suggestion : suggestions) {
        if (liesInside(ranges, suggestion.start, suggestion.end))
            continue;
        TrimSuggestion moved = suggestion;
        moved.start = mapped(ranges, suggestion.start);
        moved.end = mapped(ranges, suggestion.end);
        // A suggestion that is only partly cut away can shrink to a sliver: 4…5.03 with 4.02…5.02
        // removed becomes 4…4.03 and goes.
        if (moved.end - moved.start <= kShortestSuggestion)
            continue;
        result.suggestions.append(moved);
    }
    return result;
}

QList<TimeRange> TranscriptAnalysis::struckRanges() const
{
    QList<TimeRange> ranges;
    const qsizetype n = words.size();
    qsizetype i = 0;
    while (i < n) {
        if (!struck.contains(int(i))) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && struck.contains(int(j)))
            ++j;
        const double start = words[i].start;
        const double end = j < n ? words[j].start : words[n - 1].end + kStruckTailPad;
        // Words without timing can share a start, and a run of no length gives no range.
        if (end > start)
            ranges.append({start, end - start});
        i = j;
    }
    return ranges;
}

} // namespace olvo
