/*
 * Draws one symbol as a small flat button whose colour follows two flags set once at construction.
 * A click changes neither flag, so the owner shows a new state by making a new switch.
 */
#include "live/docks/SourceSwitch.h"

#include "engine/Theme.h"
#include "live/docks/DockLook.h"

#include <QPainter>

namespace olvo {

SourceSwitch::SourceSwitch(const QString& symbol, bool isOn, bool isEmphasised, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_on(isOn)
    , m_emphasised(isEmphasised)
{
    setFixedSize(18, 18);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

QColor SourceSwitch::symbolColour() const
{
    // Off fades less when emphasised, 0.6 against 0.4.
    if (m_emphasised)
        return m_on ? Theme::accent() : dockFaded(Theme::secondaryText(), 0.6);
    return m_on ? Theme::secondaryText() : dockFaded(Theme::secondaryText(), 0.4);
}

void SourceSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintDockSymbol(painter, QRectF(rect()), m_symbol, 10, symbolColour());
}

} // namespace olvo
