#include "editor/workspace/EmptyHint.h"

#include "editor/workspace/PaneChrome.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace olvo {

EmptyHint::EmptyHint(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(7);

    m_symbolLabel = new QLabel(this);
    m_symbolLabel->setAlignment(Qt::AlignCenter);
    m_symbolLabel->setPixmap(symbolPixmap(symbol, 26, Theme::secondaryText(), devicePixelRatioF()));

    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(studioFont(12, QFont::DemiBold));
    setTextColor(*m_title, Theme::white());

    m_detail = new QLabel(detail, this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setAlignment(Qt::AlignCenter);
    m_detail->setWordWrap(true);
    m_detail->setFont(studioFont(11));
    setTextColor(*m_detail, Theme::secondaryText());

    layout->addStretch(1);
    layout->addWidget(m_symbolLabel);
    layout->addWidget(m_title);
    layout->addWidget(m_detail);
    layout->addStretch(1);
}

QString EmptyHint::title() const
{
    return m_title->text();
}

QString EmptyHint::detail() const
{
    return m_detail->text();
}

} // namespace olvo
