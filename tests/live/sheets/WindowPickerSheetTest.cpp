// The window picker sheet with the windows a test hands it.
#include "live/sheets/WindowPickerSheet.h"

#include "live/docks/SourceIcon.h"
#include "live/sheets/SheetsTestSupport.h"
#include "streaming/scenes/SceneEngine.h"
#include "support/Screenshot.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Window = ScreenCatalog::Window;

// Never suspends, so the list is ready without an event loop. The by-value parameter keeps the
// windows alive in the coroutine.
QCoro::Task<std::vector<Window>> answer(std::vector<Window> windows)
{
    co_return windows;
}

QCoro::Task<bool> desktopPicks(bool picks)
{
    co_return picks;
}

// Each test gets a new engine from SetUp(), fills `listed`, and hands loader() to the sheet it
// opens.
class WindowPickerSheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::freshSheetSettings();
        test::studioLook();
        engine = std::make_unique<SceneEngine>();
    }

    // The loader reads `listed` at the moment it is called, so a test may fill it after making the
    // loader. Each call adds one to `loads`, which is how tests tell whether and how often the
    // list was read.
    WindowPickerSheet::Loader loader()
    {
        return [this] {
            ++loads;
            return answer(listed);
        };
    }

    // Shows the sheet and waits for its list.
    static void showAndLoad(WindowPickerSheet& sheet)
    {
        // The spy has to exist before show(), or a load that finishes during show() would go
        // unseen.
        QSignalSpy loaded(&sheet, &WindowPickerSheet::loaded);
        sheet.show();
        // A fatal assertion needs a function returning void and leaves only this helper: the test
        // that called it carries on.
        ASSERT_TRUE(loaded.count() > 0 || loaded.wait(2000));
        QCoreApplication::processEvents(); // lays the rows out
    }

    // Gives the row's texts in child order, application name first and title second. Labels
    // holding a pixmap are skipped, so an icon doesn't appear as an empty text.
    QStringList labels(const QWidget& row) const
    {
        QStringList texts;
        for (const QLabel* label : row.findChildren<QLabel*>())
            if (label->pixmap().isNull())
                texts.append(label->text());
        return texts;
    }

    std::unique_ptr<SceneEngine> engine;
    std::vector<Window> listed;
    int loads = 0;
};

// Follows one choice from the loaded list to the source in the scene, then makes the same choice
// again.
TEST_F(WindowPickerSheetTest, ChoosingAWindowAddsItsSourceAndCloses)
{
    listed = {{11, QStringLiteral("notes.txt — Editor"), QStringLiteral("Text Editor")},
              {12, QStringLiteral("Untitled window"), QString()},
              {13, QStringLiteral("Inbox"), QStringLiteral("Mail")}};
    const int before = engine->activeScene().sources.size();
    WindowPickerSheet sheet(*engine, loader());
    // The list is optional: no value means not loaded yet, while a loaded list without windows is
    // present and empty.
    EXPECT_FALSE(sheet.windows()) << "absent until loaded";
    showAndLoad(sheet);
    ASSERT_EQ(sheet.rows().size(), 3);
    EXPECT_EQ(labels(*sheet.rows()[0]), (QStringList {"Text Editor", "notes.txt — Editor"}));
    // The empty label is still there, so the title stays the second text in every row.
    EXPECT_EQ(labels(*sheet.rows()[1]), (QStringList {"", "Untitled window"})) << "an empty application name";
    // The row's tile is the docks' own icon tile.
    const auto* tile = sheet.rows()[0]->findChild<IconTile*>();
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->symbol(), "macwindow");
    EXPECT_TRUE(tile->isActive());
    EXPECT_EQ(tile->size(), QSize(22, 22));
    test::saveScreenshot(sheet, QStringLiteral("live-window-picker-sheet"));

    // Row 1 is the second window handed in, so the new source must carry id 12.
    QTest::mouseClick(sheet.rows()[1], Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    const QList<LiveSource> sources = engine->activeScene().sources;
    ASSERT_EQ(sources.size(), before + 1);
    // A copy, because its id is compared after the second click has changed the scene.
    const LiveSource added = sources.last(); // at the back
    EXPECT_EQ(added.kind, LiveSource::Kind::window);
    EXPECT_EQ(added.windowID, 12u);
    EXPECT_EQ(added.name, QStringLiteral("Untitled window")) << "named by the title alone";

    // Reopened, the list is read again and the same window adds a second source.
    showAndLoad(sheet);
    // One read for each time the sheet was shown; a list kept from the first showing would leave
    // this at 1.
    EXPECT_EQ(loads, 2);
    QTest::mouseClick(sheet.rows()[1], Qt::LeftButton);
    ASSERT_EQ(engine->activeScene().sources.size(), before + 2);
    // Both sources show window 12, yet each has an id of its own.
    EXPECT_NE(engine->activeScene().sources.last().id, added.id);
}

