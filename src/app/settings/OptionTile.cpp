#include "app/settings/OptionTile.h"

#include "app/settings/RoundedPanel.h"
#include "app/settings/SettingsLook.h"
#include "engine/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace olvo {

namespace {

void passClicksThrough(QWidget* widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace

OptionTile::OptionTile(QWidget* parent)
    : QAbstractButton(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 10, 0, 10);
    m_layout->setSpacing(0);
}

void OptionTile::setLabel(QWidget* label)
{
    if (m_label) {
        m_layout->removeWidget(m_label);
        delete m_label;
    }
    m_label = label;
    m_label->setParent(this);
    passClicksThrough(m_label);
    m_layout->addWidget(m_label, 0, Qt::AlignHCenter);
    updateGeometry();
}

void OptionTile::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize OptionTile::sizeHint() const
{
    return m_layout->sizeHint();
}

QSize OptionTile::minimumSizeHint() const
{
    return m_layout->minimumSize();
}

void OptionTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    RoundedPanel::Look look;
    look.radius = 8;
    if (m_selected) {
        look.fill = settings::withAlpha(Theme::accent(), 0.14);
        look.border = Theme::accent();
        look.borderWidth = 1.5;
    } else {
        look.fill = settings::withAlpha(Theme::raised(), 0.5);
        look.border = settings::withAlpha(Qt::white, 0.05);
        look.borderWidth = 1;
    }
    paintRoundedLook(painter, QRectF(rect()), look);
}

} // namespace olvo
