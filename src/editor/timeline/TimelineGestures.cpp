/*
 * Turns pointer events into selection changes and live edits on an EditorStore, with m_drag as the
 * state machine that links press, drag and release. A press hit-tests the point and stores one
 * alternative in m_drag; each drag step branches on that alternative and works from the values
 * saved at the press; the release ends the gesture and returns to the idle state. Times come from
 * a TimelineGeometry that is rebuilt for each call, so it follows the store's current state and
 * the lane kind being dragged. Edits rely on the checkpoint taken at the press, because the drag
 * steps take none themselves.
 */
#include "editor/timeline/TimelineGestures.h"

#include "document/EditorStore.h"
#include "document/ProjectEdits.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <utility>

namespace olvo {

namespace {

// Overlays, texts and audio can change rows during a move. The other kinds give nullopt, which
// leaves m_draggingLaneKind empty, so their moves change time alone.
std::optional<LaneKind> laneKindOf(Selection::Kind kind)
{
    switch (kind) {
    case Selection::Kind::overlay:
        return LaneKind::overlay;
    case Selection::Kind::text:
        return LaneKind::text;
    case Selection::Kind::audio:
        return LaneKind::audio;
    case Selection::Kind::videoClip:
    case Selection::Kind::sticker:
    case Selection::Kind::none:
        break;
    }
    return std::nullopt;
}

// The test has no outer bound, so a point in the hit-test widening just outside the frame still
// counts. With a frame from 100 to 200, x up to 111 is leading and x from 189 is trailing. In a
// frame narrower than 22 the two zones overlap, and callers that test leading first give it
// precedence.
bool inLeadingZone(const QRectF& frame, double x)
{
    return x <= frame.left() + TimelineGestures::kTrimZone;
}

bool inTrailingZone(const QRectF& frame, double x)
{
    return x >= frame.right() - TimelineGestures::kTrimZone;
}

} // namespace

TimelineGestures::TimelineGestures() = default;

void TimelineGestures::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
}

// Covers the hooks without arguments or result; scrub and playheadTime have other signatures and
// are tested where they are called.
void TimelineGestures::call(const std::function<void()>& hook) const
{
    if (hook)
        hook();
}

TimelineGeometry TimelineGestures::geometry(const EditorStore* store, double boundsWidth) const
{
    return TimelineGeometry(store, m_draggingLaneKind, boundsWidth);
}

// Must run before the first edit of a gesture. The flag tells release() that there is a checkpoint
// to offer back.
void TimelineGestures::takeCheckpoint(EditorStore& store)
{
    store.checkpoint();
    m_checkpointTaken = true;
}

void TimelineGestures::press(EditorStore* store, QPointF point, Qt::KeyboardModifiers modifiers, double boundsWidth)
{
    // Recorded before the null check, since release() measures the click distance from this point.
    m_mouseDownPoint = point;
    if (!store)
        return;
    const TimelineGeometry geo = geometry(store, boundsWidth);
    const double pointerTime = geo.timeAt(point.x());

    // The ruler is tested before the items, so a press on it scrubs and leaves the selection
    // alone.
    if (point.y() <= TimelineGeometry::kRulerHeight) {
        m_drag = Scrub{};
        if (m_hooks.scrub)
            m_hooks.scrub(pointerTime, false);
        return;
    }
    const std::optional<TimelineHit> hit = timelineHitTest(geo, store->project(), point);
    // A press on empty space clears both the multi-selection and the primary selection, then
    // scrubs from there.
    if (!hit) {
        store->setMultiSelection({});
        store->setSelection(Selection());
        m_drag = Scrub{};
        if (m_hooks.scrub)
            m_hooks.scrub(pointerTime, false);
        call(m_hooks.redraw);
        return;
    }
    // Control is tested before Shift, so with both held the item is toggled. Neither modifier
    // branch sets m_drag, so the drag steps that follow such a press do nothing.
    if (modifiers.testFlag(Qt::ControlModifier)) {
        store->toggleSelection(hit->selection);
        call(m_hooks.redraw);
        return;
    }
    if (modifiers.testFlag(Qt::ShiftModifier) && hit->selection.kind() == Selection::Kind::videoClip) {
        store->extendSelection(*hit->selection.id());
        call(m_hooks.redraw);
        return;
    }
    // The group is tried first because startSingle() clears the multi-selection that a group move
    // needs.
    if (startGroup(*store, *hit, pointerTime, point.x()))
        return;
    startSingle(*store, *hit, pointerTime, point.x(), boundsWidth);
}

