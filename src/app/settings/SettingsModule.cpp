#include "app/settings/SettingsModule.h"

#include "app/settings/SettingsLook.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace olvo {

SettingsModule::SettingsModule(const QString& title, const QString& symbol, std::optional<QString> footnote,
                               QWidget* parent)
    : RoundedPanel({Theme::surface(), 10, settings::withAlpha(Qt::white, 0.06), 1}, parent)
    , m_title(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(12, 12, 12, 12);
    m_layout->setSpacing(10);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(settings::makeSymbolLabel(symbol, 11, Theme::accent(), this), 0, Qt::AlignVCenter);
    QFont headingFont = settings::monoFont(9, QFont::Bold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    heading->addWidget(settings::makeLabel(title.toUpper(), headingFont, Theme::secondaryText(), this), 0,
                       Qt::AlignVCenter);
    heading->addStretch(1);
    m_layout->addLayout(heading);

    m_footnote = settings::makeLabel(QString(), studioFont(10.5), Theme::secondaryText(), this);
    m_footnote->setWordWrap(true);
    m_layout->addWidget(m_footnote);
    m_layout->addStretch(1);
    setFootnote(std::move(footnote));
}

void SettingsModule::setContent(QWidget* content)
{
    if (m_content) {
        m_layout->removeWidget(m_content);
        delete m_content;
    }
    m_content = content;
    m_content->setParent(this);
    m_layout->insertWidget(1, m_content);
}

std::optional<QString> SettingsModule::footnote() const
{
    if (m_footnote->isHidden())
        return std::nullopt;
    return m_footnote->text();
}

void SettingsModule::setFootnote(std::optional<QString> footnote)
{
    m_footnote->setText(footnote.value_or(QString()));
    m_footnote->setVisible(footnote.has_value());
}

} // namespace olvo
