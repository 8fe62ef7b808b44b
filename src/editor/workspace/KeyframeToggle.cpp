#include "editor/workspace/KeyframeToggle.h"

#include "engine/Theme.h"

#include <QPainter>

namespace olvo {

QPainterPath keyframeDiamond(QPointF centre, qreal half)
{
    QPainterPath path;
    path.moveTo(centre.x(), centre.y() - half);
    path.lineTo(centre.x() + half, centre.y());
    path.lineTo(centre.x(), centre.y() + half);
    path.lineTo(centre.x() - half, centre.y());
    path.closeSubpath();
    return path;
}

KeyframeToggle::KeyframeToggle(QWidget* parent)
    : KeyframeToggle(Look::header, parent)
{
}

KeyframeToggle::KeyframeToggle(Look look, QWidget* parent)
    : QAbstractButton(parent)
    , m_look(look)
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    describe();
}

QSize KeyframeToggle::sizeHint() const
{
    return m_look == Look::header ? QSize(26, 22) : QSize(20, 20);
}

void KeyframeToggle::setOnKeyframe(bool onKeyframe)
{
    if (m_onKeyframe == onKeyframe && !toolTip().isEmpty())
        return;
    m_onKeyframe = onKeyframe;
    describe();
    update();
}

void KeyframeToggle::setAnimated(bool animated)
{
    if (m_animated == animated)
        return;
    m_animated = animated;
    update();
}

void KeyframeToggle::describe()
{
    if (m_look == Look::header) {
        setToolTip(m_onKeyframe ? QStringLiteral("Remove keyframe here (Alt+K)")
                                : QStringLiteral("Add keyframe here (Alt+K)"));
        return;
    }
    const QString name = m_onKeyframe ? QStringLiteral("Remove keyframe") : QStringLiteral("Add keyframe");
    setToolTip(name);
    setAccessibleName(name);
}

void KeyframeToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (m_look == Look::header) {
        painter.setBrush(Theme::raised());
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
    }

    // A diamond of about an 11–12 px glyph, centred.
    const QPainterPath diamond = keyframeDiamond(QRectF(rect()).center(), m_look == Look::header ? 5 : 4.5);

    QColor colour;
    if (m_look == Look::header)
        colour = m_onKeyframe ? Theme::accent() : Theme::white();
    else
        colour = m_animated ? Theme::accent() : Theme::secondaryText();
    if (m_onKeyframe) {
        painter.setBrush(colour);
        painter.drawPath(diamond);
    } else {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(colour, 1.6));
        painter.drawPath(diamond);
    }
}

} // namespace olvo