// A title far longer than the sheet stays on one line of the row, cut
// short, and brings no sideways scrolling.
TEST_F(WindowPickerSheetTest, LongTitlesAreCutShortOnOneLine)
{
    // 48 characters repeated six times make 288, far more than a row can show.
    const QString longTitle = QStringLiteral("A very long document name that goes on and on — ").repeated(6);
    listed = {{21, longTitle, QStringLiteral("Word Processor With An Unusually Long Application Name Indeed")},
              {22, QStringLiteral("Short"), QStringLiteral("App")}};
    WindowPickerSheet sheet(*engine, loader());
    showAndLoad(sheet);
    ASSERT_EQ(sheet.rows().size(), 2);
    auto* scroll = sheet.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // A hidden bar could still have a range to scroll by, so the range is checked as well.
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    for (QPushButton* row : sheet.rows()) {
        // QRect::right() is left + width - 1: a row at x = 0 that fills a 300 pixel viewport ends
        // at 299.
        EXPECT_LE(row->geometry().right(), scroll->viewport()->width());
        for (const QLabel* label : row->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull())
                continue;
            EXPECT_LE(label->geometry().right(), row->width()) << label->toolTip().toStdString();
            // The two pixels allow for small differences in the label's height; a wrapped second
            // line would add about a whole font height and fail.
            EXPECT_LE(label->height(), label->fontMetrics().height() + 2) << "one line";
        }
    }
    const QStringList shown = labels(*sheet.rows()[0]);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].endsWith(QStringLiteral("…"))) << shown[1].toStdString();
    // Without its last character, the ellipsis, the text must be an unchanged beginning of the
    // title: "A very long…" leaves "A very long".
    EXPECT_TRUE(longTitle.startsWith(shown[1].chopped(1)));
    // Texts that fit are shown whole, without an ellipsis.
    EXPECT_EQ(labels(*sheet.rows()[1]), (QStringList {"App", "Short"}));
    test::saveScreenshot(sheet, QStringLiteral("live-window-picker-long-titles"));
}

// `listed` stays empty here, so the load succeeds with nothing to show.
TEST_F(WindowPickerSheetTest, NoWindowsShowsTheHintAndEscapeAddsNothing)
{
    // The whole collection is kept, so the comparison at the end catches any change to it, not
    // just an added source.
    const SceneCollection before = engine->collection();
    WindowPickerSheet sheet(*engine, loader());
    showAndLoad(sheet);
    ASSERT_TRUE(sheet.windows());
    EXPECT_TRUE(sheet.windows()->empty());
    EXPECT_TRUE(sheet.rows().isEmpty());
    QStringList shown;
    // Labels that exist but are hidden don't count, since the hint has to be seen.
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        if (label->isVisible())
            shown.append(label->text());
    EXPECT_TRUE(shown.contains("No windows to capture"));
    EXPECT_TRUE(shown.contains("Only the ordinary windows of other programs on this X display are listed; "
                               "without an X server (a Wayland-only session) there are none."));
    test::saveScreenshot(sheet, QStringLiteral("live-window-picker-sheet-empty"));

    // QDialog answers Escape with reject(), which closes the sheet with the Rejected result.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    EXPECT_EQ(engine->collection(), before);
}

// The optional third argument says whether the desktop does the picking. If it answers true, one
// row takes the place of the list.
TEST_F(WindowPickerSheetTest, WhereTheDesktopPicksOneRowHandsTheChoiceToIt)
{
    // A window is on offer, so the missing rows below come from the desktop's answer and not from
    // an empty list.
    listed = {{11, QStringLiteral("Inbox"), QStringLiteral("Mail")}};
    const int before = engine->activeScene().sources.size();
    WindowPickerSheet sheet(*engine, loader(), [] { return desktopPicks(true); });
    showAndLoad(sheet);
    EXPECT_TRUE(sheet.showsDesktopPicker());
    EXPECT_EQ(loads, 0) << "the window list is not read";
    EXPECT_TRUE(sheet.rows().isEmpty());
    ASSERT_TRUE(sheet.desktopPickerRow());
    EXPECT_TRUE(sheet.desktopPickerRow()->isVisible());
    EXPECT_EQ(labels(*sheet.desktopPickerRow()), (QStringList {"Choose a window…", "In the desktop's sharing picker"}));
    QStringList sentences;
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains(QStringLiteral("own picker")))
            sentences.append(label->text());
    EXPECT_EQ(sentences.size(), 1) << "a sentence says what the row does";
    test::saveScreenshot(sheet, "window-picker-desktop");

    QTest::mouseClick(sheet.desktopPickerRow(), Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    ASSERT_EQ(engine->activeScene().sources.size(), before + 1);
    const LiveSource& added = engine->activeScene().sources.back();
    EXPECT_EQ(added.kind, LiveSource::Kind::window);
    EXPECT_EQ(added.name, QStringLiteral("Shared window"));
    // The source gets a window id though no listed window was chosen; only its presence is
    // checked, not its value.
    ASSERT_TRUE(added.windowID);
    EXPECT_TRUE(added.feedKey()) << "the source has a feed of its own";

    // Where the desktop does not pick, the list shows as before.
    WindowPickerSheet listing(*engine, loader(), [] { return desktopPicks(false); });
    showAndLoad(listing);
    // The same `listed` window now gives one row, so the answer false leads back to the loader.
    EXPECT_FALSE(listing.showsDesktopPicker());
    EXPECT_EQ(listing.rows().size(), 1);
}

} // namespace
} // namespace olvo
