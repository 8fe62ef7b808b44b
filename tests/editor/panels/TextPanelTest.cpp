// The text panel and its style tab, driven with the pointer over the store.
#include "PanelTestSupport.h"
#include "document/AnimationPreset.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelColorRow.h"
#include "editor/panels/PanelFaceButton.h"
#include "editor/panels/PanelSwitchRow.h"
#include "editor/panels/TextPanel.h"
#include "editor/panels/TextStyleTab.h"
#include "support/FreshSettings.h"
#include "support/Screenshot.h"
#include "ui/PanelPrompt.h"

#include <QCheckBox>
#include <QPlainTextEdit>

namespace olvo {
namespace {

using test::click;

// Each keyframe's time and value.
QList<std::pair<double, double>> keys(const AnimatedNumber& property)
{
    // Only time and value are kept, so comparing two such lists leaves out whatever else a
    // keyframe carries.
    QList<std::pair<double, double>> list;
    for (const Keyframe<double>& keyframe : property.keyframes)
        list.append({keyframe.time, keyframe.value});
    return list;
}

// Adds a project with both kinds of text and access to them by index. Many edits reach every text
// of the selected one's kind, so the tests need captions and plain texts side by side to see where
// an edit stops.
class TextPanelTest : public test::PanelFixture {
protected:
    static void SetUpTestSuite()
    {
        // This function hides the base class's, and GoogleTest calls only the one it finds here,
        // so the base has to be called by hand.
        PanelFixture::SetUpTestSuite();
        test::clearSettingsOf(QStringLiteral("TextPanelTest"));
    }

