// The chat widget's editor sheet: it writes each change through its binding
// at once, marks what the style holds, and "Cancel" puts back the style it
// opened with.
#include "live/chatviews/ChatWidgetEditorSheet.h"

#include "live/chatviews/ChatWidgetPreview.h"
#include "support/Screenshot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <QTest>

#include <functional>

namespace olvo {
namespace {

// Drives the sheet through its own controls and checks the style it writes. The fixture's `style`
// stands for the caller's: the sheet reads it through one callback and writes it through the
// other, which also counts the writes. open() shows a new sheet on whatever `style` holds at that
// moment, so a test sets its starting values first and then opens. Clicks then travel from the
// button through the sheet into `style`, where the test reads the result.
class ChatWidgetEditorSheetTest : public testing::Test {
protected:
    std::unique_ptr<ChatWidgetEditorSheet> open()
    {
        // Both callbacks capture the fixture, so a sheet must not outlive it; the tests hold
        // theirs in locals.
        auto sheet = std::make_unique<ChatWidgetEditorSheet>(ChatWidgetEditorSheet::Binding {
            [this] { return style; },
            [this](const ChatWidgetStyle& written) {
                style = written;
                ++writes;
            }});
        sheet->show();
        QApplication::processEvents();
        return sheet;
    }

    // Returns the position of the one checked button, or -1 when none is. Two checked buttons fail
    // the test through a non-fatal EXPECT, and the later position is returned.
    static int checked(const QList<QAbstractButton*>& buttons)
    {
        int index = -1;
        for (int i = 0; i < buttons.size(); ++i) {
            if (buttons[i]->isChecked()) {
                EXPECT_EQ(index, -1) << "two marked";
                index = i;
            }
        }
        return index;
    }

