#pragma once

#include "document/Geometry.h"

#include <QSet>
#include <QSizeF>

namespace olvo {

// The six lines of the frame that a moved item's box snaps to.
enum class SnapGuide { centerX, centerY, leftEdge, rightEdge, topEdge, bottomEdge };

inline size_t qHash(SnapGuide guide, size_t seed = 0)
{
    return ::qHash(int(guide), seed);
}

using SnapGuides = QSet<SnapGuide>;

struct SnapResult {
    Point position;
    SnapGuides guides;
};

// The snapping rule of a moved box: within 10 pt, its centre snaps to the
// frame's centre lines, else its left or right (bottom or top) edge to the
// frame's edge, each axis on its own; the item's rotation plays no part.
// `position` is normalised (origin at the frame's centre, y up),
// `unitExtent` the box's size at scale 1 in frame widths and heights.
SnapResult snapPosition(Point position, QSizeF unitExtent, double scale, QSizeF frameSize);

// The snapping distance in points.
inline constexpr double snapTolerance = 10;

// Whether the alignment feedback plays for a change of the lit guides: only
// when a move first snaps (from none to some).
bool guidesChangeGivesFeedback(const SnapGuides& from, const SnapGuides& to);

} // namespace olvo
