/*
 * Builds a wrapping row of chips or tiles and keeps it in step with the owner's choices. Choices
 * and buttons share their indices, and that index is what a click hands to the callback.
 * setChoices refreshes the buttons in place when the count is unchanged and otherwise has rebuild
 * replace them, while setSelected touches only the marks. The buttons are stored as
 * QAbstractButton and cast back to ChoiceButton, which holds because rebuild alone fills the list.
 */
#include "editor/panels/PanelChoiceRow.h"

#include "editor/panels/PanelFlow.h"
#include "engine/Theme.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace olvo {

namespace {

// What chips and tiles share: the choice they show and whether they are drawn as selected. The
// selected mark is a dynamic property apart from Qt's checked state, so a click leaves it alone
// until the row sets it.
class ChoiceButton : public QAbstractButton {
public:
    ChoiceButton(const PanelChoice& choice, QWidget* parent)
        : QAbstractButton(parent)
        , m_choice(choice)
    {
        setText(choice.label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

    void setChoice(const PanelChoice& choice)
    {
        m_choice = choice;
        setText(choice.label);
        // A new label or symbol can change the size hint, so the layout has to hear of it as well
        // as the painter.
        updateGeometry();
        update();
    }

    void setShownSelected(bool selected)
    {
        setProperty("shownSelected", selected);
        update();
    }
    // A property that was never set reads as false, so a new button starts unselected.
    bool isShownSelected() const { return property("shownSelected").toBool(); }

protected:
    PanelChoice m_choice;
};

class ChipButton : public ChoiceButton {
public:
    using ChoiceButton::ChoiceButton;

    // 9 px of padding on each side of the label, plus an 11 px symbol and a 5 px gap when one is
    // named: a 40 px label makes a chip of 58 px, or 74 px with a symbol.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(studioFont(11, QFont::DemiBold));
        int width = metrics.horizontalAdvance(m_choice.label);
        if (!m_choice.systemImage.isEmpty())
            width += 11 + 5;
        return {width + 18, 24};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isShownSelected();
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? Theme::accent() : Theme::raised());
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
        const QColor content = selected ? Theme::white() : Theme::secondaryText();
        int x = 9;
        if (!m_choice.systemImage.isEmpty()) {
            painter.drawPixmap(x, (height() - 11) / 2, symbolPixmap(m_choice.systemImage, 11, content, devicePixelRatioF()));
            x += 11 + 5;
        }
        painter.setFont(studioFont(11, QFont::DemiBold));
        painter.setPen(content);
        painter.drawText(QRect(x, 0, width() - x - 9, height()), Qt::AlignLeft | Qt::AlignVCenter, m_choice.label);
    }
};

class TileButton : public ChoiceButton {
public:
    static constexpr int kIcon = 38;

    using ChoiceButton::ChoiceButton;

    // 46 by 53 px: the 38 px square, a 3 px gap and 12 px for the label.
    QSize sizeHint() const override { return {kIcon + 8, kIcon + 3 + 12}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool selected = isShownSelected();
        const QRectF square((width() - kIcon) / 2.0, 0, kIcon, kIcon);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::raised());
        painter.drawRoundedRect(square, 6, 6);
        if (selected) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Theme::accent(), 1.5));
            // A pen straddles its path, so moving the path in by half of 1.5 px keeps the border
            // inside the square. The radius shrinks by the same 0.75 px to keep the curves
            // parallel.
            painter.drawRoundedRect(square.adjusted(0.75, 0.75, -0.75, -0.75), 5.25, 5.25);
        }
        const QPixmap glyph = symbolPixmap(m_choice.systemImage, 15, Theme::white(), devicePixelRatioF());
        painter.drawPixmap(QPointF(square.center().x() - 7.5, square.center().y() - 7.5), glyph);
        const QFont font = studioFont(9, QFont::Medium);
        painter.setFont(font);
        painter.setPen(selected ? Theme::accent() : Theme::secondaryText());
        const QRect label(0, kIcon + 3, width(), height() - kIcon - 3);
        painter.drawText(label, Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetrics(font).elidedText(m_choice.label, Qt::ElideRight, width()));
    }
};

} // namespace

PanelChoiceRow::PanelChoiceRow(Kind kind, const QList<PanelChoice>& choices, std::optional<int> selected,
                               std::function<void(int)> onSelect, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_selected(selected)
    , m_onSelect(std::move(onSelect))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 0, 10, 0);
    outer->setSpacing(0);
    m_flow = new PanelFlow(kind == Kind::chip ? 5 : 6);
    outer->addLayout(m_flow);
    // There are no buttons yet, so this call goes through rebuild, which reads m_kind, m_selected
    // and m_flow; all of them must be set before it.
    setChoices(choices);
}

// The selected index survives a change of choices, so an owner whose items have moved must also
// call setSelected.
void PanelChoiceRow::setChoices(const QList<PanelChoice>& choices)
{
    if (choices.size() == m_choices.size() && !m_buttons.isEmpty()) {
        // Same number of choices: the buttons stay and show the new ones.
        m_choices = choices;
        for (qsizetype i = 0; i < m_buttons.size(); ++i)
            static_cast<ChoiceButton*>(m_buttons[i])->setChoice(choices[i]);
        // The new labels may differ in width, so the flow has to measure and wrap the buttons
        // again.
        m_flow->invalidate();
        return;
    }
    m_choices = choices;
    rebuild();
}

void PanelChoiceRow::rebuild()
{
    // A button may be the one whose click is being handled: it leaves once
    // control is back in the event loop.
    for (QAbstractButton* button : std::as_const(m_buttons)) {
        // Leaving the flow and hiding at once keeps an old button from taking up space or showing
        // beside the new ones until it is deleted.
        m_flow->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
    for (qsizetype i = 0; i < m_choices.size(); ++i) {
        ChoiceButton* button = m_kind == Kind::chip ? static_cast<ChoiceButton*>(new ChipButton(m_choices[i], this))
                                                    : new TileButton(m_choices[i], this);
        // An empty selection equals no index, and neither does one past the end, so in both cases
        // no button is marked.
        button->setShownSelected(m_selected == int(i));
        // The index is captured by value, while m_onSelect is read at the click, so a callback
        // replaced through setOnSelect also serves the buttons already built.
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            if (m_onSelect)
                m_onSelect(int(i));
        });
        m_flow->addWidget(button);
        m_buttons.append(button);
    }
    updateGeometry();
}

// Does not call m_onSelect, so the owner can use it inside the callback without starting a loop.
void PanelChoiceRow::setSelected(std::optional<int> index)
{
    m_selected = index;
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        static_cast<ChoiceButton*>(m_buttons[i])->setShownSelected(index == int(i));
}

PanelChipRow::PanelChipRow(const QList<PanelChoice>& choices, std::optional<int> selected,
                           std::function<void(int)> onSelect, QWidget* parent)
    : PanelChoiceRow(Kind::chip, choices, selected, std::move(onSelect), parent)
{
}

PanelTileRow::PanelTileRow(const QList<PanelChoice>& choices, std::optional<int> selected,
                           std::function<void(int)> onSelect, QWidget* parent)
    : PanelChoiceRow(Kind::tile, choices, selected, std::move(onSelect), parent)
{
}

} // namespace olvo
