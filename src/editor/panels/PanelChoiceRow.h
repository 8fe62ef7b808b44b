#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace olvo {

class PanelFlow;

// One choice of a chip or tile row: its text and, optionally, its symbol.
struct PanelChoice {
    QString label;
    QString systemImage;

    friend bool operator==(const PanelChoice&, const PanelChoice&) = default;
};

// A wrapping row of selectable buttons, one per choice, padded 10 px left
// and right. The row never selects by itself: a click reports the choice's
// index to `onSelect`, and the owner shows its new state with
// `setSelected`. The owner keeps the list of items behind the indices.
class PanelChoiceRow : public QWidget {
    Q_OBJECT

public:
    void setChoices(const QList<PanelChoice>& choices);
    void setSelected(std::optional<int> index);
    void setOnSelect(std::function<void(int)> onSelect) { m_onSelect = std::move(onSelect); }

    const QList<PanelChoice>& choices() const { return m_choices; }
    std::optional<int> selected() const { return m_selected; }
    QList<QAbstractButton*> buttons() const { return m_buttons; }

protected:
    enum class Kind { chip, tile };
    PanelChoiceRow(Kind kind, const QList<PanelChoice>& choices, std::optional<int> selected,
                   std::function<void(int)> onSelect, QWidget* parent);

private:
    void rebuild();

    Kind m_kind;
    QList<PanelChoice> m_choices;
    std::optional<int> m_selected;
    std::function<void(int)> m_onSelect;
    PanelFlow* m_flow = nullptr;
    QList<QAbstractButton*> m_buttons;
};

// Chips: 24 px tall rounded buttons, 5 px apart, with a symbol when the
// choice names one; accent with white text when selected, raised with
// secondary text otherwise.
class PanelChipRow : public PanelChoiceRow {
    Q_OBJECT

public:
    PanelChipRow(const QList<PanelChoice>& choices, std::optional<int> selected, std::function<void(int)> onSelect,
                 QWidget* parent = nullptr);
};

// Tiles: 46 px wide, a symbol in a 38 px raised square over a small label,
// 6 px apart; the selected tile's square has an accent border and its label
// the accent colour.
class PanelTileRow : public PanelChoiceRow {
    Q_OBJECT

public:
    PanelTileRow(const QList<PanelChoice>& choices, std::optional<int> selected, std::function<void(int)> onSelect,
                 QWidget* parent = nullptr);
};

} // namespace olvo
