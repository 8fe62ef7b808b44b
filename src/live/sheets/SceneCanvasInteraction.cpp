/*
 * Turns pointer positions into selection, moves and resizes of the active scene's sources for one
 * live format. The first dragChanged of a gesture decides through beginDrag what is being dragged
 * and stores the source's box at that moment; later calls compute a new box from that stored one
 * and write it to the engine, until dragEnded clears the drag. Points arrive in canvas units while
 * boxes are fractions of the canvas, so across() and down() convert between them. The snap guides
 * are replaced by each move or resize and cleared at the end.
 */
#include "live/sheets/SceneCanvasInteraction.h"

#include "streaming/scenes/SceneEngine.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

using Handle = SceneCanvasInteraction::Handle;

bool isCorner(Handle handle)
{
    return handle == Handle::topLeft || handle == Handle::topRight || handle == Handle::bottomRight
           || handle == Handle::bottomLeft;
}

// This and the next three tell which edges a handle drags. A corner answers yes on both axes and a
// side on one, so dragging `top` leaves the left and right edges where they were.
bool movesLeft(Handle handle)
{
    return handle == Handle::topLeft || handle == Handle::bottomLeft || handle == Handle::left;
}

bool movesRight(Handle handle)
{
    return handle == Handle::topRight || handle == Handle::bottomRight || handle == Handle::right;
}

bool movesTop(Handle handle)
{
    return handle == Handle::topLeft || handle == Handle::topRight || handle == Handle::top;
}

bool movesBottom(Handle handle)
{
    return handle == Handle::bottomLeft || handle == Handle::bottomRight || handle == Handle::bottom;
}

// The shift that snaps a box's edges or centre on one axis to 0, 0.5 or 1,
// the first rule that holds, with its guide.
std::pair<double, std::optional<double>> snapBox(double min, double mid, double max, double distance)
{
    // The order settles ties: a box close to both 0 and the centre line snaps to 0. With a
    // distance of 0.02, a left edge at 0.01 gives a shift of -0.01 and a guide at 0.
    if (std::abs(min) < distance)
        return {-min, 0.0};
    if (std::abs(mid - 0.5) < distance)
        return {0.5 - mid, 0.5};
    if (std::abs(max - 1) < distance)
        return {1 - max, 1.0};
    return {0, std::nullopt};
}

// A pointer coordinate snapped in three steps, each on the running value.
std::pair<double, std::optional<double>> snapPoint(double p, double distance)
{
    // As each test uses the value already snapped, the last matching line wins. On a tiny canvas
    // the distance can exceed 0.5: with 0.6, a pointer at 0.1 goes to 0, then 0.5, then 1.
    std::optional<double> guide;
    for (double line : {0.0, 0.5, 1.0}) {
        if (std::abs(p - line) < distance) {
            p = line;
            guide = line;
        }
    }
    return {p, guide};
}

} // namespace

QPointF SceneCanvasInteraction::handlePosition(Handle handle)
{
    switch (handle) {
    case Handle::topLeft: return {0, 0};
    case Handle::top: return {0.5, 0};
    case Handle::topRight: return {1, 0};
    case Handle::right: return {1, 0.5};
    case Handle::bottomRight: return {1, 1};
    case Handle::bottom: return {0.5, 1};
    case Handle::bottomLeft: return {0, 1};
    case Handle::left: return {0, 0.5};
    }
    // Reached only by a value that is none of the enumerators.
    return {0, 0};
}

SceneCanvasInteraction::SceneCanvasInteraction(SceneEngine& engine, LiveFormat format,
                                               std::function<void(const QUuid&)> onOpenProperties)
    : m_engine(engine)
    , m_format(format)
    , m_onOpenProperties(std::move(onOpenProperties))
{
}

double SceneCanvasInteraction::across() const
{
    // Never below 1, so the divisions by it stay finite while the canvas has no size.
    return std::max(m_size.width(), 1.0);
}

double SceneCanvasInteraction::down() const
{
    return std::max(m_size.height(), 1.0);
}

QRectF SceneCanvasInteraction::box(const LiveSource& source) const
{
    // Uses the raw size, not the floored one: nothing is divided here, and an empty canvas should
    // give empty boxes.
    const LiveBox b = source.box(m_format);
    return {b.x * m_size.width(), b.y * m_size.height(), b.width * m_size.width(), b.height * m_size.height()};
}

