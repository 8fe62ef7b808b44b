#pragma once

#include "editor/timeline/TimelineLane.h"

#include <QHash>
#include <QList>
#include <QRectF>

#include <optional>

namespace olvo {

class EditorStore;
struct Project;

// Where everything lies on the timeline's content, in points with y growing
// downwards: time t is at x = 34 + t × zoom, the ruler fills the band above
// y 28, then the rows follow top to bottom (overlay layers highest first,
// the main track, text lanes, audio lanes), each with a gap of 4 below.
//
// A snapshot: made from the store (or none), the kind of row being dragged
// (which shows one extra row of that kind) and the content width, it reads
// the store's project once. Make a new one for every query that must see
// the present project.
class TimelineGeometry {
public:
    static constexpr double kTimeOriginX = 34;
    static constexpr double kFirstLaneTop = 28;
    static constexpr double kRulerHeight = 22;
    static constexpr double kLaneGap = 4;
    static constexpr double kBottomMargin = 6;
    static constexpr double kSmallestItemWidth = 3;
    static constexpr double kZoomWithoutStore = 60;
    static constexpr double kSmallestContentWidth = 600;
    static constexpr double kRoomAfterEnd = 240;
    static constexpr double kPlayheadStripWidth = 14;
    // Rows shown per kind at most: a damaged document may number its rows
    // anywhere in the 64-bit range; rows beyond this are not shown.
    static constexpr qint64 kMostLanesPerKind = 512;
    // The widest content the scroll bars are given (their range is an int).
    static constexpr double kWidestContent = 1.0e9;

    TimelineGeometry(const EditorStore* store, std::optional<LaneKind> draggingLaneKind, double boundsWidth);

    static double laneHeight(TimelineLane::Kind kind);
    // "V2" for overlay layer 1, "V1" for the main track, "T1", "A1" …
    static QString laneLabel(const TimelineLane& lane);

    bool hasStore() const { return m_store != nullptr; }
    // Points per second: the store's zoom, 60 without a store.
    double zoom() const { return m_zoom; }
    // x of a time, and the (never negative) time under an x.
    double xForTime(double seconds) const { return kTimeOriginX + seconds * m_zoom; }
    double timeAt(double x) const;

    // The rows top to bottom, with the extra drop row while dragging.
    const QList<TimelineLane>& lanes() const { return m_lanes; }
    // Whether a row lies beyond the project's present rows (the drop row).
    bool isExtraLane(const TimelineLane& lane) const;
    // The row's rectangle; empty for a row that is not shown.
    QRectF laneRect(const TimelineLane& lane) const;
    // A timed item on a row: at least 3 wide; on a row that is not shown it
    // lies at y 0 with no height.
    QRectF itemRect(const TimelineLane& lane, double start, double duration) const;

    // The project's row counts (1 each without a store), not counting the
    // drop row.
    qint64 overlayLayerCount() const { return m_overlayLayers; }
    qint64 textLaneCount() const { return m_textLanes; }
    qint64 audioLaneCount() const { return m_audioLanes; }
    qint64 laneCount(LaneKind kind) const;

    // The size the content needs: 600 wide at least and 240 after the
    // project's end (capped at kWidestContent); every row plus margins high.
    double contentWidth() const;
    double contentHeight() const;
    double boundsWidth() const { return m_boundsWidth; }

private:
    const EditorStore* m_store = nullptr;
    std::optional<LaneKind> m_dragging;
    double m_boundsWidth = 0;
    double m_zoom = kZoomWithoutStore;
    double m_duration = 0;
    qint64 m_overlayLayers = 1;
    qint64 m_textLanes = 1;
    qint64 m_audioLanes = 1;
    QList<TimelineLane> m_lanes;
    QHash<TimelineLane, QRectF> m_laneRects;
    double m_contentHeight = 0;
};

} // namespace olvo
