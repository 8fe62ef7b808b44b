/*
 * Converts between the document's normalised coordinates and the points of the video rectangle,
 * and works out where items lie at the playhead. A box starts from the item's size at scale 1 as a
 * fraction of the frame, is multiplied by the animated scale and the frame size, and is centred on
 * the animated position. Results are computed from the store on each call, so a kept box goes
 * stale once the project, the selection or the playhead changes.
 */
#include "editor/player/CanvasGeometry.h"

#include "document/EditorStore.h"
#include "document/ItemLookup.h"
#include "engine/OverlayRenderer.h"

#include <algorithm>

namespace olvo {

namespace {

// Keeps a divisor at 1 or more, so an empty frame or render size cannot cause a division by zero.
double atLeastOne(double value)
{
    return std::max(1.0, value);
}

// The end is exclusive: a range from 2 with duration 3 holds 2 but not 5, so of two items that
// touch only the later one counts at the cut.
bool containsPlayhead(const TimeRange& range, double playhead)
{
    return range.start <= playhead && playhead < range.start + range.duration;
}

} // namespace

QTransform CanvasBox::toCanvas() const
{
    // The view system turns clockwise for positive angles; the document
    // counts counter-clockwise.
    QTransform transform;
    // QTransform applies the later call to a point first: the point is turned about the box's
    // centre, then moved to the canvas. The other order would swing the centre around the canvas
    // corner.
    transform.translate(center.x(), center.y());
    transform.rotateRadians(-rotation);
    return transform;
}

bool CanvasBox::contains(const QPointF& point, double minimumSide) const
{
    bool invertible = false;
    const QPointF local = toCanvas().inverted(&invertible).map(point);
    if (!invertible)
        return false;
    // With a minimum of 28, a box 10 points wide is hit up to 14 points from its centre instead of
    // 5.
    const double halfWidth = std::max(minimumSide, size.width()) / 2;
    const double halfHeight = std::max(minimumSide, size.height()) / 2;
    return std::abs(local.x()) <= halfWidth && std::abs(local.y()) <= halfHeight;
}

CanvasGeometry::CanvasGeometry(const EditorStore& store, QSizeF frameSize)
    : m_store(store)
    , m_size(frameSize)
{
}

QPointF CanvasGeometry::canvasPoint(Point position) const
{
    const double w = m_size.width();
    const double h = m_size.height();
    // On a 400 × 200 frame, (0.25, 0.25) gives (300, 50).
    return {w / 2 + position.x * w, h / 2 - position.y * h};
}

Point CanvasGeometry::normalisedTranslation(const QPointF& translation) const
{
    return {translation.x() / atLeastOne(m_size.width()), -translation.y() / atLeastOne(m_size.height())};
}

QSizeF CanvasGeometry::unitExtent(const Selection& selection) const
{
    const Project& project = m_store.project();
    const double rw = atLeastOne(project.renderSize.width);
    const double rh = atLeastOne(project.renderSize.height);
    switch (selection.kind()) {
    case Selection::Kind::sticker:
        return {OverlayRenderer::stickerSide / rw, OverlayRenderer::stickerSide / rh};
    case Selection::Kind::text: {
        const TextOverlay* text = findItem(project.textOverlays, selection.id().value_or(QUuid()));
        if (!text)
            return {1, 1};
        const TextLayout layout = OverlayRenderer::layout(
            *text, OverlayRenderer::wrapWidth(project.renderSize.width, project.renderSize.height));
        // The padding counts on both sides, hence twice.
        return {(layout.bounds.width() + 2 * layout.padding) / rw, (layout.bounds.height() + 2 * layout.padding) / rh};
    }
    default:
        return {1, 1};
    }
}

CanvasBox CanvasGeometry::box(const Selection& selection, const Transform& transform, double start) const
{
    // Keyframe times count from the item's start: playhead 12 and start 10 read the values at 2.
    const double t = m_store.playhead() - start;
    const Point p = transform.position.value(t);
    const double s = transform.scale.value(t);
    CanvasBox box;
    box.unitExtent = unitExtent(selection);
    box.center = canvasPoint(p);
    box.size = {s * m_size.width() * box.unitExtent.width(), s * m_size.height() * box.unitExtent.height()};
    box.rotation = transform.rotation.value(t);
    return box;
}

std::optional<CanvasBox> CanvasGeometry::selectedBox() const
{
    const std::optional<Transform> transform = m_store.selectedTransform();
    if (!transform)
        return std::nullopt;
    if (const std::optional<double> start = m_store.selectedItemStart())
        return box(m_store.selection(), *transform, *start);
    // No start: the item counts as unmoved, unscaled and unturned.
    CanvasBox fallback;
    fallback.unitExtent = unitExtent(m_store.selection());
    fallback.center = canvasPoint({0, 0});
    fallback.size = {m_size.width() * fallback.unitExtent.width(), m_size.height() * fallback.unitExtent.height()};
    return fallback;
}

QList<CanvasVisibleItem> CanvasGeometry::visibleItems(bool withSelected) const
{
    const Project& project = m_store.project();
    const double playhead = m_store.playhead();
    QList<CanvasVisibleItem> items;
    auto add = [&](const Selection& selection, const TimeRange& range, const Transform& transform) {
        if (!containsPlayhead(range, playhead))
            return;
        // The selected item goes through selectedBox(), so its entry here and its drawn outline
        // have the same box.
        if (selection != m_store.selection())
            items.append({selection, box(selection, transform, range.start)});
        else if (withSelected)
            if (const std::optional<CanvasBox> selected = selectedBox())
                items.append({selection, *selected});
    };
    for (const TextOverlay& text : project.textOverlays)
        add(Selection::text(text.id), text.timelineRange, text.transform);
    for (const StickerOverlay& sticker : project.stickers)
        add(Selection::sticker(sticker.id), sticker.timelineRange, sticker.transform);
    return items;
}

} // namespace olvo
