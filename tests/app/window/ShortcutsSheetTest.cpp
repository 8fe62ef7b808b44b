/*
 * Checks the keyboard shortcuts sheet three ways: the static table behind it, a sheet built on its
 * own, and the sheet the root view opens when the model's flag is set. Widgets are found by object
 * name, such as "group:Playback" with its "keys" and "description" labels, so those names are part
 * of what the tests rely on. The flag and the sheet are checked together: closing the sheet must
 * clear the flag, and clearing the flag must take the sheet away.
 */
#include "WindowFixture.h"

#include "app/window/ShortcutsSheet.h"
#include "support/Screenshot.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace olvo {
namespace {

using ShortcutsSheetTest = WindowFixture;

// The rows the sheet shows, group by group, as "TITLE|keys|description".
QStringList shownRows(const ShortcutsSheet& sheet)
{
    QStringList rows;
    for (const char* title : {"Playback", "Editing", "Timeline", "Project"}) {
        const auto* cell = sheet.findChild<QWidget*>(QStringLiteral("group:") + QLatin1String(title));
        // A missing group gives an empty list instead of a shorter one, so the caller's check on
        // the number of rows fails plainly.
        if (!cell)
            return {};
        const QList<QLabel*> keys = cell->findChildren<QLabel*>(QStringLiteral("keys"));
        const QList<QLabel*> descriptions = cell->findChildren<QLabel*>(QStringLiteral("description"));
        // Keys and descriptions are paired by position, which holds as long as each row creates
        // one label of each kind, in the same order.
        for (qsizetype i = 0; i < keys.size() && i < descriptions.size(); ++i)
            rows.append(QString(title).toUpper() + '|' + keys[i]->text() + '|' + descriptions[i]->text());
    }
    return rows;
}

TEST_F(ShortcutsSheetTest, ListsTwentySevenRowsInFourGroups)
{
    const QList<ShortcutsSheet::Group>& groups = ShortcutsSheet::groups();
    ASSERT_EQ(groups.size(), 4);
    QList<qsizetype> counts;
    for (const auto& group : groups)
        counts.append(group.rows.size());
    // These counts fix the indexes used below: Playback takes rows 0 to 5, Editing 6 to 16,
    // Timeline 17 to 19 and Project 20 to 26. A row added to one group shifts the indexes of the
    // groups after it.
    EXPECT_EQ(counts, (QList<qsizetype>{6, 11, 3, 7}));

    ShortcutsSheet sheet;
    const QStringList rows = shownRows(sheet);
    ASSERT_EQ(rows.size(), 27);
    EXPECT_EQ(rows.first(), QStringLiteral("PLAYBACK|Space|Play / pause"));
    EXPECT_EQ(rows[1], QStringLiteral("PLAYBACK|J  K  L|Shuttle back · stop · forward (press again to speed up)"));
    EXPECT_EQ(rows[3], QStringLiteral("PLAYBACK|Shift+←  Shift+→|Back / forward one second"));
    EXPECT_EQ(rows[10], QStringLiteral("EDITING|⌫|Delete (everything selected)"));
    EXPECT_EQ(rows[16], QStringLiteral("EDITING|Ctrl+Z  Ctrl+Shift+Z|Undo / redo"));
    EXPECT_EQ(rows[17], QStringLiteral("TIMELINE|Ctrl+=  Ctrl+-|Zoom in / out"));
    EXPECT_EQ(rows[24], QStringLiteral("PROJECT|Ctrl+Alt+E|Export current frame as image"));
    EXPECT_EQ(rows.last(), QStringLiteral("PROJECT|Ctrl+M|Mark a moment while live"));

    // Group titles in capitals; rows unique by their keys within the list.
    QStringList keys;
    for (const auto& group : groups)
        for (const auto& row : group.rows)
            keys.append(row.keys);
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), 27);
}

TEST_F(ShortcutsSheetTest, KeepsItsSizeAndLinesUpTheDescriptionsOfAGroup)
{
    model->setShowsShortcuts(true);
    ShortcutsSheet* sheet = root().shortcutsSheet();
    ASSERT_NE(sheet, nullptr);
    // Positions and sizes are read only once the sheet is on screen, when its layout has been
    // applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->size(), QSize(640, 460));
    EXPECT_TRUE(sheet->isModal());

    for (const char* title : {"Playback", "Editing", "Timeline", "Project"}) {
        const auto* cell = sheet->findChild<QWidget*>(QStringLiteral("group:") + QLatin1String(title));
        ASSERT_NE(cell, nullptr);
        QList<int> starts;
        for (const QLabel* key : cell->findChildren<QLabel*>(QStringLiteral("keys")))
            EXPECT_EQ(key->width(), ShortcutsSheet::keyColumnWidth) << title;
        for (const QLabel* description : cell->findChildren<QLabel*>(QStringLiteral("description")))
            starts.append(description->x());
        ASSERT_FALSE(starts.isEmpty());
        // If as many labels start at the first one's x as there are labels, they all start there.
        EXPECT_EQ(starts.count(starts.first()), starts.size()) << title;
    }
    // Playback and Editing side by side, Timeline and Project below them.
    auto cell = [sheet](const char* title) {
        return sheet->findChild<QWidget*>(QStringLiteral("group:") + QLatin1String(title))->geometry();
    };
    EXPECT_EQ(cell("Playback").top(), cell("Editing").top());
    EXPECT_LT(cell("Playback").left(), cell("Editing").left());
    EXPECT_EQ(cell("Timeline").left(), cell("Playback").left());
    // Editing, with 11 rows against 6, is the taller cell of the upper row. QRect's bottom() is
    // the last row inside the rectangle: a cell at top 0 and 200 high has bottom 199, so Timeline
    // must start at 217 or lower.
    EXPECT_GE(cell("Timeline").top(), cell("Editing").bottom() + 18);
    // The grid scrolls inside the sheet rather than growing it.
    const auto* scroll = sheet->findChild<QScrollArea*>(QStringLiteral("shortcutsScroll"));
    ASSERT_NE(scroll, nullptr);
    // A scroll bar's maximum is above 0 only when the content is taller than the viewport.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

    test::saveScreenshot(*sheet, QStringLiteral("shortcuts-sheet"));
}

TEST_F(ShortcutsSheetTest, DoneAndEscCloseItAndItOpensAgainTheSame)
{
    model->setShowsShortcuts(true);
    ShortcutsSheet* first = root().shortcutsSheet();
    ASSERT_NE(first, nullptr);
    // Copied before the click, since the first sheet may be gone once it closes.
    const QStringList rows = shownRows(*first);
    QTest::mouseClick(first->findChild<QPushButton*>(QStringLiteral("doneButton")), Qt::LeftButton);
    EXPECT_FALSE(model->showsShortcuts());
    EXPECT_EQ(root().shortcutsSheet(), nullptr);

    model->setShowsShortcuts(true);
    ShortcutsSheet* second = root().shortcutsSheet();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(shownRows(*second), rows);
    QTest::keyClick(second, Qt::Key_Escape);
    EXPECT_FALSE(model->showsShortcuts());
    EXPECT_EQ(root().shortcutsSheet(), nullptr);

    // Cleared by the model, the sheet goes away too.
    model->setShowsShortcuts(true);
    // QPointer turns null when the sheet is deleted, so the check accepts a sheet deleted at once
    // as well as one merely hidden.
    QPointer<ShortcutsSheet> third = root().shortcutsSheet();
    model->setShowsShortcuts(false);
    EXPECT_TRUE(!third || !third->isVisible());
}

} // namespace
} // namespace olvo
