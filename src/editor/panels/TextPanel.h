#pragma once

#include "document/Enumeration.h"
#include "document/TextOverlay.h"
#include "editor/panels/ToolPanelBase.h"

#include <QStringList>
#include <QUuid>

#include <functional>

class QPlainTextEdit;

namespace olvo {

class PanelActionButton;
class PanelChipRow;
class PanelColorRow;
class PanelSwitchRow;
class PanelTileRow;
class TextStyleTab;

// The panel of the text tool. Without a selected text it offers to add one
// at the playhead; with one it shows whether edits reach every text of its
// kind, whether it sticks to its clip, and three tabs: "Text" (the words,
// their colour, deleting), "Style" (TextStyleTab) and "Animate" (entrance and
// exit presets). Captions are texts too: an edit that reaches all reaches
// every caption when a caption is selected, every plain text otherwise.
class TextPanel : public ToolPanelBase {
    Q_OBJECT

public:
    enum class Tab { keyboard, style, animate };

    explicit TextPanel(EditorStore& store, QWidget* parent = nullptr);

    // The twelve colours of the colour rows, in order.
    static const QStringList& colors();

    // Adds a text at the playhead, selects it and gives its field the focus.
    void addText();
    // A change of the words of the text with the id: a live edit (the first
    // of an editing session takes one undo checkpoint).
    void setText(const QString& text, const QUuid& textID);
    // One undo step that applies `setter` to the text with the id and, while
    // apply-to-all is on, to every text of its kind.
    void commitTextEdit(const QUuid& textID, const std::function<void(TextOverlay&)>& setter);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);

    // Whether the field of the "Text" tab asked for the keyboard focus.
    bool isFocused() const { return m_isFocused; }

    PanelActionButton* addButton() const { return m_add; }
    PanelPrompt* emptyPrompt() const { return m_emptyPrompt; }
    QWidget* editor() const { return m_editor; }
    PanelSwitchRow* applyToAllSwitch() const { return m_applyToAll; }
    PanelSwitchRow* stickSwitch() const { return m_stick; }
    PanelChipRow* tabs() const { return m_tabs; }
    QPlainTextEdit* field() const { return m_field; }
    PanelColorRow* colorRow() const { return m_colors; }
    PanelActionButton* deleteButton() const { return m_delete; }
    TextStyleTab* styleTab() const { return m_style; }
    PanelTileRow* entranceTiles() const { return m_entrances; }
    PanelTileRow* exitTiles() const { return m_exits; }

protected:
    bool hasSubject() const override { return true; }
    void refreshContent() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildTextTab();
    QWidget* buildAnimateTab();
    void showTab();
    void endTypingSession();

    Tab m_tab = Tab::keyboard;
    bool m_isFocused = false;
    // The text whose words are being typed since the session's checkpoint.
    std::optional<QUuid> m_typingText;
    qint64 m_typingRevision = -1;
    std::optional<QUuid> m_shownText;

    QWidget* m_empty = nullptr;
    PanelPrompt* m_emptyPrompt = nullptr;
    PanelActionButton* m_add = nullptr;
    QWidget* m_editor = nullptr;
    PanelSwitchRow* m_applyToAll = nullptr;
    PanelSwitchRow* m_stick = nullptr;
    PanelChipRow* m_tabs = nullptr;
    QWidget* m_textTab = nullptr;
    QPlainTextEdit* m_field = nullptr;
    PanelColorRow* m_colors = nullptr;
    PanelActionButton* m_delete = nullptr;
    TextStyleTab* m_style = nullptr;
    QWidget* m_animateTab = nullptr;
    PanelTileRow* m_entrances = nullptr;
    PanelTileRow* m_exits = nullptr;
};

template <>
struct EnumCases<TextPanel::Tab> {
    static constexpr std::array<std::pair<TextPanel::Tab, std::string_view>, 3> cases{{
        {TextPanel::Tab::keyboard, "Text"},
        {TextPanel::Tab::style, "Style"},
        {TextPanel::Tab::animate, "Animate"},
    }};
};

} // namespace olvo
