/*
 * Paints the docks' square icon buttons from a symbol name and a look, and opens the add menu
 * below the accent one. The setters store the new value and ask for a repaint; the colours are
 * settled while painting. A click on the menu button runs the stored builder on a new menu, which
 * frees itself when it closes.
 */
#include "live/docks/DockButton.h"

#include "engine/Theme.h"
#include "live/docks/DockLook.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace olvo {

DockButton::DockButton(const QString& symbol, const QString& help, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setToolTip(help);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(m_look.size);
}

void DockButton::setSymbol(const QString& symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void DockButton::setLook(const Look& look)
{
    m_look = look;
    // The size is fixed on the widget itself, so a new look has to set it again.
    setFixedSize(m_look.size);
    update();
}

QColor DockButton::symbolColour() const
{
    // Being disabled wins over a symbol colour set in the look.
    if (!isEnabled())
        return dockFaded(Theme::secondaryText(), 0.4);
    return m_look.symbolColour.isValid() ? m_look.symbolColour : Theme::white();
}

void DockButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_look.fill.isValid() ? m_look.fill : Theme::raised();
    if (isEnabled() && isDown())
        fill = fill.darker(125);
    QPainterPath square;
    square.addRoundedRect(QRectF(rect()), m_look.radius, m_look.radius);
    painter.fillPath(square, fill);
    paintDockSymbol(painter, QRectF(rect()), m_symbol, m_look.symbolPoints, symbolColour());
}

DockMenuButton::DockMenuButton(const QString& help, Builder build, QWidget* parent)
    : DockButton(QStringLiteral("plus"), help, parent)
    , m_build(std::move(build))
{
    Look look;
    look.fill = Theme::accent();
    setLook(look);
    connect(this, &QAbstractButton::clicked, this, &DockMenuButton::openMenu);
}

std::unique_ptr<QMenu> DockMenuButton::makeMenu()
{
    auto menu = std::make_unique<QMenu>();
    if (m_build)
        m_build(*menu);
    return menu;
}

void DockMenuButton::openMenu()
{
    // popup() returns at once, so the menu must outlive this call: ownership passes from the smart
    // pointer to the close attribute set next.
    QMenu* menu = makeMenu().release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height() + 2)));
}

void DockMenuButton::showEvent(QShowEvent* event)
{
    DockButton::showEvent(event);
    emit shown();
}

} // namespace olvo