std::optional<LiveSource> SceneCanvasInteraction::sourceAt(QPointF point) const
{
    // The list runs front to back, so the first hit is the topmost source.
    for (const LiveSource& source : m_engine.activeScene().sources) {
        if (!source.isShown(m_format) || source.kind == LiveSource::Kind::faceEffects)
            continue;
        // A capture that failed (a camera unplugged, a window closed) draws
        // nothing: the sources under it take the click.
        if (m_engine.problems().contains(source.id))
            continue;
        // The margin makes thin or small sources easier to hit. The left and top edges count as
        // inside, the right and bottom ones do not.
        const QRectF grown = box(source).adjusted(-grownBy, -grownBy, grownBy, grownBy);
        if (point.x() >= grown.left() && point.x() < grown.right() && point.y() >= grown.top()
            && point.y() < grown.bottom())
            return source;
    }
    return std::nullopt;
}

std::optional<SceneCanvasInteraction::Handle> SceneCanvasInteraction::handleAt(QPointF point,
                                                                               const LiveSource& source) const
{
    const QRectF b = box(source);
    // On a small box several handles can be within reach; the first in the order of `handles` is
    // taken.
    for (Handle handle : handles) {
        const QPointF f = handlePosition(handle);
        const QPointF centre(b.left() + b.width() * f.x(), b.top() + b.height() * f.y());
        if (std::abs(centre.x() - point.x()) <= handleReach && std::abs(centre.y() - point.y()) <= handleReach)
            return handle;
    }
    return std::nullopt;
}

void SceneCanvasInteraction::hover(std::optional<QPointF> point)
{
    if (!point) {
        m_hoveredID.reset();
        return;
    }
    const std::optional<LiveSource> source = sourceAt(*point);
    // Only the id is kept, so a later change to the source leaves no outdated copy here.
    m_hoveredID = source ? std::optional<QUuid>(source->id) : std::nullopt;
}

void SceneCanvasInteraction::beginDrag(QPointF at)
{
    m_engine.setFocusFormat(m_format);
    // The selected source's handles come before any hit test. They reach beyond its box and may
    // lie over another source, which would otherwise take the press.
    if (const std::optional<LiveSource> selected = m_engine.selectedSource();
        selected && selected->isShown(m_format) && !selected->isLocked) {
        if (const std::optional<Handle> handle = handleAt(at, *selected)) {
            // The box at the start is kept, so every later step is measured from it and not from
            // the previous step's result.
            m_drag = Drag {Drag::Kind::resize, selected->id, *handle, selected->box(m_format)};
            return;
        }
    }
    if (const std::optional<LiveSource> hit = sourceAt(at)) {
        m_engine.setSelectedSourceID(hit->id);
        if (hit->isLocked) {
            // A locked source is selected but not dragged. A drag of kind none is stored all the
            // same, so the following moves do not begin again; the remembered click is dropped, so
            // a click here cannot be half of a double click.
            m_drag = Drag {Drag::Kind::none, hit->id, Handle::topLeft, {}};
            m_lastClick.reset();
        } else {
            m_drag = Drag {Drag::Kind::move, hit->id, Handle::topLeft, hit->box(m_format)};
        }
        return;
    }
    // A press on empty canvas clears the selection. The stored drag keeps the rest of the gesture
    // from picking up a source the pointer passes over.
    m_engine.setSelectedSourceID(std::nullopt);
    m_drag = Drag {};
}

void SceneCanvasInteraction::dragChanged(QPointF start, QPointF current, bool shift)
{
    // Begins at the press position, not the current one, so a quick first movement still grabs
    // what was pressed.
    if (!m_drag)
        beginDrag(start);
    const Drag drag = *m_drag;
    switch (drag.kind) {
    case Drag::Kind::move:
        dragMove(drag.id, drag.start, current - start);
        break;
    case Drag::Kind::resize:
        dragResize(drag.id, drag.handle, drag.start, current, shift);
        break;
    case Drag::Kind::none:
        break;
    }
}

// Looked up again at each step, so changes made to the source's other fields during the drag are
// not overwritten. Empty once the source has left the active scene; the drag then does nothing.
std::optional<LiveSource> SceneCanvasInteraction::activeSource(const QUuid& id) const
{
    for (const LiveSource& source : m_engine.activeScene().sources)
        if (source.id == id)
            return source;
    return std::nullopt;
}

void SceneCanvasInteraction::write(LiveSource source, const LiveBox& box)
{
    // Only this format's box changes; the other format keeps its own placement.
    if (m_format == LiveFormat::vertical)
        source.verticalFrame = box;
    else
        source.frame = box;
    m_engine.updateSource(source, false);
}

