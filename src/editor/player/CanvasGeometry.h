#pragma once

#include "document/Geometry.h"
#include "document/Project.h"
#include "document/Selection.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QTransform>

#include <optional>

namespace olvo {

class EditorStore;

// The on-screen box of an item in the canvas space: origin at the top-left
// corner of the video rectangle, x right, y down, in points.
struct CanvasBox {
    QPointF center;
    QSizeF size;          // scale included
    double rotation = 0;  // radians, counter-clockwise as in Transform
    QSizeF unitExtent{1, 1}; // the size at scale 1 in frame widths and heights

    // From the box's own unturned space (origin at its centre) to the canvas.
    QTransform toCanvas() const;
    // Whether `point` (canvas space) lies in the box turned with the item,
    // widened to at least `minimumSide` on each side.
    bool contains(const QPointF& point, double minimumSide) const;

    friend bool operator==(const CanvasBox&, const CanvasBox&) = default;
};

// A text or sticker that can be clicked on the canvas.
struct CanvasVisibleItem {
    Selection selection;
    CanvasBox box;
};

// How the items of a project lie on a video rectangle of W × H points. Pure:
// reads the store when asked, keeps nothing.
class CanvasGeometry {
public:
    // The smallest side of a click area.
    static constexpr double minimumHitSide = 28;

    CanvasGeometry(const EditorStore& store, QSizeF frameSize);

    // The canvas point of a normalised position (origin at the frame's
    // centre, y up): (W/2 + x·W, H/2 − y·H).
    QPointF canvasPoint(Point position) const;
    // How far a canvas translation moves a normalised position.
    Point normalisedTranslation(const QPointF& translation) const;

    // The size at scale 1 as a fraction of the frame.
    QSizeF unitExtent(const Selection& selection) const;
    // The box of the item with this transform, starting at `start`, at the playhead.
    CanvasBox box(const Selection& selection, const Transform& transform, double start) const;
    // The selected item's box; nothing for no selection, an audio clip or a
    // missing item.
    std::optional<CanvasBox> selectedBox() const;
    // Texts, then stickers (the order they are drawn in, back to front), on
    // screen at the playhead: without the selected item, or with it in its
    // place (its box as selectedBox() gives it).
    QList<CanvasVisibleItem> visibleItems(bool withSelected = false) const;

private:
    const EditorStore& m_store;
    QSizeF m_size;
};

} // namespace olvo