// Returns false, with nothing changed, when the press should be handled as a single-item gesture:
// no multi-selection, an item outside it, a press in a trim zone, or no movable member.
bool TimelineGestures::startGroup(EditorStore& store, const TimelineHit& hit, double pointerTime, double x)
{
    if (store.multiSelection().isEmpty())
        return false;
    if (hit.selection != store.selection() && !store.multiSelection().contains(hit.selection))
        return false;
    if (inLeadingZone(hit.frame, x) || inTrailingZone(hit.frame, x))
        return false;
    MoveGroup group{{}, pointerTime};
    // Video clips are left out of the group, and so are items that have no range in the project.
    // The starts saved here are the base for every later step of the drag.
    for (const Selection& item : store.selectedItems()) {
        if (item.kind() == Selection::Kind::videoClip)
            continue;
        if (const std::optional<TimeRange> range = timelineRangeOf(item, store.project()))
            group.members.append({item, range->start});
    }
    if (group.members.isEmpty())
        return false;
    takeCheckpoint(store);
    m_drag = std::move(group);
    call(m_hooks.redraw);
    return true;
}

// Narrows the selection to the hit item, then picks the gesture from where the frame was grabbed.
// All three branches take the checkpoint before the first drag step can edit.
void TimelineGestures::startSingle(EditorStore& store, const TimelineHit& hit, double pointerTime, double x,
                                   double boundsWidth)
{
    store.setMultiSelection({});
    store.setSelection(hit.selection);
    if (inLeadingZone(hit.frame, x)) {
        takeCheckpoint(store);
        m_drag = Trim{hit.selection, TrimEdge::leading};
    } else if (inTrailingZone(hit.frame, x)) {
        takeCheckpoint(store);
        m_drag = Trim{hit.selection, TrimEdge::trailing};
    } else {
        takeCheckpoint(store);
        // The offset keeps the grabbed spot under the pointer. An item starting at 4 s and grabbed
        // at 5.5 s stores 1.5, so a pointer at 9 s later proposes a start of 7.5 s.
        m_drag = Move{hit.selection, pointerTime - hit.range.start, hit.range.start};
        // Set before geometry() is called below, because geometry() passes this kind on to
        // TimelineGeometry. The row count taken here stays fixed for the whole drag.
        m_draggingLaneKind = laneKindOf(hit.selection.kind());
        if (m_draggingLaneKind) {
            m_dragBaseCount = geometry(&store, boundsWidth).laneCount(*m_draggingLaneKind);
            call(m_hooks.sizeChanged);
        }
    }
    call(m_hooks.redraw);
}

// Both paths that find no snap clear m_snapLineTime, so a line from an earlier step does not
// linger on screen.
double TimelineGestures::snappedTime(const EditorStore& store, const Selection& item, double proposed)
{
    if (!store.snappingEnabled()) {
        m_snapLineTime.reset();
        return proposed;
    }
    const QList<SnapEngine::Candidate> candidates =
        SnapEngine::timelineCandidates(store.project(), store.playhead(), item.id().value_or(QUuid()));
    const std::optional<SnapEngine::Candidate> chosen = m_snapEngine.snap(proposed, candidates, store.zoom());
    if (!chosen) {
        m_snapLineTime.reset();
        return proposed;
    }
    m_snapLineTime = chosen->time;
    return chosen->time;
}