void SceneCanvasInteraction::dragMove(const QUuid& id, const LiveBox& start, QPointF translation)
{
    const std::optional<LiveSource> source = activeSource(id);
    if (!source)
        return;
    // The translation is the total since the press, so snapping never accumulates: 100 units on a
    // canvas 1000 wide is 0.1 added to the starting x, whatever earlier steps snapped to.
    LiveBox b = start;
    b.x += translation.x() / across();
    b.y += translation.y() / down();
    // The snap distance is divided by the canvas size so that it feels equally wide on screen at
    // any size. Each axis snaps on its own.
    const auto [dx, gx] = snapBox(b.x, b.midX(), b.maxX(), snapPoints / across());
    b.x += dx;
    const auto [dy, gy] = snapBox(b.y, b.midY(), b.maxY(), snapPoints / down());
    b.y += dy;
    m_guides = {gx, gy};
    write(*source, b);
}

void SceneCanvasInteraction::dragResize(const QUuid& id, Handle handle, const LiveBox& start, QPointF location,
                                        bool shift)
{
    const std::optional<LiveSource> source = activeSource(id);
    if (!source)
        return;
    const auto [px, gx] = snapPoint(location.x() / across(), snapPoints / across());
    const auto [py, gy] = snapPoint(location.y() / down(), snapPoints / down());
    Guides guides {gx, gy};

    // Only the dragged edges take the pointer's position; the others stay where they were at the
    // start and act as the anchor.
    double minX = start.x, maxX = start.maxX(), minY = start.y, maxY = start.maxY();
    if (movesLeft(handle))
        minX = px;
    if (movesRight(handle))
        maxX = px;
    if (movesTop(handle))
        minY = py;
    if (movesBottom(handle))
        maxY = py;
    // The dragged edge gives way, not the anchor. This also catches an edge pulled past its
    // opposite: with the right edge at 0.5 and the left dragged to 0.7, the width is -0.2 and the
    // left edge returns to 0.5 minus minimumSize.
    if (maxX - minX < minimumSize) {
        if (movesLeft(handle))
            minX = maxX - minimumSize;
        else
            maxX = minX + minimumSize;
    }
    if (maxY - minY < minimumSize) {
        if (movesTop(handle))
            minY = maxY - minimumSize;
        else
            maxY = minY + minimumSize;
    }
    LiveBox b {minX, minY, maxX - minX, maxY - minY};

    // Corners keep the starting proportions unless shift is held. A start without height has no
    // ratio to keep, and dividing by it must be avoided.
    if (isCorner(handle) && !shift && start.height > 0) {
        const double aspect = start.width / start.height;
        // The larger demand wins. From 0.4 by 0.2 the aspect is 2; a drag to 0.5 by 0.3 gives w =
        // max(0.5, 0.6) = 0.6 and h = 0.3.
        const double w = std::max(b.width, b.height * aspect);
        const double h = w / aspect;
        // The corner opposite the handle stays fixed at its starting place. Only bottomLeft can
        // reach the default, because isCorner has ruled out the sides.
        switch (handle) {
        case Handle::topLeft: b = {start.maxX() - w, start.maxY() - h, w, h}; break;
        case Handle::topRight: b = {start.x, start.maxY() - h, w, h}; break;
        case Handle::bottomRight: b = {start.x, start.y, w, h}; break;
        default: b = {start.maxX() - w, start.y, w, h}; break;
        }
        // Restoring the proportions may have moved the corner off the line it snapped to, so no
        // guide is shown.
        guides = {};
    }
    m_guides = guides;
    write(*source, b);
}

void SceneCanvasInteraction::dragEnded(QPointF translation, qint64 now)
{
    // The distance runs straight from press to release. Only a press that could have moved a
    // source counts as a click on it, so handles and locked sources never open properties.
    const bool isClick = std::hypot(translation.x(), translation.y()) <= clickDistance;
    if (isClick && m_drag && m_drag->kind == Drag::Kind::move) {
        const QUuid id = m_drag->id;
        if (m_lastClick && m_lastClick->id == id && now - m_lastClick->time < doubleClickMs) {
            // Forgotten after a double click, so a third quick click starts a new pair and does
            // not open the properties again.
            m_lastClick.reset();
            if (m_onOpenProperties)
                m_onOpenProperties(id);
        } else {
            m_lastClick = LastClick {id, now};
        }
    }
    // With no drag stored, the next dragChanged begins a new gesture.
    m_drag.reset();
    m_guides = {};
}

} // namespace olvo
