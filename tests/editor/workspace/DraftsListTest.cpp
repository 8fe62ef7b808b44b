/*
 * Checks the drafts list against projects really stored on disk: what it shows, and what opening,
 * renaming, exporting, deleting and choosing a sync folder do. The list reads on a worker, so a
 * test that changes the stored projects waits for the read to end before it looks at the rows.
 * Reads can replace the rows, so they are fetched again after an action instead of being kept.
 * Dialogs stay open without blocking, which lets a test click their buttons.
 */
#include "editor/workspace/DraftsList.h"

#include "WorkspaceFixture.h"
#include "editor/workspace/DraftRow.h"
#include "editor/workspace/EmptyHint.h"

#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>

namespace olvo {
namespace {

// Helpers to open a list, wait for its reads and reach menu entries and dialog buttons by their
// text.
class DraftsListTest : public test::WorkspaceFixture {
protected:
    // A list, shown, once it has read the stored projects.
    std::unique_ptr<DraftsList> makeList()
    {
        auto list = std::make_unique<DraftsList>(*model);
        list->resize(280, 500);
        list->show();
        // Without this wait the rows would still be empty, since a new list starts with a read in
        // progress.
        waitForRead(*list);
        return list;
    }

    // The projects are read on a worker; the list shows them afterwards.
    static void waitForRead(const DraftsList& list)
    {
        // Runs the event loop while waiting, so the worker's result can be delivered. After 10 s
        // the test is marked as failed but continues.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !list.isReading(); }, 10000));
    }

    static QStringList names(const DraftsList& list)
    {
        QStringList shown;
        for (const DraftRow* row : list.rows())
            shown.append(row->project().name);
        return shown;
    }