void TimelineGestures::drag(EditorStore* store, QPointF point, double boundsWidth)
{
    if (!store)
        return;
    const double pointerTime = geometry(store, boundsWidth).timeAt(point.x());
    if (const auto* move = std::get_if<Move>(&m_drag)) {
        const Selection item = move->item;
        // The start is held at zero before snapping, so a pointer left of the origin proposes 0.
        const double start = snappedTime(*store, item, std::max(0.0, pointerTime - move->grabOffset));
        store->moveItem(item, start, false);
        if (m_draggingLaneKind) {
            // The geometry is built again here, after moveItem(), so the row is looked up against
            // the project as just edited.
            const qint64 lane =
                timelineLaneIndex(geometry(store, boundsWidth), *m_draggingLaneKind, point.y(), m_dragBaseCount);
            // The store moves the selected item between rows; it is the
            // moved one unless something else changed the selection.
            if (store->selection() == item)
                store->moveSelection(lane);
            call(m_hooks.sizeChanged);
        }
        call(m_hooks.redraw);
    } else if (const auto* group = std::get_if<MoveGroup>(&m_drag)) {
        // The earliest member limits how far left the group can go, which keeps the spacing
        // between members. With starts 2 and 5, a grab at 10 and the pointer at 7, delta is
        // max(-3, -2) = -2 and the starts become 0 and 3.
        double lowest = group->members.first().start;
        for (const GroupMember& member : group->members)
            lowest = std::min(lowest, member.start);
        const double delta = std::max(pointerTime - group->grabTime, -lowest);
        // Each step adds delta to the starts saved at the press, not to the current ones, so steps
        // do not accumulate.
        for (const GroupMember& member : group->members)
            store->moveItem(member.item, member.start + delta, false);
        call(m_hooks.redraw);
    } else if (const auto* trim = std::get_if<Trim>(&m_drag)) {
        const Selection item = trim->item;
        const TrimEdge edge = trim->edge;
        const double t = snappedTime(*store, item, pointerTime);
        // Video clips are trimmed on a copy of the project, which is then handed to the store as
        // one live edit. The id is dereferenced unchecked, so a videoClip selection must carry
        // one.
        if (item.kind() == Selection::Kind::videoClip) {
            Project copy = store->project();
            trimClip(copy, *item.id(), edge, t, store->assetDurationLookup());
            store->applyLiveEdit(std::move(copy));
        } else {
            store->trimItem(item, edge, t, false);
        }
        call(m_hooks.redraw);
    } else if (isScrubbing()) {
        if (m_hooks.scrub)
            m_hooks.scrub(pointerTime, false);
    }
}

void TimelineGestures::release(EditorStore* store, QPointF point, double boundsWidth)
{
    // The distance is taken between press and release alone. From (100, 50) to (102, 51) is about
    // 2.2 and counts as a click; exactly 3 is still a move. Switching to Scrub makes the scrub
    // branch below finish the click as well.
    if (std::holds_alternative<Move>(m_drag) && m_mouseDownPoint &&
        QLineF(*m_mouseDownPoint, point).length() < kClickTolerance) {
        m_drag = Scrub{};
        if (store && m_hooks.scrub)
            m_hooks.scrub(geometry(store, boundsWidth).timeAt(point.x()), true);
    }
    m_mouseDownPoint.reset();
    if (isScrubbing() && store) {
        if (m_hooks.scrub && m_hooks.playheadTime)
            m_hooks.scrub(m_hooks.playheadTime(), true);
        call(m_hooks.settle);
    }
    // Compaction comes before the checkpoint is offered back, so the project has its final rows by
    // then. Clearing the kind before sizeChanged lets the view measure without the dragged row.
    if (m_draggingLaneKind) {
        if (store)
            store->compactLanes();
        m_draggingLaneKind.reset();
        call(m_hooks.sizeChanged);
    }
    // A press whose gesture changed nothing leaves no undo step.
    if (m_checkpointTaken && store)
        store->withdrawCheckpoint();
    // From here on the state is reset even with a null store, so the next press starts idle.
    m_checkpointTaken = false;
    m_drag = std::monostate{};
    m_snapLineTime.reset();
    call(m_hooks.redraw);
}

std::optional<TimelineGestures::ContextMenu> TimelineGestures::contextMenu(EditorStore* store, QPointF point,
                                                                          double boundsWidth)
{
    if (!store)
        return std::nullopt;
    const std::optional<TimelineHit> hit = timelineHitTest(geometry(store, boundsWidth), store->project(), point);
    if (!hit)
        return std::nullopt;
    // A hit inside the current selection keeps it whole, so the menu acts on all the selected
    // items; any other hit replaces it.
    if (hit->selection != store->selection() && !store->multiSelection().contains(hit->selection)) {
        store->setMultiSelection({});
        store->setSelection(hit->selection);
    }
    call(m_hooks.redraw);
    ContextMenu menu;
    menu.selectedCount = store->selectedItems().size();
    menu.deleteTitle = menu.selectedCount < 2
                           ? QStringLiteral("Delete")
                           : QStringLiteral("Delete ") + QString::number(menu.selectedCount) + QStringLiteral(" Items");
    return menu;
}

bool TimelineGestures::showsResizeCursor(const EditorStore* store, QPointF point, double boundsWidth) const
{
    if (!store)
        return false;
    const std::optional<TimelineHit> hit = timelineHitTest(geometry(store, boundsWidth), store->project(), point);
    // Compared with the primary selection alone; other members of a multi-selection do not show
    // the cursor.
    if (!hit || hit->selection != store->selection())
        return false;
    return inLeadingZone(hit->frame, point.x()) || inTrailingZone(hit->frame, point.x());
}

} // namespace olvo
