#include "app/settings/RoundedPanel.h"

#include <QPainter>
#include <QPainterPath>

namespace olvo {

RoundedPanel::RoundedPanel(const Look& look, QWidget* parent)
    : QWidget(parent)
    , m_look(look)
{
}

void RoundedPanel::setLook(const Look& look)
{
    m_look = look;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintRoundedLook(painter, QRectF(rect()), m_look);
}

void paintRoundedLook(QPainter& painter, const QRectF& rect, const RoundedPanel::Look& look)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath fill;
    fill.addRoundedRect(rect, look.radius, look.radius);
    painter.fillPath(fill, look.fill);
    if (look.borderWidth > 0 && look.border.alpha() > 0) {
        const qreal half = look.borderWidth / 2;
        const QRectF inner = rect.adjusted(half, half, -half, -half);
        QPainterPath edge;
        edge.addRoundedRect(inner, std::max<qreal>(0, look.radius - half), std::max<qreal>(0, look.radius - half));
        painter.setPen(QPen(look.border, look.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(edge);
    }
    painter.restore();
}

} // namespace olvo
