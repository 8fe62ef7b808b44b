#include "app/window/OlvoMark.h"

#include "engine/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace olvo {

OlvoMark::OlvoMark(qreal side, qreal offset, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
    , m_offset(offset)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize OlvoMark::sizeHint() const
{
    const int edge = int(std::ceil(m_side + 2 * m_offset));
    return {edge, edge};
}

void OlvoMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    auto square = [&](qreal dx, qreal dy, qreal opacity) {
        QPainterPath path;
        path.addRoundedRect(QRectF(centre.x() - m_side / 2 + dx, centre.y() - m_side / 2 + dy, m_side, m_side), 2.5,
                            2.5);
        painter.setOpacity(opacity);
        painter.fillPath(path, Theme::accent());
    };
    square(m_offset, -m_offset, 0.55); // behind: right and up
    square(-m_offset, m_offset, 1.0);  // in front: left and down
}

} // namespace olvo
