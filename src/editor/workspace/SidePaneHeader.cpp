/*
 * Lays out title, detail, a stretch and then the accessory, which the stretch pushes to the far
 * end of the row. The labels themselves hold the texts, so title() and detail() read them back
 * from there.
 */
#include "editor/workspace/SidePaneHeader.h"

#include "editor/workspace/PaneChrome.h"
#include "engine/Theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace olvo {

SidePaneHeader::SidePaneHeader(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 0, 12, 0);
    m_layout->setSpacing(8);

    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(paneMonospacedFont(10, QFont::Bold));
    setTextColor(*m_title, Theme::secondaryText());

    m_detail = new QLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setFont(paneMonospacedFont(10));
    setTextColor(*m_detail, withOpacity(Theme::secondaryText(), 0.7));
    m_detail->hide();

    m_layout->addWidget(m_title, 0, Qt::AlignVCenter);
    m_layout->addWidget(m_detail, 0, Qt::AlignVCenter);
    m_layout->addStretch(1);
}

void SidePaneHeader::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString SidePaneHeader::title() const
{
    return m_title->text();
}

void SidePaneHeader::setDetail(const std::optional<QString>& detail)
{
    m_detail->setText(detail.value_or(QString()));
    m_detail->setVisible(detail.has_value());
}

std::optional<QString> SidePaneHeader::detail() const
{
    // Asks isHidden() rather than !isVisible(), which is also true while the window is not on
    // screen yet and would lose a detail already set.
    if (m_detail->isHidden())
        return std::nullopt;
    return m_detail->text();
}

void SidePaneHeader::setAccessory(QWidget* accessory)
{
    // Passing the current accessory again must stop here, or the code below would delete the
    // widget it is about to keep.
    if (accessory == m_accessory)
        return;
    if (m_accessory) {
        m_layout->removeWidget(m_accessory);
        // deleteLater() waits for the event loop; hiding keeps the old widget from showing beside
        // its replacement until then.
        m_accessory->hide();
        m_accessory->deleteLater();
    }
    m_accessory = accessory;
    if (m_accessory)
        m_layout->addWidget(m_accessory, 0, Qt::AlignVCenter);
}

} // namespace olvo
