#pragma once

#include "document/Selection.h"
#include "document/TrimEdge.h"
#include "editor/timeline/SnapEngine.h"
#include "editor/timeline/TimelineGeometry.h"
#include "editor/timeline/TimelineHitTest.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace olvo {

class EditorStore;

// The pointer gestures of the timeline, from press to release: what a press
// selects and which gesture it starts (move, group move, trim, scrub), how
// each drag step edits the store (live edits after one checkpoint at the
// press), and what the release finishes. Also the decisions of the hover
// cursor and the context menu. Points are in content coordinates.
//
// A gesture that leaves the project as the press found it takes its
// checkpoint back at the release, so clicks leave no undo step.
class TimelineGestures {
public:
    static constexpr double kTrimZone = 11;       // from an item's edge, inwards
    static constexpr double kClickTolerance = 3;  // a move released closer than this is a click
    static constexpr double kLaneSlack = 2;       // a row's band reaches this past its edge
    static constexpr double kSnapTolerance = 12;  // points

    struct Move {
        Selection item;
        double grabOffset = 0;    // seconds from the item's start to the pointer at the press
        double originalStart = 0; // the item's start at the press
    };
    struct GroupMember {
        Selection item;
        double start = 0; // at the press
    };
    struct MoveGroup {
        QList<GroupMember> members;
        double grabTime = 0; // the pointer's time at the press
    };
    struct Trim {
        Selection item;
        TrimEdge edge = TrimEdge::leading;
    };
    struct Scrub {};
    using Drag = std::variant<std::monostate, Move, MoveGroup, Trim, Scrub>;

    // What the gestures ask of the view.
    struct Hooks {
        std::function<void(double seconds, bool final)> scrub;
        std::function<double()> playheadTime; // where the line stands
        std::function<void()> settle;          // a scrub has ended
        std::function<void()> sizeChanged;     // the row list may have changed
        std::function<void()> redraw;
    };

    // What the context menu offers, once the press has fixed the selection.
    struct ContextMenu {
        qsizetype selectedCount = 0;
        QString deleteTitle; // "Delete", or "Delete 4 Items"
    };

    TimelineGestures();
    void setHooks(Hooks hooks);

    // The geometry as the gestures see it (with the drop row while a row
    // move runs).
    TimelineGeometry geometry(const EditorStore* store, double boundsWidth) const;

    // `store` may be null: a press then records its point only.
    void press(EditorStore* store, QPointF point, Qt::KeyboardModifiers modifiers, double boundsWidth);
    void drag(EditorStore* store, QPointF point, double boundsWidth);
    void release(EditorStore* store, QPointF point, double boundsWidth);
    // A right press: selects the item under the point unless it is already
    // selected; nothing (and no menu) off the items.
    std::optional<ContextMenu> contextMenu(EditorStore* store, QPointF point, double boundsWidth);
    // Whether hovering at the point shows the resize cursor: over the trim
    // zone of the primary selection.
    bool showsResizeCursor(const EditorStore* store, QPointF point, double boundsWidth) const;

    // The time to use for a dragged item's proposed time (snapped unless
    // snapping is off); records the snap line.
    double snappedTime(const EditorStore& store, const Selection& item, double proposed);

    const Drag& currentDrag() const { return m_drag; }
    bool isScrubbing() const { return std::holds_alternative<Scrub>(m_drag); }
    bool isIdle() const { return std::holds_alternative<std::monostate>(m_drag); }
    std::optional<LaneKind> draggingLaneKind() const { return m_draggingLaneKind; }
    qint64 dragBaseCount() const { return m_dragBaseCount; }
    std::optional<double> snapLineTime() const { return m_snapLineTime; }
    std::optional<QPointF> mouseDownPoint() const { return m_mouseDownPoint; }

private:
    void startSingle(EditorStore& store, const TimelineHit& hit, double pointerTime, double x, double boundsWidth);
    bool startGroup(EditorStore& store, const TimelineHit& hit, double pointerTime, double x);
    void takeCheckpoint(EditorStore& store);
    void call(const std::function<void()>& hook) const;

    Hooks m_hooks;
    SnapEngine m_snapEngine{kSnapTolerance};
    Drag m_drag;
    std::optional<LaneKind> m_draggingLaneKind;
    qint64 m_dragBaseCount = 0;
    std::optional<double> m_snapLineTime;
    std::optional<QPointF> m_mouseDownPoint;
    bool m_checkpointTaken = false; // by this press, to take back if nothing changed
};

} // namespace olvo
