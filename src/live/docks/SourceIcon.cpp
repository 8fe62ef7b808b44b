/*
 * Small fixed-size widgets that show icon tiles, and the painting of a source's icon. The widgets
 * hold the values they are drawn from and leave the drawing to shared paint functions; changing a
 * value calls update(), and Qt repaints later. sourceKindLook gives the symbol and tint of a kind,
 * except for plain colour sources, which paintSourceIcon draws as a filled swatch without asking
 * for a look.
 */
#include "live/docks/SourceIcon.h"

#include "engine/Theme.h"
#include "live/docks/DockLook.h"
#include "live/docks/PlatformIcon.h"
#include "streaming/scenes/LiveColor.h"

#include <QPainter>
#include <QPainterPath>

namespace olvo {

IconTile::IconTile(const QColor& tint, int size, QWidget* parent)
    : QWidget(parent)
    , m_tint(tint)
{
    setFixedSize(size, size);
}

void IconTile::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void IconTile::setSymbol(const QString& symbol, qreal points)
{
    m_symbol = symbol;
    m_points = points;
    update();
}

// Takes a non-null widget, which the tile then owns as its parent. setParent() hides a widget, so
// show() has to follow. Centring uses whole numbers: an 11-point glyph in a 24-point tile sits at
// 6.
void IconTile::setGlyph(QWidget* glyph)
{
    m_glyph = glyph;
    m_glyph->setParent(this);
    m_glyph->move((width() - m_glyph->width()) / 2, (height() - m_glyph->height()) / 2);
    m_glyph->show();
}

void IconTile::resizeEvent(QResizeEvent*)
{
    if (m_glyph)
        m_glyph->move((width() - m_glyph->width()) / 2, (height() - m_glyph->height()) / 2);
}

void IconTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintIconTile(painter, QRectF(rect()), m_tint, m_active, [&](QPainter& p, const QColor& colour) {
        // Without a symbol only the square is painted, which leaves the middle free for a glyph
        // widget set with setGlyph().
        if (!m_symbol.isEmpty())
            paintDockSymbol(p, QRectF(rect()), m_symbol, m_points, colour);
    });
}

PlatformTile::PlatformTile(StreamDestination::Platform platform, int size, bool isActive, QWidget* parent)
    : QWidget(parent)
    , m_platform(platform)
    , m_active(isActive)
{
    setFixedSize(size, size);
}

void PlatformTile::setActive(bool active)
{
    // An unchanged state returns early and saves a repaint.
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void PlatformTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintPlatformIcon(painter, QRectF(rect()), m_platform, m_active);
}

SourceKindLook sourceKindLook(LiveSource::Kind kind)
{
    using K = LiveSource::Kind;
    switch (kind) {
    case K::camera: return {QStringLiteral("camera.fill"), Theme::accent()};
    case K::display: return {QStringLiteral("display"), Theme::blue()};
    case K::window: return {QStringLiteral("macwindow"), QColor::fromRgbF(0.62f, 0.48f, 1.0f)};
    case K::image: return {QStringLiteral("photo"), Theme::green()};
    case K::text: return {QStringLiteral("textformat"), Theme::amber()};
    case K::chat: return {QStringLiteral("bubble.left.and.bubble.right.fill"), Theme::blue()};
    case K::faceEffects: return {QStringLiteral("face.smiling"), Theme::yellow()};
    case K::color: break;
    }
    // Reached for a colour source, which has no symbol or tint; callers that may meet one must
    // handle it before using the look.
    return {};
}

void paintSourceIcon(QPainter& painter, const QRectF& rect, const LiveSource& source)
{
    const double size = std::min(rect.width(), rect.height());
    const QRectF square(rect.center() - QPointF(size / 2, size / 2), QSizeF(size, size));
    // A colour source shows its own colour and returns here, so its swatch looks the same whether
    // the source is visible or hidden.
    if (source.kind == LiveSource::Kind::color) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const double radius = 0.28 * size;
        QPainterPath swatch;
        swatch.addRoundedRect(square, radius, radius);
        painter.fillPath(swatch, liveColorFromHex(source.colorHex));
        painter.setPen(QPen(dockFaded(Qt::white, 0.25), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(square.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        painter.restore();
        return;
    }
    const SourceKindLook look = sourceKindLook(source.kind);
    // Visible in either layout is enough to light the tile. An unset vertical flag counts as
    // hidden, so a source with isVisible false and no vertical value is dimmed, while one with a
    // vertical value of true is lit.
    const bool active = source.isVisible || source.verticalVisible.value_or(false);
    paintIconTile(painter, square, look.tint, active, [&](QPainter& p, const QColor& colour) {
        // The symbol scales with the tile: 24 points give a symbol of 11.52.
        paintDockSymbol(p, square, look.symbol, size * 0.48, colour);
    });
}

SourceIcon::SourceIcon(const LiveSource& source, int size, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
{
    setFixedSize(size, size);
}

void SourceIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintSourceIcon(painter, QRectF(rect()), m_source);
}

} // namespace olvo
