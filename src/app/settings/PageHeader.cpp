#include "app/settings/PageHeader.h"

#include "app/settings/SettingsLook.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace olvo {

PageHeader::PageHeader(const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_title = settings::makeLabel(title, studioFont(20, QFont::Bold), Theme::white(), this);
    m_detail = settings::makeLabel(detail, studioFont(12), Theme::secondaryText(), this);
    m_detail->setWordWrap(true);
    layout->addWidget(m_title);
    layout->addWidget(m_detail);
}

QString PageHeader::title() const
{
    return m_title->text();
}

QString PageHeader::detail() const
{
    return m_detail->text();
}

} // namespace olvo
