#pragma once

#include "document/TimeRange.h"

#include <QList>

namespace olvo {

// A cut range of this length or less is ignored.
inline constexpr double kShortestCut = 0.01;
// A range that starts at most this long after the end of the range before it
// is merged into that range.
inline constexpr double kCutMergeGap = 0.02;

// The ranges that are really cut, from ranges in any order that may overlap:
// those longer than kShortestCut, sorted by start, with overlapping, touching
// and nearly touching ones merged. Consecutive results are more than
// kCutMergeGap apart. Ranges with a non-finite start or duration are dropped.
QList<TimeRange> cutRanges(QList<TimeRange> ranges);

} // namespace olvo
