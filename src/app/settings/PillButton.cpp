#include "app/settings/PillButton.h"

#include "app/settings/RoundedPanel.h"
#include "app/settings/SettingsLook.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QPainter>

namespace olvo {

PillButton::PillButton(const QString& title, Kind kind, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    setText(title);
    setFont(studioFont(11, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
}

QSize PillButton::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(text()) + 20, 24};
}

void PillButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!isEnabled())
        painter.setOpacity(0.4);
    QColor fill = m_kind == Kind::primary ? Theme::accent() : Theme::raised();
    if (isDown())
        fill = fill.darker(120);
    else if (underMouse() && isEnabled())
        fill = fill.lighter(112);
    paintRoundedLook(painter, QRectF(rect()), {fill, 5});
    painter.setPen(Theme::white());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace olvo
