#include "ui/PanelPrompt.h"

#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QLabel>
#include <QVBoxLayout>

namespace olvo {

PanelPrompt::PanelPrompt(const QString& message, const QString& systemImage, QWidget* parent)
    : QWidget(parent)
    , m_systemImage(systemImage)
{
    setMinimumHeight(64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(10);
    layout->addStretch(1);
    if (hasSymbol(systemImage)) {
        auto* symbol = new QLabel(this);
        symbol->setAlignment(Qt::AlignCenter);
        symbol->setPixmap(symbolPixmap(systemImage, 22, Theme::secondaryText(), devicePixelRatioF()));
        layout->addWidget(symbol);
    }
    m_message = makeTextLabel(message, studioFont(11), Theme::secondaryText(), this);
    m_message->setObjectName(QStringLiteral("toolPanelPrompt"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    layout->addStretch(1);
}

QString PanelPrompt::message() const
{
    return m_message->text();
}

} // namespace olvo
