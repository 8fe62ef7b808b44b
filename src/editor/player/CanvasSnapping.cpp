/*
 * Pulls a moved box onto the frame's centre lines or edges and reports which lines took hold.
 * snapPosition converts the snapping distance and the box's size into normalised frame units, then
 * runs snapAxis once per axis, both runs adding to one guide set. guidesChangeGivesFeedback
 * compares two such sets.
 */
#include "editor/player/CanvasSnapping.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// One axis: the centre first, then the lower edge, then the upper edge.
struct AxisGuides {
    SnapGuide center;
    SnapGuide lower;
    SnapGuide upper;
};

void snapAxis(double& value, double halfExtent, double tolerance, AxisGuides guides, SnapGuides& lit)
{
    // Centre positions that put the box's edge on the frame's: a half extent of 0.2 gives -0.3 and
    // 0.3. At 0.5 both are 0, and the centre test, being first, wins.
    const double lowerEdge = -0.5 + halfExtent;
    const double upperEdge = 0.5 - halfExtent;
    if (std::abs(value) <= tolerance) {
        value = 0;
        lit.insert(guides.center);
    } else if (std::abs(value - lowerEdge) <= tolerance) {
        value = lowerEdge;
        lit.insert(guides.lower);
    } else if (std::abs(value - upperEdge) <= tolerance) {
        value = upperEdge;
        lit.insert(guides.upper);
    }
}

} // namespace

SnapResult snapPosition(Point position, QSizeF unitExtent, double scale, QSizeF frameSize)
{
    // 10 pt on a frame 400 wide is 0.025; the floor of 1 prevents division by zero on an empty
    // frame.
    const double tolX = snapTolerance / std::max(1.0, frameSize.width());
    const double tolY = snapTolerance / std::max(1.0, frameSize.height());
    const double hw = unitExtent.width() * scale * 0.5;
    const double hh = unitExtent.height() * scale * 0.5;
    SnapResult result{position, {}};
    snapAxis(result.position.x, hw, tolX, {SnapGuide::centerX, SnapGuide::leftEdge, SnapGuide::rightEdge},
             result.guides);
    // y grows upwards: the lower edge is the frame's bottom.
    snapAxis(result.position.y, hh, tolY, {SnapGuide::centerY, SnapGuide::bottomEdge, SnapGuide::topEdge},
             result.guides);
    return result;
}

bool guidesChangeGivesFeedback(const SnapGuides& from, const SnapGuides& to)
{
    return from.isEmpty() && !to.isEmpty();
}

} // namespace olvo
