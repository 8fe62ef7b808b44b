#pragma once

#include <QList>
#include <QString>

namespace olvo {

struct VideoClip;

// The ruler's tick interval at a zoom: the first of 0.5, 1, 2, 5, 10, 15,
// 30, 60, 120, 300, 600, 900, 1800, 3600 seconds that spans at least 62
// points, else 7200.
double rulerInterval(double zoom);

// The tick times of the visible content [visibleMinX, visibleMaxX]: from
// the last multiple of the interval at or before the left edge (never
// before 0) up to the right edge. Empty when the zoom or the edges are not
// usable numbers.
QList<double> rulerTicks(double zoom, double visibleMinX, double visibleMaxX);

// The text in a main-track clip's badge: its speed ("2×", "0.25×") and
// "REV" joined by " · ", or its duration ("3.0s") when neither applies.
QString clipBadgeText(const VideoClip& clip);

} // namespace olvo
