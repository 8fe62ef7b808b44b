#include "editor/workspace/KeyframeToggle.h"

#include "engine/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace olvo {

KeyframeToggle::KeyframeToggle(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(26, 22);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setOnKeyframe(false);
}

void KeyframeToggle::setOnKeyframe(bool onKeyframe)
{
    m_onKeyframe = onKeyframe;
    setToolTip(onKeyframe ? QStringLiteral("Remove keyframe here (Alt+K)") : QStringLiteral("Add keyframe here (Alt+K)"));
    update();
}

void KeyframeToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::raised());
    painter.drawRoundedRect(QRectF(rect()), 5, 5);

    // A diamond of about a 12 px glyph, centred.
    const QPointF centre = QRectF(rect()).center();
    const qreal half = 5;
    QPainterPath diamond;
    diamond.moveTo(centre.x(), centre.y() - half);
    diamond.lineTo(centre.x() + half, centre.y());
    diamond.lineTo(centre.x(), centre.y() + half);
    diamond.lineTo(centre.x() - half, centre.y());
    diamond.closeSubpath();
    if (m_onKeyframe) {
        painter.setBrush(Theme::accent());
        painter.drawPath(diamond);
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::white(), 1.6));
        painter.drawPath(diamond);
    }
}

} // namespace olvo