    // A project of three captions and two plain texts (the fixture's one
    // "Hello" first); returns the ids in that order.
    QList<QUuid> textsAndCaptions()
    {
        // The resulting order is fixed and the tests count on it: index 0 is "Hello", 1 to 3 are
        // the captions and 4 is "second". The captions are numbered from 0, so "caption 0" sits at
        // index 1.
        Project p = project();
        for (int i = 0; i < 3; ++i) {
            TextOverlay caption;
            caption.text = QStringLiteral("caption %1").arg(i);
            caption.isCaption = true;
            // The source starts out equal to the words, so a test can tell whether it follows when
            // the words change.
            caption.captionSource = caption.text;
            caption.timelineRange = {double(i), 1};
            p.textOverlays.append(caption);
        }
        TextOverlay plain;
        plain.text = QStringLiteral("second");
        plain.timelineRange = {6, 0.6};
        p.textOverlays.append(plain);
        // Loading leaves the undo stack empty, so the tests can count steps from 0. Selections are
        // made after this call.
        store->loadProject(p);
        QList<QUuid> ids;
        for (const TextOverlay& t : project().textOverlays)
            ids.append(t.id);
        return ids;
    }
    // The index is not checked, and the reference holds only until the next edit of the project.
    const TextOverlay& text(int index) const { return project().textOverlays[index]; }
    void select(int index) { store->setSelection(Selection::text(text(index).id)); }
};

TEST_F(TextPanelTest, AddTextMakesANewTextAtThePlayhead)
{
    // The fixture's main track ends at 9 s (the timing itself: PanelEditsTest).
    store->setSelection(Selection());
    // A new text lasts 2 s, so from 7 s it just fits before the end of the main track.
    store->setPlayhead(7);
    auto panel = show<TextPanel>();
    EXPECT_TRUE(panel->emptyPrompt()->isVisible());
    EXPECT_EQ(panel->emptyPrompt()->message(), "Add a text overlay at the playhead");
    click(panel->addButton());
    ASSERT_EQ(project().textOverlays.size(), 2);
    const TextOverlay& added = project().textOverlays.last();
    EXPECT_EQ(added.timelineRange, (TimeRange{7, 2}));
    EXPECT_EQ(added.text, "Enter text");
    EXPECT_EQ(added.fontName, "Helvetica-Bold");
    EXPECT_EQ(added.fontSize, 32);
    EXPECT_EQ(added.colorHex, "#FFFFFF");
    EXPECT_EQ(added.alignment, 1);
    EXPECT_EQ(added.shadow, 0.3);
    EXPECT_FALSE(added.isCaption);
    EXPECT_TRUE(added.followsClips);
    // The new text is selected, which is what switches the panel from its empty prompt to the
    // editor.
    EXPECT_EQ(store->selection(), Selection::text(added.id));
    EXPECT_EQ(store->undoStack().size(), 1) << "one undo step";
    EXPECT_TRUE(panel->editor()->isVisible());
    EXPECT_TRUE(panel->isFocused());
    EXPECT_EQ(panel->field()->toPlainText(), "Enter text");
}

TEST_F(TextPanelTest, ANewTextGoesToTheLowestFreeLane)
{
    // The fixture's text covers 2 s to 5 s on lane 0.
    store->setPlayhead(3);
    auto panel = show<TextPanel>();
    click(panel->addButton());
    // The new text runs from 3 to 5 s and overlaps the one on lane 0.
    EXPECT_EQ(project().textOverlays.last().lane, 1);
    // The first add selected its own text; clearing that returns the panel to its empty state
    // before the next add.
    store->setSelection(Selection());
    store->setPlayhead(6);
    click(panel->addButton());
    // Both texts so far end at 5 s, so at 6 s lane 0 is free again.
    EXPECT_EQ(project().textOverlays.last().lane, 0);
}

TEST_F(TextPanelTest, ColourReachesEveryTextOfItsKindUnderApplyToAll)
{
    for (bool applyToAll : {true, false}) {
        // GoogleTest has run SetUp once for the whole test; running it again gives the second
        // round an untouched project and an empty undo stack. The panel of the first round is gone
        // by then, as it lives inside the loop body.
        SetUp();
        textsAndCaptions();
        store->setTextEditsApplyToAll(applyToAll);
        select(2); // a caption
        auto panel = show<TextPanel>();
        EXPECT_EQ(panel->applyToAllSwitch()->title(), "Apply to all 3 captions");
        EXPECT_EQ(panel->applyToAllSwitch()->isChecked(), applyToAll);
        click(panel->colorRow()->swatches()[4]); // "#FFCC00"
        for (int i = 0; i < 5; ++i) {
            // With the switch on, the click on text 2 reaches 1, 2 and 3, the captions. With it
            // off only 2 changes. The plain texts 0 and 4 stay white both times.
            const bool reached = i == 2 || (applyToAll && text(i).isCaption);
            EXPECT_EQ(text(i).colorHex, reached ? "#FFCC00" : "#FFFFFF") << "text " << i << " applyToAll " << applyToAll;
        }
        // Three texts changed at once still make a single step.
        EXPECT_EQ(store->undoStack().size(), 1);
        EXPECT_EQ(panel->colorRow()->selected(), "#FFCC00");
    }
}

TEST_F(TextPanelTest, TheSwitchTitlesCountTextsOfTheSameKind)
{
    store->setTextEditsApplyToAll(false);
    store->setSelection(Selection::text(project().textOverlays[0].id));
    auto panel = show<TextPanel>();
    EXPECT_EQ(panel->applyToAllSwitch()->title(), "Apply to all 1 texts");
    EXPECT_EQ(panel->stickSwitch()->title(), "Stick this text to its clip");

    textsAndCaptions();
    // Loading has replaced the project, so the text is selected anew and the open panel has to
    // count again: "Hello" and "second" are plain, and the three captions are left out.
    select(0);
    EXPECT_EQ(panel->applyToAllSwitch()->title(), "Apply to all 2 texts") << "counted while the switch is off";
    EXPECT_EQ(panel->stickSwitch()->title(), "Stick this text to its clip");
    // The toggle is handed out as a plain widget, so it is cast to the button class that click
    // takes.
    click(qobject_cast<QAbstractButton*>(panel->applyToAllSwitch()->toggle()));
    EXPECT_TRUE(store->textEditsApplyToAll());
    EXPECT_TRUE(store->undoStack().isEmpty()) << "not an undo step";
    EXPECT_EQ(panel->stickSwitch()->title(), "Stick to clips");

    // Sticking reaches every plain text, in one step.
    EXPECT_FALSE(panel->stickSwitch()->isChecked());
    click(qobject_cast<QAbstractButton*>(panel->stickSwitch()->toggle()));
    EXPECT_TRUE(text(0).followsClips);
    EXPECT_TRUE(text(4).followsClips);
    // Two texts changed in this one step, and the switch flipped before it added none.
    EXPECT_EQ(store->undoStack().size(), 1);
}

TEST_F(TextPanelTest, TypingIsOneUndoStepPerSessionAndKeepsCaptionSources)
{
    textsAndCaptions();
    select(1); // a caption
    auto panel = show<TextPanel>();
    QPlainTextEdit* field = panel->field();
    field->setFocus();
    // With everything selected the first key replaces the old words, so the field ends up with the
    // typed ones alone.
    field->selectAll();
    // Six key presses, each an edit of its own to the field, have to share one undo step.
    QTest::keyClicks(field, "Hi all");
    EXPECT_EQ(text(1).text, "Hi all");
    // A caption's source follows what is typed into it, unlike that of the plain text further
    // down.
    EXPECT_EQ(text(1).captionSource, "Hi all");
    EXPECT_EQ(text(2).text, "caption 1") << "words never reach other texts";
    EXPECT_EQ(store->undoStack().size(), 1) << "one checkpoint for the whole session";

    store->undo();
    EXPECT_EQ(text(1).text, "caption 0");
    // The field has to take the restored words from the store, or the next key would write the
    // undone ones back.
    EXPECT_EQ(field->toPlainText(), "caption 0");

    // A plain text: its caption source stays as it was; an empty text stays.
    select(0);
    QApplication::processEvents();
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(text(0).text, "");
    // The source is optional, and a plain text has none before or after the edit.
    EXPECT_FALSE(text(0).captionSource);
    // Deleting all the words does not delete the text itself.
    EXPECT_EQ(project().textOverlays.size(), 5);
    EXPECT_EQ(field->placeholderText(), "Enter text");
}

TEST_F(TextPanelTest, AnUndoInTheMiddleOfTypingStartsANewSession)
{
    store->setSelection(Selection::text(project().textOverlays[0].id));
    auto panel = show<TextPanel>();
    panel->field()->setFocus();
    panel->field()->moveCursor(QTextCursor::End);
    QTest::keyClicks(panel->field(), "!");
    // The field keeps the focus here, so the undo falls in the middle of a run of typing.
    store->undo();
    EXPECT_EQ(project().textOverlays[0].text, "Hello");
    // The undo gave the field new contents, so the cursor is moved to the end again before the
    // next key.
    panel->field()->moveCursor(QTextCursor::End);
    QTest::keyClicks(panel->field(), "?");
    // The undone "!" must not come back, as it would if the field had kept its old words.
    EXPECT_EQ(project().textOverlays[0].text, "Hello?");
    // Had the second key joined the first session, its step would already be used up and this undo
    // would have nothing to restore.
    store->undo();
    EXPECT_EQ(project().textOverlays[0].text, "Hello") << "the second run of typing has its own step";
}

TEST_F(TextPanelTest, AnEditOfATextThatHasGoneRecordsNothing)
{
    store->setSelection(Selection::text(project().textOverlays[0].id));
    auto panel = show<TextPanel>();
    // A fresh id matches no text in the project. The edit has to be dropped before an undo step is
    // made, or undo would gain a step that changes nothing.
    panel->commitTextEdit(QUuid::createUuid(), [](TextOverlay& t) { t.colorHex = QStringLiteral("#000000"); });
    panel->setText(QStringLiteral("gone"), QUuid::createUuid());
    EXPECT_TRUE(store->undoStack().isEmpty());
    EXPECT_EQ(project().textOverlays[0].colorHex, "#FFFFFF");
    // Words beyond the longest a text may hold are not handed to the store.
    const QUuid id = project().textOverlays[0].id;
    // One character over the limit is the shortest text that has to be turned away.
    panel->setText(QString(TextOverlay::maxLength + 1, QLatin1Char('a')), id);
    EXPECT_EQ(project().textOverlays[0].text, "Hello");
    EXPECT_TRUE(store->undoStack().isEmpty());
    // A swatch that is already the colour records nothing either.
    click(panel->colorRow()->swatches()[0]);
    EXPECT_TRUE(store->undoStack().isEmpty());
}

TEST_F(TextPanelTest, DeleteTextClearsTheSelection)
{
    store->setSelection(Selection::text(project().textOverlays[0].id));
    auto panel = show<TextPanel>();
    panel->setTab(TextPanel::Tab::keyboard);
    click(panel->deleteButton());
    EXPECT_TRUE(project().textOverlays.isEmpty());
    EXPECT_TRUE(store->selection().isNone());
    EXPECT_TRUE(panel->emptyPrompt()->isVisible());
}

TEST_F(TextPanelTest, DeleteTextDeletesTheTextAloneOfAMultiSelection)
{
    const Project before = project();
    store->setSelection(Selection::videoClip(before.videoClips[0].id));
    store->toggleSelection(Selection::sticker(before.stickers[0].id));
    // The text is only one of three selected items, and the panel has to find it among them.
    store->toggleSelection(Selection::text(before.textOverlays[0].id));
    ASSERT_EQ(store->selectedItems().size(), 3);
    auto panel = show<TextPanel>();
    panel->setTab(TextPanel::Tab::keyboard);
    click(panel->deleteButton());
    EXPECT_TRUE(project().textOverlays.isEmpty());
    // Clips and stickers are compared whole with the copy taken before, though they were selected
    // as well.
    EXPECT_EQ(project().videoClips, before.videoClips);
    EXPECT_EQ(project().stickers, before.stickers);
    // The clip and the sticker still exist, yet the selection is cleared entirely.
    EXPECT_TRUE(store->selection().isNone());
    EXPECT_EQ(store->undoStack().size(), 1);
}

TEST_F(TextPanelTest, EntrancePresetsAnimateEachTextOverItsOwnLength)
{
    Project p = project();
    // The two texts differ in length on purpose. An entrance lasts 0.5 s on the 4 s text, but on
    // the one of 0.6 s it is cut to half the text's length, 0.3 s.
    p.textOverlays[0].timelineRange = {0, 4};
    TextOverlay shortText;
    shortText.timelineRange = {5, 0.6};
    p.textOverlays.append(shortText);
    store->loadProject(p);
    store->setTextEditsApplyToAll(true);
    select(0);
    auto panel = show<TextPanel>();
    click(panel->tabs()->buttons()[2]);
    EXPECT_EQ(panel->tab(), TextPanel::Tab::animate);
    const AnimationPreset fade = AnimationPreset::entrancePresets()[0];
    click(panel->entranceTiles()->buttons()[0]);
    EXPECT_EQ(store->undoStack().size(), 1);
    for (auto [index, length] : {std::pair{0, 0.5}, std::pair{1, 0.3}}) {
        // The expected keyframes come from applying the preset to an empty transform, so the test
        // pins down the length each text is given and not the shape of the preset itself.
        Transform expected;
        fade.apply(expected, length, text(index).timelineRange.duration);
        EXPECT_EQ(keys(text(index).transform.opacity), keys(expected.opacity)) << "text " << index;
        EXPECT_EQ(keys(text(index).transform.scale), keys(expected.scale)) << "text " << index;
        // The text also stores the preset's id, apart from the keyframes the preset makes.
        EXPECT_EQ(text(index).animationIn, fade.id);
    }
    EXPECT_EQ(panel->entranceTiles()->selected(), 0);
    // Entrance and exit are separate choices; picking one leaves the other unmarked.
    EXPECT_EQ(panel->exitTiles()->selected(), std::nullopt);
    click(panel->exitTiles()->buttons()[1]);
    EXPECT_EQ(text(0).animationOut, AnimationPreset::exitPresets()[1].id);
    EXPECT_EQ(panel->exitTiles()->selected(), 1);
}

TEST_F(TextPanelTest, FontGroupsListTheirTilesAndMarkTheTextsFont)
{
    store->setSelection(Selection::text(project().textOverlays[0].id));
    auto panel = show<TextPanel>();
    panel->setTab(TextPanel::Tab::style);
    TextStyleTab* style = panel->styleTab();
    struct Case {
        FontGroup group;
        int count;
        // Empty where the group does not list the font: it then marks no tile, though the text
        // keeps its font.
        std::optional<int> selected; // of "Helvetica-Bold"
    };
    // The five groups hold 9, 6, 5, 7 and 3 fonts, which add up to the 30 of the first one.
    for (const Case& c : {Case{FontGroup::all, 30, 0}, Case{FontGroup::sans, 9, 0}, Case{FontGroup::display, 6, std::nullopt},
                          Case{FontGroup::serif, 5, std::nullopt}, Case{FontGroup::hand, 7, std::nullopt},
                          Case{FontGroup::mono, 3, std::nullopt}}) {
        // A group's enum value is also the index of its chip, so both must stay in the same order.
        click(style->groupChips()->buttons()[int(c.group)]);
        EXPECT_EQ(style->fontGroup(), c.group);
        EXPECT_EQ(style->fontTiles().size(), c.count) << fontGroupLabel(c.group).toStdString();
        EXPECT_EQ(style->selectedTile(), c.selected) << fontGroupLabel(c.group).toStdString();
    }
    // The loop ended on the mono group, so these are its tiles, and index 1 below is "Menlo-Bold".
    EXPECT_EQ(style->tileNames(), (QStringList{"Courier-Bold", "Menlo-Bold", "DINAlternate-Bold"}));

    // A tile commits its font, in one step, to every text under apply-to-all.
    click(style->fontTiles()[1]);
    EXPECT_EQ(project().textOverlays[0].fontName, "Menlo-Bold");
    EXPECT_EQ(style->selectedTile(), 1);
    // The chips clicked before only changed which tiles are listed, so the font is the one
    // recorded step.
    EXPECT_EQ(store->undoStack().size(), 1);
    click(style->groupChips()->buttons()[int(FontGroup::serif)]);
    // The serif group does not list the font just chosen, so none of its tiles is marked.
    EXPECT_EQ(style->selectedTile(), std::nullopt);
}

TEST_F(TextPanelTest, SizeAndShadowSlidersAreOneUndoStepPerDrag)
{
    textsAndCaptions();
    store->setTextEditsApplyToAll(true);
    select(0);
    auto panel = show<TextPanel>();
    panel->setTab(TextPanel::Tab::style);
    PanelSlider* size = panel->styleTab()->sizeSlider();
    EXPECT_EQ(size->valueText(), "32");
    // The drag starts at the current size and passes through 45, so a step recorded on every move
    // would show in the count below.
    test::dragSlider(*size, {32, 45, 60});
    // The pointer lands on whole steps of the slider, so the value is compared within the slider's
    // own tolerance.
    EXPECT_NEAR(text(0).fontSize, 60, test::tolerance(*size));
    EXPECT_NEAR(text(4).fontSize, 60, test::tolerance(*size)) << "every plain text";
    EXPECT_EQ(text(1).fontSize, 32) << "no caption";
    EXPECT_EQ(store->undoStack().size(), 1);
    store->undo();
    // One undo puts both texts back, which shows that they were changed in the same step.
    EXPECT_EQ(text(0).fontSize, 32);
    EXPECT_EQ(text(4).fontSize, 32);

    PanelSlider* shadow = panel->styleTab()->shadowSlider();
    EXPECT_EQ(shadow->valueText(), "30%");
    test::dragSlider(*shadow, {0.3, 0.9});
    EXPECT_NEAR(text(4).shadow, 0.9, test::tolerance(*shadow));
}

TEST(TextStyleTabTest, ShadowText)
{
    // The share is rounded to a whole percent: 0.125 is 12.5 and becomes 13%. A share that rounds
    // to 0, such as 0.004, reads "Off" and not "0%".
    const std::pair<double, const char*> cases[] = {
        {0, "Off"}, {0.004, "Off"}, {0.01, "1%"}, {0.125, "13%"}, {0.3, "30%"}, {1, "100%"},
    };
    for (const auto& [shadow, text] : cases)
        EXPECT_EQ(TextStyleTab::shadowText(shadow), text) << shadow;
}

TEST_F(TextPanelTest, TheBackgroundButtonSwitchesEveryTextOfTheKind)
{
    textsAndCaptions();
    Project p = project();
    // The two plain texts start out different, one without a background and one with a colour, so
    // flipping each by itself would give opposite results.
    p.textOverlays[4].backgroundHex = QStringLiteral("#FF2D55");
    store->loadProject(p);
    store->setTextEditsApplyToAll(true);
    select(0);
    auto panel = show<TextPanel>();
    panel->setTab(TextPanel::Tab::style);
    TextStyleTab* style = panel->styleTab();
    EXPECT_TRUE(style->shadowSlider()->isVisible());
    EXPECT_FALSE(style->backgroundColors()->isVisible());

    // Buttons 0 to 2 set the alignment and button 3 switches the background. The selected text has
    // none, so the click turns it on for the whole kind.
    click(style->alignmentButtons()[3]);
    EXPECT_EQ(text(0).backgroundHex, "#000000");
    EXPECT_EQ(text(4).backgroundHex, "#000000") << "another colour is replaced too";
    EXPECT_FALSE(text(1).backgroundHex) << "captions stay";
    EXPECT_EQ(text(0).shadow, 0.3) << "the shadow is kept";
    // The shadow slider and the background colours take turns: only one of them shows, depending
    // on the selected text's background.
    EXPECT_FALSE(style->shadowSlider()->isVisible());
    EXPECT_TRUE(style->backgroundColors()->isVisible());
    EXPECT_EQ(style->backgroundColors()->selected(), "#000000");
    test::saveScreenshot(*panel, "panel-text-style-background");

    click(style->backgroundColors()->swatches()[6]);
    EXPECT_EQ(text(4).backgroundHex, "#00C7BE");
    // The selected text has a background now, so the same button removes it from every plain text.
    click(style->alignmentButtons()[3]);
    EXPECT_FALSE(text(0).backgroundHex);
    EXPECT_FALSE(text(4).backgroundHex);
    EXPECT_TRUE(style->shadowSlider()->isVisible());
    // The shadow was kept while its slider was hidden and shows its old value again.
    EXPECT_EQ(style->shadowSlider()->valueText(), "30%");
    // On, recoloured and off: one step for each of the three clicks.
    EXPECT_EQ(store->undoStack().size(), 3);

    // The order makes each click ask for another value than the click before it.
    for (int alignment : {0, 2, 1}) {
        click(style->alignmentButtons()[alignment]);
        EXPECT_EQ(text(0).alignment, alignment);
        EXPECT_EQ(text(4).alignment, alignment);
        // The white fill marks the button of the current alignment.
        EXPECT_EQ(style->alignmentButtons()[alignment]->face().fill, Theme::white());
    }
}

TEST_F(TextPanelTest, Screenshots)
{
    store->setSelection(Selection());
    auto empty = show<TextPanel>();
    test::saveScreenshot(*empty, "panel-text-empty");
    store->setSelection(Selection::text(project().textOverlays[0].id));
    // Each tab gets a new panel, so nothing from the tab shown before can appear in its picture.
    for (TextPanel::Tab tab : allCases<TextPanel::Tab>()) {
        auto panel = show<TextPanel>();
        panel->setTab(tab);
        // Another tab can need another height, so the panel is laid out again before its picture
        // is taken.
        relayout(*panel);
        test::saveScreenshot(*panel, "panel-text-" + rawValue(tab).toLower());
    }
}

} // namespace
} // namespace olvo
