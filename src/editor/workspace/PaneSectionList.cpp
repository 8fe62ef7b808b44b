#include "editor/workspace/PaneSectionList.h"

#include "editor/workspace/PaneChrome.h"
#include "editor/workspace/ToolPanelSlot.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace olvo {

namespace {

// The rounded card a section's panel sits on: raised, at 60 %.
class SectionCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(Theme::raised(), 0.6));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

} // namespace

PaneSectionList::PaneSectionList(EditorStore& store, const QList<PaneSection>& sections, const Options& options,
                                 QWidget* parent)
    : QScrollArea(parent)
    , m_sections(sections)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(14);

    if (options.leadingText) {
        auto* help = new QLabel(*options.leadingText, column);
        help->setObjectName(QStringLiteral("paneHelpText"));
        help->setTextFormat(Qt::PlainText);
        help->setWordWrap(true);
        help->setFont(studioFont(11));
        help->setContentsMargins(4, 0, 4, 0);
        setTextColor(*help, Theme::secondaryText());
        layout->addWidget(help);
    }

    for (qsizetype i = 0; i < sections.size(); ++i) {
        const PaneSection& section = sections[i];
        auto* block = new QWidget(column);
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(6);

        const QString shown = options.upperCaseTitles ? section.title.toUpper() : section.title;
        m_titles.append(shown);
        auto* title = new QLabel(shown, block);
        title->setTextFormat(Qt::PlainText);
        title->setFont(paneMonospacedFont(9, QFont::Bold));
        title->setContentsMargins(4, 0, 4, 0);
        setTextColor(*title, withOpacity(Theme::secondaryText(), 0.8));
        blockLayout->addWidget(title);

        const int padding = i < options.panelPadding.size() ? options.panelPadding[i] : 4;
        auto* card = new SectionCard(block);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(0, padding, 0, padding);
        auto* slot = new ToolPanelSlot(store, section.tool, card);
        cardLayout->addWidget(slot);
        m_slots.append(slot);
        blockLayout->addWidget(card);

        layout->addWidget(block);
    }
    layout->addStretch(1);
    setWidget(column);
}

QStringList PaneSectionList::shownTitles() const
{
    return m_titles;
}

} // namespace olvo