    ChatWidgetStyle style;
    int writes = 0;
};

TEST(ChatWidgetEditorSheetTexts, PercentLifetimeTabsAndSamples)
{
    // The percentage is cut, not rounded: 0.999 gives 99, and 0.29 gives 28 because 0.29 * 100 is
    // 28.999999999999996 in a double.
    for (auto [opacity, text] : std::vector<std::pair<double, QString>> {
             {0.2, "20%"}, {1.0, "100%"}, {0.999, "99%"}, {0.29, "28%"}})
        EXPECT_EQ(ChatWidgetEditorSheet::percentText(opacity), text) << opacity;
    // Seconds are cut to whole ones as well, then split by 60: 125.5 becomes 125, which is 2 min
    // 5s. A whole minute shows no seconds but keeps the space after "min".
    for (auto [seconds, text] : std::vector<std::pair<double, QString>> {
             {3, "3s"}, {59, "59s"}, {59.9, "59s"}, {60, "1 min "}, {61, "1 min 1s"}, {180, "3 min "}, {125.5, "2 min 5s"}})
        EXPECT_EQ(ChatWidgetEditorSheet::lifetimeText(seconds), text) << seconds;

    using Tab = ChatWidgetEditorSheet::Tab;
    EXPECT_EQ(ChatWidgetEditorSheet::tabFromRawValue("Theme"), Tab::theme);
    EXPECT_EQ(ChatWidgetEditorSheet::tabFromRawValue("Feature"), Tab::feature);
    // Raw values match with their letter case, so the lower-case name finds no tab.
    EXPECT_EQ(ChatWidgetEditorSheet::tabFromRawValue("font"), std::nullopt);

    const QList<ChatMessage>& samples = ChatWidgetEditorSheet::sampleChatMessages();
    ASSERT_EQ(samples.size(), 4);
    EXPECT_EQ(samples[0].author, "Min");
    EXPECT_EQ(samples[3].platform, StreamDestination::Platform::twitch);
    EXPECT_EQ(samples[3].text.toUtf8().size(), 34);
    EXPECT_EQ(&samples, &ChatWidgetEditorSheet::sampleChatMessages()); // made once
    EXPECT_EQ(ChatWidgetEditorSheet::chatColorSwatches().size(), 9);
}

TEST_F(ChatWidgetEditorSheetTest, OpensOnTheThemeTabAndEveryControlWritesAtOnce)
{
    auto sheet = open();
    EXPECT_EQ(sheet->windowTitle(), "Chat Widget");
    EXPECT_EQ(sheet->tab(), ChatWidgetEditorSheet::Tab::theme);
    EXPECT_EQ(checked(sheet->tabButtons()), 0);
    EXPECT_EQ(checked(sheet->themeCards()), 1); // black box, the default
    sheet->themeCards()[3]->click();
    EXPECT_EQ(style.theme, ChatWidgetTheme::neon);
    EXPECT_EQ(checked(sheet->themeCards()), 3);
    EXPECT_EQ(sheet->headerPreview()->style().theme, ChatWidgetTheme::neon);
    EXPECT_EQ(sheet->headerPreview()->messages().size(), 4);

    sheet->tabButtons()[1]->click();
    EXPECT_EQ(sheet->tab(), ChatWidgetEditorSheet::Tab::font);
    sheet->fontChips()[3]->click();
    EXPECT_EQ(style.font, ChatWidgetFont::serif);
    sheet->chatColorButtons()[2]->click();
    EXPECT_EQ(style.textColorHex, "#4A90FF");
    sheet->nicknameColorButtons()[1]->click();
    EXPECT_EQ(style.nicknameColorHex, std::optional<QString>("#FFFFFF"));
    // The first nickname button stands for no colour of its own and clears the value, so the
    // colours start at position 1.
    sheet->nicknameColorButtons()[0]->click();
    EXPECT_EQ(style.nicknameColorHex, std::nullopt);

    sheet->tabButtons()[2]->click();
    sheet->badgeToggle()->click();
    EXPECT_FALSE(style.showsPlatformBadge);
    sheet->alignmentMenu()->setCurrentIndex(1);
    EXPECT_EQ(style.alignment, ChatWidgetAlignment::right);
    sheet->lineBreakToggle()->click();
    EXPECT_TRUE(style.chatLineBreak);

    // A new sheet starts on the Theme tab again.
    sheet = open();
    EXPECT_EQ(sheet->tab(), ChatWidgetEditorSheet::Tab::theme);
}

TEST_F(ChatWidgetEditorSheetTest, SwatchMarksFollowTheirOwnRules)
{
    style.textColorHex = "#ffffff";
    style.nicknameColorHex = "#ffffff";
    auto sheet = open();
    // Chat colours compare without letter case; nickname colours exactly.
    EXPECT_EQ(checked(sheet->chatColorButtons()), 0);
    // The stored "#ffffff" is not the button's "#FFFFFF", and since a colour is set, the first
    // button, for none, is not marked either.
    EXPECT_EQ(checked(sheet->nicknameColorButtons()), -1);

    style.textColorHex = "#123456";
    sheet = open();
    EXPECT_EQ(checked(sheet->chatColorButtons()), -1);
    sheet->chatColorButtons()[8]->click();
    EXPECT_EQ(style.textColorHex, "#9B5CFF");
}

TEST_F(ChatWidgetEditorSheetTest, LifetimeBlockAndStepperLimits)
{
    style.messageLifetime = 61;
    style.visibleLines = 9;
    auto sheet = open();
    // isVisible() is true only when the parents show too, so the Feature tab has to be in front
    // before the block is checked.
    sheet->setTab(ChatWidgetEditorSheet::Tab::feature);
    EXPECT_TRUE(sheet->lifetimeBlock()->isVisible());
    EXPECT_EQ(sheet->lifetimeLabel()->text(), "1 min 1s");
    sheet->disappearToggle()->click();
    EXPECT_FALSE(style.disappearEffect);
    EXPECT_FALSE(sheet->lifetimeBlock()->isVisible());
    // Switching the effect off hides the block but keeps the lifetime, so switching it on again
    // brings 61 s back.
    EXPECT_EQ(style.messageLifetime, 61);
    sheet->disappearToggle()->click();
    EXPECT_TRUE(sheet->lifetimeBlock()->isVisible());
    EXPECT_EQ(sheet->lifetimeSlider()->value(), 61);

    // From 9, four clicks would reach 13 but stop at 10; twelve clicks down would then reach -2
    // but stop at 2.
    for (int i = 0; i < 4; ++i)
        sheet->moreLinesButton()->click();
    EXPECT_EQ(style.visibleLines, 10);
    EXPECT_EQ(sheet->visibleLinesText()->text(), "10");
    for (int i = 0; i < 12; ++i)
        sheet->fewerLinesButton()->click();
    EXPECT_EQ(style.visibleLines, 2);

    sheet->setTab(ChatWidgetEditorSheet::Tab::theme);
    // The slider counts in thousandths, so 290 is 0.29; the label cuts that to 28% as in
    // percentText().
    sheet->opacitySlider()->setValue(290);
    EXPECT_DOUBLE_EQ(style.windowOpacity, 0.29);
    EXPECT_EQ(sheet->opacityText()->text(), "28%");
}

TEST_F(ChatWidgetEditorSheetTest, CancelPutsBackTheOpenedStyleAndSaveKeepsTheEdit)
{
    auto sheet = open();
    sheet->themeCards()[0]->click();
    EXPECT_EQ(style.theme, ChatWidgetTheme::text);
    sheet->cancelButton()->click();
    EXPECT_EQ(style, ChatWidgetStyle {});
    EXPECT_FALSE(sheet->isVisible());

    sheet = open();
    sheet->themeCards()[2]->click();
    sheet->saveButton()->click();
    EXPECT_EQ(style.theme, ChatWidgetTheme::bubble);
    EXPECT_FALSE(sheet->isVisible());

    // Cancel without an edit writes nothing.
    sheet = open();
    // The counter already holds the writes of the edits above, so the check compares against its
    // value at this point.
    const int before = writes;
    sheet->cancelButton()->click();
    EXPECT_EQ(writes, before);
}

// Escape and closing the window are a Cancel too: the stream goes back to
// the style the sheet opened with.
TEST_F(ChatWidgetEditorSheetTest, EscapeAndClosingTheWindowPutBackTheOpenedStyle)
{
    style.theme = ChatWidgetTheme::bubble;
    const ChatWidgetStyle opened = style;
    struct Case {
        const char* how;
        std::function<void(ChatWidgetEditorSheet&)> leave;
    };
    for (const Case& c : {Case{"Escape", [](ChatWidgetEditorSheet& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
                          Case{"the window closed", [](ChatWidgetEditorSheet& s) { s.close(); }}}) {
        SCOPED_TRACE(c.how);
        auto sheet = open();
        sheet->themeCards()[0]->click();
        // Without this the comparison with `opened` below would also pass if the click had changed
        // nothing.
        ASSERT_EQ(style.theme, ChatWidgetTheme::text);
        c.leave(*sheet);
        QApplication::processEvents();
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(style, opened);
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
    }
}

TEST_F(ChatWidgetEditorSheetTest, Screenshots)
{
    style.theme = ChatWidgetTheme::bubble;
    auto sheet = open();
    test::saveScreenshot(*sheet, "chat-editor-theme");
    sheet->setTab(ChatWidgetEditorSheet::Tab::font);
    // Set past the sheet, which gets no notice of it, so it comes before the chip click and not
    // after.
    style.nicknameColorHex = "#FFD84A";
    sheet->fontChips()[4]->click();
    test::saveScreenshot(*sheet, "chat-editor-font");
    sheet->setTab(ChatWidgetEditorSheet::Tab::feature);
    test::saveScreenshot(*sheet, "chat-editor-feature");
}

} // namespace
} // namespace olvo
