#pragma once

#include "streaming/chat/ChatMessage.h"
#include "streaming/chat/ChatWidgetStyle.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;

namespace olvo {

class ChatPreviewHeader;
class ChatWidgetPreview;

// The sheet that sets the look of the chat widget drawn into the stream:
// theme, font, colours, window opacity, what a line shows, alignment, line
// break, disappearing messages and visible lines, shown at once in a
// preview of four sample messages. Every change is written through the
// binding as a whole new style at once (the live controller saves it and
// applies it to the stream). "Save" closes the sheet; "Cancel", Escape and
// closing the window write back the style the sheet opened with, then close
// it.
class ChatWidgetEditorSheet : public QDialog {
    Q_OBJECT

public:
    // The edited style: read at every redraw, written at every change.
    struct Binding {
        std::function<ChatWidgetStyle()> get;
        std::function<void(const ChatWidgetStyle&)> set;
    };

    enum class Tab { theme, font, feature };
    static constexpr std::array<Tab, 3> allTabs {Tab::theme, Tab::font, Tab::feature};
    static QString rawValue(Tab tab);
    static std::optional<Tab> tabFromRawValue(const QString& rawValue);

    explicit ChatWidgetEditorSheet(Binding style, QWidget* parent = nullptr);

    // The four sample messages, made once per process.
    static const QList<ChatMessage>& sampleChatMessages();
    // The nine colour swatches of the colour rows.
    static const QStringList& chatColorSwatches();
    // The opacity as a whole percentage, truncated: 0.999 gives "99%".
    static QString percentText(double opacity);
    // "59s", "1 min ", "1 min 1s", "3 min ".
    static QString lifetimeText(double seconds);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);

    // What tests and screenshots reach.
    ChatWidgetPreview* headerPreview() const { return m_headerPreview; }
    const QList<QAbstractButton*>& tabButtons() const { return m_tabButtons; }
    const QList<QAbstractButton*>& themeCards() const { return m_themeCards; }
    const QList<QAbstractButton*>& fontChips() const { return m_fontChips; }
    const QList<QAbstractButton*>& chatColorButtons() const { return m_chatSwatches; }
    // The automatic swatch first, then the nine.
    const QList<QAbstractButton*>& nicknameColorButtons() const { return m_nicknameSwatches; }
    QSlider* opacitySlider() const { return m_opacity; }
    QLabel* opacityText() const { return m_opacityText; }
    QCheckBox* badgeToggle() const { return m_badge; }
    QCheckBox* nicknameToggle() const { return m_nickname; }
    QComboBox* alignmentMenu() const { return m_alignment; }
    QCheckBox* lineBreakToggle() const { return m_lineBreak; }
    QCheckBox* disappearToggle() const { return m_disappear; }
    QWidget* lifetimeBlock() const { return m_lifetimeBlock; }
    QSlider* lifetimeSlider() const { return m_lifetime; }
    QLabel* lifetimeLabel() const { return m_lifetimeText; }
    QAbstractButton* fewerLinesButton() const { return m_fewer; }
    QAbstractButton* moreLinesButton() const { return m_more; }
    QLabel* visibleLinesText() const { return m_linesText; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }

    // Puts the style the sheet opened with back, then closes.
    void reject() override;

private:
    QWidget* makeHeader();
    QWidget* makeTabBar();
    QWidget* makeThemeTab();
    QWidget* makeFontTab();
    QWidget* makeFeatureTab();
    QWidget* colourRow(const QString& title, bool nickname);
    QCheckBox* toggle(const QString& text, bool ChatWidgetStyle::*field);

    ChatWidgetStyle current() const { return m_binding.get(); }
    // Changes the style through the binding and redraws.
    void edit(const std::function<void(ChatWidgetStyle&)>& change);
    // Brings every control and mark in line with the style.
    void refresh();

    Binding m_binding;
    ChatWidgetStyle m_opened;
    Tab m_tab = Tab::theme;
    bool m_refreshing = false;

    ChatPreviewHeader* m_header = nullptr;
    ChatWidgetPreview* m_headerPreview = nullptr;
    QStackedWidget* m_pages = nullptr;
    QList<QAbstractButton*> m_tabButtons;
    QList<QAbstractButton*> m_themeCards;
    QList<ChatWidgetPreview*> m_cardPreviews;
    QList<QAbstractButton*> m_fontChips;
    QList<QAbstractButton*> m_chatSwatches;
    QList<QAbstractButton*> m_nicknameSwatches;
    QSlider* m_opacity = nullptr;
    QLabel* m_opacityText = nullptr;
    QCheckBox* m_badge = nullptr;
    QCheckBox* m_nickname = nullptr;
    QComboBox* m_alignment = nullptr;
    QCheckBox* m_lineBreak = nullptr;
    QCheckBox* m_disappear = nullptr;
    QWidget* m_lifetimeBlock = nullptr;
    QSlider* m_lifetime = nullptr;
    QLabel* m_lifetimeText = nullptr;
    QAbstractButton* m_fewer = nullptr;
    QAbstractButton* m_more = nullptr;
    QLabel* m_linesText = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace olvo
