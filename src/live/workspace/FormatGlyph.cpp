/*
 * Draws each glyph as a pen outline on a transparent square, with all coordinates as fractions of
 * the requested size so the shape scales with it.
 */
#include "live/workspace/FormatGlyph.h"

#include <QPainter>

namespace olvo {

QPixmap formatGlyphPixmap(FormatGlyph glyph, int size, const QColor& colour, qreal devicePixelRatio)
{
    // The pixmap is allocated in device pixels but painted in logical ones: size 20 at ratio 2
    // gives 40 by 40 pixels, still addressed as 0 to 20.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The stroke is 2 wide at size 24 and never thinner than 1.
    const double line = std::max(1.0, size / 12.0);
    painter.setPen(QPen(colour, line));
    painter.setBrush(Qt::NoBrush);
    const double s = size;
    const double radius = s * 0.1;
    switch (glyph) {
    case FormatGlyph::horizontal:
        painter.drawRoundedRect(QRectF(s * 0.06, s * 0.22, s * 0.88, s * 0.56), radius, radius);
        break;
    case FormatGlyph::vertical:
        painter.drawRoundedRect(QRectF(s * 0.22, s * 0.06, s * 0.56, s * 0.88), radius, radius);
        break;
    case FormatGlyph::both:
        painter.drawRoundedRect(QRectF(s * 0.06, s * 0.2, s * 0.88, s * 0.6), radius, radius);
        painter.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.8));
        break;
    }
    return pixmap;
}

} // namespace olvo
