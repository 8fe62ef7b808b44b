#include "document/CutRanges.h"

#include <algorithm>
#include <cmath>

namespace olvo {

QList<TimeRange> cutRanges(QList<TimeRange> ranges)
{
    // A NaN would break the ordering that the sort relies on, and an infinite
    // range cannot be cut; neither can come from a real selection.
    ranges.removeIf([](const TimeRange& r) {
        return !std::isfinite(r.start) || !std::isfinite(r.duration) || !(r.duration > kShortestCut);
    });
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const TimeRange& a, const TimeRange& b) { return a.start < b.start; });

    QList<TimeRange> merged;
    merged.reserve(ranges.size());
    for (const TimeRange& range : std::as_const(ranges)) {
        if (!merged.isEmpty() && range.start <= merged.last().end() + kCutMergeGap) {
            TimeRange& last = merged.last();
            last.duration = std::max(last.end(), range.end()) - last.start;
        } else {
            merged.append(range);
        }
    }
    return merged;
}

} // namespace olvo
