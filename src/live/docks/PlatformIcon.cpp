/*
 * Paints the tinted tiles that mark streaming platforms, from fixed colours and SVG path data.
 * paintPlatformIcon looks up the tint and logo for a platform and hands paintIconTile a callback;
 * that function draws the square and its edge first, then calls back with the colour the glyph
 * should have. The callback runs before paintIconTile returns, so it can capture locals by
 * reference.
 */
#include "live/docks/PlatformIcon.h"

#include "engine/Theme.h"
#include "live/docks/SvgPath.h"
#include "ui/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace olvo {

namespace {

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

} // namespace

void paintIconTile(QPainter& painter, const QRectF& rect, const QColor& tint, bool isActive,
                   const std::function<void(QPainter&, const QColor&)>& drawGlyph)
{
    const double size = std::min(rect.width(), rect.height());
    // The largest centred square is used, so a 40 × 24 rect gives a 24-point tile with corners of
    // 6.72.
    const QRectF square(rect.center() - QPointF(size / 2, size / 2), QSizeF(size, size));
    const double radius = 0.28 * size;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(square, radius, radius);
    painter.fillPath(tile, withOpacity(tint, isActive ? 0.18 : 0.08));
    // A 1-point line inside the edge.
    QPen edge(withOpacity(tint, isActive ? 0.45 : 0.20), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    edge.setMiterLimit(10);
    painter.setPen(edge);
    painter.setBrush(Qt::NoBrush);
    // The half-point inset puts the outer side of the 1-point line on the tile's edge; the radius
    // shrinks by the same half point so both curves share a centre.
    painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    // Called between save() and restore(), so pen or brush changes made by the glyph do not reach
    // the caller's painter.
    drawGlyph(painter, isActive ? tint : withOpacity(tint, 0.5));
    painter.restore();
}

QColor platformTint(StreamDestination::Platform platform)
{
    using P = StreamDestination::Platform;
    switch (platform) {
    case P::twitch: return QColor(145, 70, 255);
    case P::youtube: return QColor(255, 0, 0);
    case P::facebook: return QColor(8, 102, 255);
    case P::kick: return QColor(83, 252, 24);
    case P::custom: break;
    }
    return Theme::secondaryText();
}

QString platformLogoPath(StreamDestination::Platform platform)
{
    using P = StreamDestination::Platform;
    switch (platform) {
    case P::twitch:
        return QStringLiteral("M4 2L2.5 6v14h5v3h3l3-3h4l4.5-4.5V2Z M6 4h14v10l-3 3h-5l-3 3v-3H6Z M11 7h2v6h-2Z "
                              "M16 7h2v6h-2Z");
    case P::youtube:
        return QStringLiteral("M5 4h14a4 4 0 0 1 4 4v8a4 4 0 0 1-4 4H5a4 4 0 0 1-4-4V8a4 4 0 0 1 4-4Z "
                              "M10 8.5v7l6-3.5Z");
    case P::facebook:
        return QStringLiteral("M12 1a11 11 0 1 0 0 22a11 11 0 1 0 0-22Z M13.5 23v-8.5h3l.5-3.5h-3.5V9"
                              "c0-1 .5-1.7 1.8-1.7H17V4.2c-.8-.1-1.7-.2-2.6-.2c-2.6 0-4.4 1.6-4.4 4.5V11H7v3.5h3V23Z");
    case P::kick:
        return QStringLiteral("M3 3h6v6h2V6h2V3h6v6h-2v2h-2v2h2v2h2v6h-6v-3h-2v-3H9v6H3Z");
    case P::custom: break;
    }
    return {};
}

void paintPlatformIcon(QPainter& painter, const QRectF& rect, StreamDestination::Platform platform, bool isActive)
{
    const double size = std::min(rect.width(), rect.height());
    const QString logo = platformLogoPath(platform);
    paintIconTile(painter, rect, platformTint(platform), isActive, [&](QPainter& p, const QColor& color) {
        if (logo.isEmpty()) {
            const double side = 0.46 * size;
            const QRectF box(rect.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
            symbolIcon(QStringLiteral("link"), color).paint(&p, box.toAlignedRect());
            return;
        }
        const double glyph = 0.56 * size;
        const QRectF box(rect.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph));
        QPainterPath path = svgShapePath(logo, 24, box);
        // Odd-even filling turns inner outlines into holes whatever their direction, such as the
        // play triangle inside the YouTube box.
        path.setFillRule(Qt::OddEvenFill);
        p.fillPath(path, color);
    });
}

} // namespace olvo