    static QAction* menuAction(DraftRow* row, const QString& text, std::unique_ptr<QMenu>& menu)
    {
        // The menu has no parent, so the caller's pointer owns it. The returned action belongs to
        // that menu and dies with it: the next call with the same pointer deletes both.
        menu.reset(row->makeContextMenu(nullptr));
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    static QPushButton* dialogButton(QWidget* dialog, const QString& text)
    {
        // The ampersand that marks a keyboard shortcut is removed before comparing, as it may be
        // part of the button's text.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text().remove('&') == text)
                return button;
        return nullptr;
    }

    static QString trashFolder()
    {
        // The home trash of the freedesktop layout, where trashed items themselves lie in the
        // files folder below.
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    }

    // Two drafts (the newer with three clips) and a stored project with
    // audio only.
    void storeThree()
    {
        store(projectWithClips("Older", 1));
        // A short pause gives the two saves different times, on which the newest-first order
        // depends.
        QTest::qWait(5);
        store(projectWithClips("Newer", 3));
        // It has sound but no video clip, so the list must leave it out even though it is the
        // latest save.
        Project audioOnly = Project::makeNew();
        audioOnly.name = "Only sound";
        AudioClip audio;
        audio.assetID = mediaFile("song.m4a");
        audio.timelineRange = {0, 5};
        audioOnly.audioClips.append(audio);
        store(audioOnly);
    }
};

TEST_F(DraftsListTest, ListsStoredProjectsWithClipsNewestFirst)
{
    auto empty = makeList();
    ASSERT_NE(empty->emptyHint(), nullptr);
    EXPECT_EQ(empty->emptyHint()->symbol(), "tray");
    EXPECT_EQ(empty->emptyHint()->title(), "No drafts");
    EXPECT_EQ(empty->emptyHint()->detail(), "Projects you edit are saved here automatically.");

    storeThree();
    auto list = makeList();
    EXPECT_EQ(names(*list), QStringList({"Newer", "Older"}));
    // The clips are 2 s each: three give 00:06, one gives 00:02.
    EXPECT_EQ(DraftRow::summary(list->rows()[0]->project()), "3 clips · 00:06");
    EXPECT_EQ(DraftRow::summary(list->rows()[1]->project()), "1 clip · 00:02");
    EXPECT_EQ(list->emptyHint(), nullptr);
}

TEST_F(DraftsListTest, ReadsOnAWorkerAndOpensWithWhatTheReaderCut)
{
    Project wordy = projectWithClips("Wordy", 1);
    wordy.textOverlays = {TextOverlay{}};
    // 20 characters over the limit, so the reader has something to cut.
    wordy.textOverlays[0].text = QString(TextOverlay::maxLength + 20, QLatin1Char('w'));
    store(wordy);

    auto list = std::make_unique<DraftsList>(*model);
    list->show();
    // No event has been processed since the list was made, so finding no rows shows that the
    // constructor did not read by itself.
    EXPECT_TRUE(list->isReading());
    EXPECT_TRUE(list->rows().isEmpty()) << "nothing is read on the GUI thread";
    // Reloads asked for meanwhile are one more read once this one ends.
    list->reload();
    list->reload();
    waitForRead(*list);
    ASSERT_EQ(names(*list), QStringList({"Wordy"}));

    QTest::mouseClick(list->rows()[0], Qt::LeftButton);
    EXPECT_EQ(editor().project().id, wordy.id);
    EXPECT_EQ(editor().project().textOverlays[0].text.size(), TextOverlay::maxLength);
    // The notice about the cut appears on opening the draft, although the text was cut while
    // reading.
    EXPECT_EQ(model->banner(), QStringLiteral("A text longer than 5,000 characters was cut to its first 5,000."));
}

TEST_F(DraftsListTest, ClickingARowOpensTheDraftAndTheHighlightFollows)
{
    storeThree();
    auto list = makeList();
    DraftRow* older = list->rows()[1];
    // Copied before the click, because opening a draft may replace the rows and leave the pointer
    // dangling.
    const QUuid olderID = older->project().id;
    QTest::mouseClick(older, Qt::LeftButton);
    EXPECT_EQ(editor().project().id, olderID);
    EXPECT_EQ(editor().project().name, "Older");
    EXPECT_TRUE(list->rows()[1]->isOpenProject());
    EXPECT_FALSE(list->rows()[0]->isOpenProject());
}

TEST_F(DraftsListTest, TheMenuOffersOpenRenameExportAndDelete)
{
    storeThree();
    auto list = makeList();
    std::unique_ptr<QMenu> menu(list->rows()[0]->makeContextMenu(nullptr));
    QStringList texts;
    for (QAction* action : menu->actions())
        texts.append(action->isSeparator() ? "—" : action->text());
    EXPECT_EQ(texts, QStringList({"Open", "Rename…", "Export…", "—", "Delete"}));

    // Resets the pointer and so deletes the menu made above; its actions must not be used from
    // here on.
    QAction* exportAction = menuAction(list->rows()[0], "Export…", menu);
    exportAction->trigger();
    // This draft was never opened: the export takes it from the list and proposes its name with
    // .mp4 added.
    ASSERT_EQ(exportPanels.size(), 1) << "the stored draft goes to the export panel";
    EXPECT_EQ(exportPanels[0].proposedFileName, "Newer.mp4");

    menuAction(list->rows()[1], "Open", menu)->trigger();
    EXPECT_EQ(editor().project().name, "Older");
}

TEST_F(DraftsListTest, RenamingGoesThroughTheDialog)
{
    storeThree();
    auto list = makeList();
    std::unique_ptr<QMenu> menu;

    // Confirmed with a name: the stored draft is renamed and the list reloads.
    menuAction(list->rows()[1], "Rename…", menu)->trigger();
    ASSERT_NE(list->renameDialog(), nullptr);
    EXPECT_EQ(list->renameDialog()->windowTitle(), "Rename draft");
    EXPECT_EQ(list->renameField()->text(), "Older");
    // The spaces at both ends are trimmed before the name is stored.
    list->renameField()->setText("  Holiday cut ");
    QTest::mouseClick(dialogButton(list->renameDialog(), "Rename"), Qt::LeftButton);
    QCoreApplication::processEvents();
    waitForRead(*list);
    // Looks for the name at any position, so it holds whether or not renaming changes the order.
    EXPECT_TRUE(names(*list).contains("Holiday cut")) << names(*list).join(", ").toStdString();

    // Cancelled, or confirmed with only spaces: nothing changes.
    for (const QString& button : {QString("Cancel"), QString("Rename")}) {
        // The menu comes from the first row on each pass, and neither pass may change that row's
        // name.
        menuAction(list->rows()[0], "Rename…", menu)->trigger();
        const QString before = list->rows()[0]->project().name;
        list->renameField()->setText("   ");
        QTest::mouseClick(dialogButton(list->renameDialog(), button), Qt::LeftButton);
        QCoreApplication::processEvents();
        // Reads from disk again, so the comparison is with the stored name and not with what the
        // row still had in memory.
        list->reload();
        waitForRead(*list);
        EXPECT_EQ(list->rows()[0]->project().name, before) << button.toStdString();
    }
}

TEST_F(DraftsListTest, DeletingAsksFirstAndMovesTheFolderToTheTrash)
{
    storeThree();
    auto list = makeList();
    DraftRow* older = list->rows()[1];
    // A copy that outlives the row; it is saved again after the delete to see whether the project
    // could come back.
    const Project draft = older->project();
    const QString folder = ProjectStore::projectFolder(draft.id);
    std::unique_ptr<QMenu> menu;

    menuAction(older, "Delete", menu)->trigger();
    ASSERT_NE(list->deleteConfirmation(), nullptr);
    QTest::mouseClick(dialogButton(list->deleteConfirmation(), "Cancel"), Qt::LeftButton);
    QCoreApplication::processEvents();
    // Cancelling leaves both the file and the row in place.
    EXPECT_TRUE(QFileInfo::exists(folder + "/project.json"));
    EXPECT_EQ(names(*list), QStringList({"Newer", "Older"}));

    menuAction(list->rows()[1], "Delete", menu)->trigger();
    ASSERT_NE(list->deleteConfirmation(), nullptr);
    QTest::mouseClick(dialogButton(list->deleteConfirmation(), "Delete"), Qt::LeftButton);
    QCoreApplication::processEvents();

    EXPECT_FALSE(QFileInfo::exists(folder));
    // The row is gone without waiting for a read.
    EXPECT_EQ(names(*list), QStringList({"Newer"}));
    const QStringList trashed = QDir(trashFolder() + "/files").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Exactly one folder, which also requires that the trash was empty when the test began.
    ASSERT_EQ(trashed.size(), 1) << "kept in the trash, not erased";
    EXPECT_TRUE(QFileInfo::exists(trashFolder() + "/files/" + trashed[0] + "/project.json"));
    // A late save, such as one from an editor that still holds the project, must be refused, or
    // the deleted draft would reappear in the list.
    EXPECT_EQ(ProjectStore::save(draft), ProjectStore::SaveOutcome::projectDeleted) << "never written back";
    list->reload();
    waitForRead(*list);
    EXPECT_EQ(names(*list), QStringList({"Newer"}));
}

TEST_F(DraftsListTest, ADeleteThatFailsIsSaidAndKeepsTheDraft)
{
    storeThree();
    // A file where the trash folder would be: nothing can be moved there.
    QDir(trashFolder()).removeRecursively();
    // The parent folder must exist before a plain file can take the trash folder's place.
    QDir().mkpath(QFileInfo(trashFolder()).absolutePath());
    QFile blocker(trashFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    auto list = makeList();
    const Project draft = list->rows()[1]->project();
    // Called directly, without the confirmation dialog, to get at the result: false when the
    // folder could not be moved.
    EXPECT_FALSE(list->deleteDraft(draft));
    waitForRead(*list);
    ASSERT_TRUE(model->banner());
    EXPECT_TRUE(model->banner()->startsWith("Couldn't delete “Older” — ")) << model->banner()->toStdString();
    EXPECT_EQ(names(*list), QStringList({"Newer", "Older"}));
    EXPECT_TRUE(QFileInfo::exists(ProjectStore::projectFolder(draft.id) + "/project.json"));
    // A delete that fails must leave the project open for saving; if it still counted as deleted,
    // later edits to it would be refused.
    EXPECT_EQ(ProjectStore::save(draft), ProjectStore::SaveOutcome::saved) << "not marked as deleted";
    // Nothing was moved anywhere else in place of the trash.
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/files/" + QFileInfo(ProjectStore::projectFolder(draft.id)).fileName()));
    // Removes the blocking file so that a trash folder can be created there again.
    QFile::remove(trashFolder());
}

TEST_F(DraftsListTest, TheSyncRowSaysWhereProjectsLive)
{
    auto list = makeList();
    EXPECT_EQ(list->syncSymbol(), "icloud.slash");
    EXPECT_EQ(list->syncStatus(), "On this computer only");
    EXPECT_EQ(list->syncButton()->text(), "Sync with other devices…");

    test::TempDir parent;
    const QString edits = parent.filePath("Edits");
    ASSERT_TRUE(QDir().mkpath(edits));
    // Has to be set before the click, which opens the folder panel once and takes this folder.
    syncFolderChoice = edits;
    QTest::mouseClick(list->syncButton(), Qt::LeftButton);
    EXPECT_EQ(folderPanels, 1);
    EXPECT_EQ(list->syncSymbol(), "icloud");
    // Shows the folder's own name, not its full path.
    EXPECT_EQ(list->syncStatus(), "Syncing with “Edits”");
    EXPECT_EQ(list->syncButton()->text(), "Change…");
}

TEST_F(DraftsListTest, RefreshesEveryFifteenSecondsWhileShownAndFindsNewDrafts)
{
    auto list = makeList();
    EXPECT_TRUE(list->isRefreshing());
    EXPECT_EQ(DraftsList::kRefreshIntervalMs, 15000);
    list->hide();
    // A hidden list does no periodic reads, so changes made meanwhile go unnoticed until it is
    // shown.
    EXPECT_FALSE(list->isRefreshing());

    // Written by another program while the tab is hidden: there on showing.
    store(projectWithClips("From elsewhere", 1));
    // Showing starts a read at once; the wait below relies on it and does not sit out the 15 s
    // interval.
    list->show();
    waitForRead(*list);
    EXPECT_EQ(names(*list), QStringList({"From elsewhere"}));
}

} // namespace
} // namespace olvo
