// The sticker panel: its grid, the timing of a new sticker and deleting.
#include "PanelTestSupport.h"
#include "editor/panels/EffectsPanel.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelFaceButton.h"
#include "editor/panels/StickerPanel.h"
#include "editor/panels/ToolPanels.h"
#include "editor/workspace/ToolPanelSlot.h"
#include "support/Screenshot.h"

namespace olvo {
namespace {

using test::click;

using StickerPanelTest = test::PanelFixture;

// Clicks the sticker grid and the delete button and checks the store after each step. A click on a
// grid button adds that sticker at the playhead, selects it and makes one undo step; the delete
// button shows while a sticker is selected and removes it. The fixture brings one sticker and one
// text, which the deleting test uses to show that other items stay. The last test puts the same
// panel inside the effects panel through a factory shared by the whole process, so it has to clear
// that factory again.
TEST_F(StickerPanelTest, TheGridHoldsTheThirtyStickersInOrder)
{
    const QStringList& stickers = StickerPanel::stickers();
    ASSERT_EQ(stickers.size(), 30);
    EXPECT_EQ(stickers[0], QString::fromUcs4(U"\U0001F525"));
    // The string holds two code points, and a sticker without the selector would be a different
    // string and fail the comparison.
    EXPECT_EQ(stickers[10], QString::fromUcs4(U"\u2764\uFE0F")) << "with the presentation selector";
    EXPECT_EQ(stickers[11], QString::fromUcs4(U"\u2B50\uFE0F"));
    EXPECT_EQ(stickers[12], QString::fromUcs4(U"\u26A1\uFE0F"));
    EXPECT_EQ(stickers[20], QString::fromUcs4(U"\U0001FAF6"));
    EXPECT_EQ(stickers[29], QString::fromUcs4(U"\u2600\uFE0F"));
    // A set drops duplicates, so a size of 30 shows that no sticker is listed twice.
    EXPECT_EQ(QSet<QString>(stickers.begin(), stickers.end()).size(), 30);
    auto panel = show<StickerPanel>();
    ASSERT_EQ(panel->stickerButtons().size(), 30);
    // Buttons and list share one order, which lets the tests below use an index for both.
    EXPECT_EQ(panel->stickerButtons()[11]->face().glyph, stickers[11]);
    EXPECT_EQ(panel->stickerButtons()[0]->size(), QSize(36, 36));
}

TEST_F(StickerPanelTest, ANewStickerTakesItsPlaceFromThePlayhead)
{
    // The fixture's main track ends at 9 s (the timing itself: PanelEditsTest).
    store->setPlayhead(8.9);
    auto panel = show<StickerPanel>();
    click(panel->stickerButtons()[11]);
    const StickerOverlay& added = project().stickers.last();
    EXPECT_EQ(added.imageName, StickerPanel::stickers()[11]);
    // Only 0.1 s is left after the playhead, so the start moves back to 8.5 s to give the sticker
    // 0.5 s before the track's end at 9 s.
    EXPECT_EQ(added.timelineRange, (TimeRange{8.5, 0.5}));
    EXPECT_EQ(added.transform, Transform());
    EXPECT_EQ(store->selection(), Selection::sticker(added.id));
}

TEST_F(StickerPanelTest, OneStickerTwiceMakesTwoItemsAndUndoTakesOneAway)
{
    store->setPlayhead(1);
    auto panel = show<StickerPanel>();
    const auto before = project().stickers.size();
    click(panel->stickerButtons()[0]);
    click(panel->stickerButtons()[0]);
    ASSERT_EQ(project().stickers.size(), before + 2);
    // The references are taken after both clicks, because adding to the list can move its storage.
    const StickerOverlay& first = project().stickers[before];
    const StickerOverlay& second = project().stickers[before + 1];
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.timelineRange, second.timelineRange);
    EXPECT_EQ(store->selection(), Selection::sticker(second.id));
    store->undo();
    EXPECT_EQ(project().stickers.size(), before + 1);
}

TEST_F(StickerPanelTest, DeleteStickerShowsForStickersOnly)
{
    auto panel = show<StickerPanel>();
    // The sticker comes last so that it is still selected when the delete button is clicked after
    // the loop.
    const QList<std::pair<Selection, bool>> cases{
        {Selection(), false},
        {Selection::text(project().textOverlays[0].id), false},
        {Selection::videoClip(firstClip().id), false},
        {Selection::sticker(project().stickers[0].id), true},
    };
    for (const auto& [selection, shows] : cases) {
        store->setSelection(selection);
        EXPECT_EQ(panel->deleteButton()->isVisible(), shows) << int(selection.kind());
    }
    test::saveScreenshot(*panel, "panel-stickers");
    click(panel->deleteButton());
    EXPECT_TRUE(project().stickers.isEmpty());
    EXPECT_TRUE(store->selection().isNone());
    EXPECT_FALSE(panel->deleteButton()->isVisible());
    EXPECT_EQ(project().textOverlays.size(), 1) << "nothing else deleted";

    // Of a multi-selection, the sticker alone goes.
    const Project before = project();
    // Brings the deleted sticker back. The copy above was taken without it, but its texts and
    // clips are the ones to compare with at the end.
    store->undo();
    store->setSelection(Selection::text(project().textOverlays[0].id));
    store->toggleSelection(Selection::videoClip(firstClip().id));
    store->toggleSelection(Selection::sticker(project().stickers[0].id));
    ASSERT_EQ(store->selectedItems().size(), 3);
    click(panel->deleteButton());
    EXPECT_TRUE(project().stickers.isEmpty());
    EXPECT_EQ(project().textOverlays, before.textOverlays);
    EXPECT_EQ(project().videoClips, before.videoClips);
}

TEST_F(StickerPanelTest, TheEffectsPanelShowsTheGridUnderItsChips)
{
    // Sets the factory that slots use to build their panels; the effects panel needs it while it
    // is being created.
    installToolPanels();
    store->setSelection(Selection::sticker(project().stickers[0].id));
    auto effects = show<EffectsPanel>();
    // Cleared before the first ASSERT, so a failure below cannot leave the factory set for later
    // tests.
    ToolPanelSlot::setFactory({});
    ASSERT_NE(effects->stickers(), nullptr);
    // The slot hands out a general panel; the cast gives null if it built one of another type.
    auto* stickers = qobject_cast<StickerPanel*>(effects->stickers()->panel());
    ASSERT_NE(stickers, nullptr);
    EXPECT_TRUE(stickers->deleteButton()->isVisible());
    relayout(*effects);
    test::saveScreenshot(*effects, "panel-effects-stickers");
}

} // namespace
} // namespace olvo
