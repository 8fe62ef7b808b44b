#pragma once

#include "document/Selection.h"
#include "document/TimeRange.h"
#include "editor/timeline/TimelineLane.h"

#include <QPointF>
#include <QRectF>

#include <optional>

namespace olvo {

class TimelineGeometry;
struct Project;

// The item under a point: what it is, its time range and its rectangle (not
// widened).
struct TimelineHit {
    Selection selection;
    TimeRange range;
    QRectF frame;
};

// An item's rectangle is widened by this on the left and the right for hit
// testing.
inline constexpr double kTimelineHitWidening = 2;

// The first item whose widened rectangle holds the point, looked for in this
// order: overlays, main-track clips, texts (the last one first), stickers
// (all on the first text row), audio clips.
std::optional<TimelineHit> timelineHitTest(const TimelineGeometry& geometry, const Project& project, QPointF point);

// The time range of the item a selection names (an overlay's is its
// video's); nothing for none or an item that is not in the project.
std::optional<TimeRange> timelineRangeOf(const Selection& item, const Project& project);

// The row under y for an item of `kind` being dragged: a layer number for
// overlays, a lane number for texts and audio. Never more than one row
// beyond the `baseCount` rows there were when the drag began.
qint64 timelineLaneIndex(const TimelineGeometry& geometry, LaneKind kind, double y, qint64 baseCount);

} // namespace olvo
