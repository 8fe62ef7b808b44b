/*
 * Paints the transport and alignment symbols from shapes laid out in a unit square.
 * drawPlayerGlyph moves the painter's origin to the box's centre, scales one unit to the requested
 * size and picks the shape; the helpers then work in those units alone. Backward variants are the
 * forward shapes mirrored, so a change to one direction carries over to the other.
 */
#include "editor/player/PlayerGlyphs.h"

#include <QPainter>
#include <QPainterPath>


namespace olvo {

namespace {

// A glyph is drawn in a unit square (−0.5 … 0.5 on both axes, y down).
QPainterPath triangle(double left, double right, double halfHeight)
{
    QPainterPath path;
    path.moveTo(left, -halfHeight);
    path.lineTo(right, 0);
    path.lineTo(left, halfHeight);
    path.closeSubpath();
    return path;
}

QPainterPath frameStep(bool forward)
{
    QPainterPath path = triangle(-0.32, 0.22, 0.34);
    path.addRect(0.26, -0.34, 0.1, 0.68);
    // Mirroring about x = 0 moves the bar from 0.26 … 0.36 to -0.36 … -0.26 and turns the triangle
    // to point left.
    if (!forward)
        path = QTransform::fromScale(-1, 1).map(path);
    return path;
}

// A circular arrow travelling clockwise on screen (forward) or
// counter-clockwise (backward); its head sits at the top where the travel
// ends, and the circle is open just before it.
void drawCircularArrow(QPainter& painter, bool forward, const QColor& color)
{
    painter.save();
    if (!forward)
        painter.scale(-1, 1);
    // Pen widths are in glyph units as well: 0.1 at size 20 strokes 2 points wide.
    painter.setPen(QPen(color, 0.1, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // From 30° (upper right) clockwise round to the top.
    painter.drawArc(QRectF(-0.4, -0.4, 0.8, 0.8), 30 * 16, -300 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The base and tip straddle y = -0.4, the top of the circle, so the head is centred on the
    // arc's end; the tip at x = 0.2 reaches into the 60° gap.
    QPainterPath head;
    head.moveTo(-0.04, -0.58);
    head.lineTo(0.2, -0.4);
    head.lineTo(-0.04, -0.22);
    head.closeSubpath();
    painter.drawPath(head);
    painter.restore();
}

void drawAlignCenter(QPainter& painter, bool filled, const QColor& color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRect(QRectF(-0.035, -0.5, 0.07, 1.0));
    const QRectF bars[] = {QRectF(-0.4, -0.36, 0.8, 0.26), QRectF(-0.25, 0.1, 0.5, 0.26)};
    for (const QRectF& bar : bars) {
        if (filled) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
        } else {
            // The outline is centred on the bar's edge, so an unfilled bar reaches 0.03 further
            // out on each side than a filled one.
            painter.setPen(QPen(color, 0.06));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawRoundedRect(bar, 0.06, 0.06);
    }
}

} // namespace

void drawPlayerGlyph(QPainter& painter, PlayerGlyph glyph, const QRectF& box, double size, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center());
    // Scaling has to follow the translation, or the box's centre would be multiplied by the size
    // too. The box gives only the position; its width and height don't limit the glyph.
    painter.scale(size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    switch (glyph) {
    case PlayerGlyph::play:
        painter.drawPath(triangle(-0.3, 0.38, 0.42));
        break;
    case PlayerGlyph::pause:
        painter.drawRoundedRect(QRectF(-0.32, -0.4, 0.22, 0.8), 0.04, 0.04);
        painter.drawRoundedRect(QRectF(0.1, -0.4, 0.22, 0.8), 0.04, 0.04);
        break;
    case PlayerGlyph::backwardFrame:
        painter.drawPath(frameStep(false));
        break;
    case PlayerGlyph::forwardFrame:
        painter.drawPath(frameStep(true));
        break;
    case PlayerGlyph::goBackward:
        drawCircularArrow(painter, false, color);
        break;
    case PlayerGlyph::goForward:
        drawCircularArrow(painter, true, color);
        break;
    case PlayerGlyph::alignCenter:
        drawAlignCenter(painter, false, color);
        break;
    case PlayerGlyph::alignCenterFill:
        drawAlignCenter(painter, true, color);
        break;
    }
    painter.restore();
}

} // namespace olvo
