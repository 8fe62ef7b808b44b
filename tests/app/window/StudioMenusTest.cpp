/*
 * Drives the main window's menus by item title and checks what each choice does to the model, the
 * editor store, the scene engine and the files on disk. Most choices trigger the action directly;
 * a few tests send real key presses instead, to see which keys reach a menu and which stay with a
 * text field. The panels and questions a choice would open are answered by the fixture's
 * callbacks, which record each request. A test therefore sets the answer first, chooses the item,
 * then reads the record. SceneMenuTest adds a known scene collection, and the last test makes
 * saving fail in order to follow the quit question.
 */
#include "WindowFixture.h"

#include "document/FileSizeLimit.h"
#include "app/window/ProjectNameField.h"
#include "app/window/StudioMenus.h"
#include "document/SyncFolder.h"
#include "streaming/scenes/SceneEngine.h"
#include "support/FreshSettings.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include <optional>

#include <unistd.h>

namespace olvo {
namespace {

// Finds menu items by their full title, including a plain key written into it, as in "Delete   ⌫".
class StudioMenusTest : public WindowFixture {
protected:
    void TearDown() override
    {
        // The sync folder is set through static calls and so outlasts the window. Turning it off
        // here, even after a failed assertion, keeps one test's folder out of the next.
        SyncFolder::disable();
        WindowFixture::TearDown();
    }

    QAction& item(const QString& title)
    {
        QAction* found = window->menus()->action(title);
        EXPECT_NE(found, nullptr) << title.toStdString();
        // An unknown title fails the test but must still yield a reference. This static action
        // stands in for it, so the test can run on without a null dereference.
        static QAction none;
        return found ? *found : none;
    }
    void choose(const QString& title) { item(title).trigger(); }
};

TEST_F(StudioMenusTest, MenusHoldTheirItemsInOrderWithTheirKeys)
{
    QStringList layout;
    for (const QMenu* menu : window->menus()->menus()) {
        layout.append(QStringLiteral("[") + menu->title() + QStringLiteral("]"));
        for (const QAction* action : menu->actions()) {
            if (action->isSeparator())
                layout.append(QStringLiteral("—"));
            else if (action->shortcut().isEmpty())
                layout.append(action->text());
            else
                layout.append(action->text() + QStringLiteral(" = ") + action->shortcut().toString());
        }
    }
    // "Title = keys" marks a real shortcut on the action. Where the key follows three spaces, as
    // in "Split"'s neighbour "Trim Start to Playhead   Q", it is only part of the text and the
    // action has no shortcut. The list also fixes the order of menus, items and separators.
    const QStringList expected{
        "[File]", "New Project = Ctrl+N", "Open Draft… = Ctrl+O", "Import Media… = Ctrl+I", "—", "Sync Folder…",
        "Stop Syncing", "Save = Ctrl+S", "—", "Export… = Ctrl+E", "Export Current Frame… = Ctrl+Alt+E", "—",
        "Settings… = Ctrl+,", "—", "Quit = Ctrl+Q",
        "[Edit]", "Undo = Ctrl+Z", "Redo = Ctrl+Shift+Z",
        "[View]", "Live Workspace = Ctrl+1", "Studio Workspace = Ctrl+2",
        "[Clip]", "Split at Playhead = Ctrl+B", "Trim Start to Playhead   Q", "Trim End to Playhead   W", "—",
        "Duplicate = Ctrl+D", "Delete   ⌫", "Select All = Ctrl+A", "—", "Add / Remove Keyframe = Alt+K",
        "[Playback]", "Play / Pause   Space", "Previous Cut   ↑", "Next Cut   ↓", "Go to Start   Home",
        "Go to End   End",
        "[Timeline]", "Zoom In = Ctrl+=", "Zoom Out = Ctrl+-", "Zoom to Fit   Shift+Z", "—", "Snapping   N",
        "[Session]", "Mark Moment = Ctrl+M",
        "[Scene]", "New Scene = Ctrl+Shift+N", "—", "Add Text", "Add Image…", "Add Colour", "Add Chat", "—",
        "Copy Source = Ctrl+Alt+C", "Paste Source = Ctrl+Alt+V", "—", "Remove Selected Source",
        "[Help]", "Keyboard Shortcuts = Ctrl+/",
    };
    EXPECT_EQ(layout, expected);

    // Every item but Undo and Redo is enabled; those follow the history.
    for (const QMenu* menu : window->menus()->menus()) {
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator() && action->text() != "Undo" && action->text() != "Redo") {
                EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
            }
        }
    }
}

TEST_F(StudioMenusTest, UndoAndRedoFollowTheHistory)
{
    load(projectWithClips({10}));
    EXPECT_FALSE(item("Undo").isEnabled());
    EXPECT_FALSE(item("Redo").isEnabled());

    // 4 lies inside the 10-second clip, so the split leaves two clips and one step to undo. After
    // that single undo the history has nothing further back, and Undo is disabled again.
    model->store().setPlayhead(4);
    choose("Split at Playhead");
    EXPECT_EQ(model->store().project().videoClips.size(), 2);
    EXPECT_TRUE(item("Undo").isEnabled());
    EXPECT_FALSE(item("Redo").isEnabled());

    choose("Undo");
    EXPECT_EQ(model->store().project().videoClips.size(), 1);
    EXPECT_FALSE(item("Undo").isEnabled());
    EXPECT_TRUE(item("Redo").isEnabled());
    choose("Redo");
    EXPECT_EQ(model->store().project().videoClips.size(), 2);

    // Opening a project empties the history again.
    load(projectWithClips({3}));
    EXPECT_FALSE(item("Undo").isEnabled());
    EXPECT_FALSE(item("Redo").isEnabled());
}

TEST_F(StudioMenusTest, WorkspaceItemsSwitchTheWorkspaceAndSceneCopyPasteDoNot)
{
    // Each case starts from the workspace the item should leave. In the last three both are the
    // studio, so they would fail if the item switched to live.
    const struct {
        const char* title;
        Workspace from;
        Workspace to;
    } cases[] = {
        {"Live Workspace", Workspace::studio, Workspace::live},
        {"Studio Workspace", Workspace::live, Workspace::studio},
        {"Open Draft…", Workspace::live, Workspace::studio},
        {"Import Media…", Workspace::live, Workspace::studio},
        {"New Scene", Workspace::studio, Workspace::live},
        {"Add Text", Workspace::studio, Workspace::live},
        {"Add Image…", Workspace::studio, Workspace::live},
        {"Add Colour", Workspace::studio, Workspace::live},
        {"Add Chat", Workspace::studio, Workspace::live},
        {"Copy Source", Workspace::studio, Workspace::studio},
        {"Paste Source", Workspace::studio, Workspace::studio},
        {"Remove Selected Source", Workspace::studio, Workspace::studio},
    };
    for (const auto& c : cases) {
        model->setWorkspace(c.from);
        choose(c.title);
        EXPECT_EQ(model->workspace(), c.to) << c.title;
        // The model's value alone would not show that the window followed, so the view on display
        // is compared too.
        EXPECT_EQ(root().shownWorkspace(), c.to == Workspace::live ? root().liveWorkspace() : root().studioWorkspace())
            << c.title;
    }
}

TEST_F(StudioMenusTest, ProjectItemsCallTheModel)
{
    load(projectWithClips({10, 20}));
    // Kept by value, because New Project replaces the project it is read from.
    const QUuid opened = model->store().project().id;
    choose("New Project");
    EXPECT_NE(model->store().project().id, opened);
    EXPECT_TRUE(model->store().project().videoClips.isEmpty());

    // Export and save frame ask for a file only for a project with a clip.
    choose("Export…");
    EXPECT_EQ(model->banner(), QStringLiteral("Nothing to export — add a clip first."));
    load(projectWithClips({10}));
    choose("Export…");
    // The list holds every name proposed so far. One entry means the earlier Export, on a project
    // without clips, showed its banner and never reached the panel.
    EXPECT_EQ(exportPanels, QStringList{"Untitled.mp4"});
    model->store().setPlayhead(83.4);
    choose("Export Current Frame…");
    EXPECT_EQ(framePanels.size(), 1);

    choose("Sync Folder…");
    EXPECT_EQ(folderPanels, 1);
    choose("Settings…");
    EXPECT_EQ(settingsOpened, 1);
    choose("Keyboard Shortcuts");
    EXPECT_TRUE(model->showsShortcuts());
    EXPECT_NE(root().shortcutsSheet(), nullptr);
}

TEST_F(StudioMenusTest, SaveSaysSoEvenWhenNothingWasWritten)
{
    choose("Save");
    EXPECT_EQ(model->banner(), QStringLiteral("Saved."));
    // The untouched new project is reported as saved though it has no stored copy. The second half
    // repeats the choice with a clip in the project and a sync folder on, where a copy must exist.
    EXPECT_FALSE(isStored(model->store().project().id));

    test::TempDir folder;
    SyncFolder::enable(folder.path());
    load(projectWithClips({2}));
    choose("Save");
    EXPECT_EQ(model->banner(), QStringLiteral("Saved — syncing to the sync folder."));
    EXPECT_TRUE(isStored(model->store().project().id));
}

TEST_F(StudioMenusTest, EditingItemsActOnTheStore)
{
    load(projectWithClips({10, 20}));
    EditorStore& store = model->store();

    // Duplicate works on the selection and takes two clips to three. Delete then needs no new
    // selection to bring them back to two.
    store.setSelection(Selection::videoClip(store.project().videoClips[0].id));
    choose("Duplicate");
    EXPECT_EQ(store.project().videoClips.size(), 3);
    choose("Delete   ⌫");
    EXPECT_EQ(store.project().videoClips.size(), 2);

    store.setPlayhead(4);
    // With nothing selected, the trim has to find its clip from the playhead: 4 falls in the first
    // clip, whose length becomes 4. That new end is the cut the Next Cut check below expects when
    // starting from 0.
    store.setSelection(Selection());
    choose("Trim End to Playhead   W");
    EXPECT_DOUBLE_EQ(store.project().videoClips[0].timelineRange.duration, 4);

    choose("Go to End   End");
    EXPECT_DOUBLE_EQ(store.playhead(), store.project().duration());
    choose("Go to Start   Home");
    EXPECT_DOUBLE_EQ(store.playhead(), 0);
    choose("Next Cut   ↓");
    EXPECT_DOUBLE_EQ(store.playhead(), 4);
    choose("Previous Cut   ↑");
    EXPECT_DOUBLE_EQ(store.playhead(), 0);
    choose("Play / Pause   Space");
    EXPECT_EQ(player->toggles, 1);

    const double zoom = store.zoom();
    choose("Zoom In");
    // One step multiplies the zoom by 1.4 and the opposite step divides by it. The result is
    // compared with a small tolerance because the round trip in floating point need not be exact.
    EXPECT_NEAR(store.zoom(), zoom * 1.4, 1e-9);
    choose("Zoom Out");
    EXPECT_NEAR(store.zoom(), zoom, 1e-9);
    const bool snapping = store.snappingEnabled();
    choose("Snapping   N");
    EXPECT_NE(store.snappingEnabled(), snapping);
}

TEST_F(StudioMenusTest, KeyframeItemTogglesOnlyForAnItemWithAStart)
{
    load(projectWithClips({10}));
    EditorStore& store = model->store();
    choose("Add / Remove Keyframe"); // nothing selected
    // An empty undo stack shows that the choice left no step behind, not just that no keyframe
    // appeared.
    EXPECT_TRUE(store.undoStack().isEmpty());

    store.setSelection(Selection::videoClip(store.project().videoClips[0].id));
    store.setPlayhead(3);
    choose("Add / Remove Keyframe");
    EXPECT_EQ(store.undoStack().size(), 1);
    EXPECT_TRUE(store.playheadIsOnKeyframe());
    EXPECT_EQ(store.selectedItemKeyframeTimes(), QList<double>{3});
    // The playhead has not moved from 3, so the same item now finds the keyframe it added and
    // removes it.
    choose("Add / Remove Keyframe");
    EXPECT_FALSE(store.playheadIsOnKeyframe());
    EXPECT_TRUE(store.selectedItemKeyframeTimes().isEmpty());
}

TEST_F(StudioMenusTest, SelectAllSelectsTheTextOfAFieldBeingEditedElseEveryItem)
{
    load(projectWithClips({10, 20}));
    EditorStore& store = model->store();

    bar().nameField()->beginEditing();
    QLineEdit* field = bar().nameField()->editor();
    // Clears any selection that beginning the edit may have made, so the selected text checked
    // below must come from Ctrl+A.
    field->deselect();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), field->text());
    // The field still has the focus, so the menu item must leave both the single and the multiple
    // selection of the store empty.
    choose("Select All");
    EXPECT_TRUE(store.selection().isNone());
    EXPECT_TRUE(store.multiSelection().isEmpty());

    // Takes the focus out of the name field; the same item now reaches the store and selects both
    // clips.
    root().setFocus();
    choose("Select All");
    EXPECT_EQ(store.selectedItems().size(), 2);
}

TEST_F(StudioMenusTest, MarkMomentAsksToGoLiveFirst)
{
    choose("Mark Moment");
    EXPECT_EQ(model->banner(), QStringLiteral("Go live first — moments mark points in a running stream."));
}

TEST_F(StudioMenusTest, KeyEquivalentsReachTheItemsPlainKeysInTitlesDoNot)
{
    // Sent to the window as a key press, not through choose(), so this covers the shortcut itself.
    QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(model->workspace(), Workspace::live);
    QTest::keyClick(window.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(model->workspace(), Workspace::studio);
    QTest::keyClick(window.get(), Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_TRUE(model->showsShortcuts());
    ASSERT_NE(root().shortcutsSheet(), nullptr);
    // The sheet is modal, so it is closed before the test goes on to type in the main window.
    QTest::keyClick(root().shortcutsSheet(), Qt::Key_Escape);

    // Q while a text field has the focus types Q.
    bar().nameField()->beginEditing();
    QLineEdit* field = bar().nameField()->editor();
    // Emptied first, so the text afterwards is exactly what the key typed.
    field->clear();
    QTest::keyClick(field, Qt::Key_Q);
    EXPECT_EQ(field->text(), QStringLiteral("q"));
}

// The Scene menu on the model's scene engine, with user defaults of its own
// (the engine stores the scene collection at every change).
class SceneMenuTest : public StudioMenusTest {
protected:
    // The settings are cleared before the base class builds the model, so its scene engine cannot
    // start from a collection stored by an earlier run. The test's name is part of the settings
    // name, which keeps the tests of this class apart.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        test::clearSettingsOf(QStringLiteral("Olvo Scene Menu Tests %1").arg(QString::fromLatin1(info->name())));
        StudioMenusTest::SetUp();
        SceneCollection collection;
        collection.scenes.append(LiveScene{QUuid::createUuid(), QStringLiteral("Camera"), {}});
        // The active scene is named by id, so it must be the id of a scene in the same collection.
        // The tests then start from one scene, "Camera", with no sources.
        collection.activeSceneID = collection.scenes[0].id;
        scenes().setCollection(collection);
    }

    SceneEngine& scenes() { return model->scenes(); }
    // Reads the scene that is active at the time of the call, so the tests ask again after each
    // step.
    const QList<LiveSource>& sources() { return scenes().activeScene().sources; }
};

TEST_F(SceneMenuTest, AddingItemsShowTheLiveWorkspaceAndAddToTheActiveScene)
{
    model->setWorkspace(Workspace::studio);
    choose("Add Text");
    EXPECT_EQ(model->workspace(), Workspace::live);
    ASSERT_EQ(sources().size(), 1);
    EXPECT_EQ(sources()[0].kind, LiveSource::Kind::text);

    model->setWorkspace(Workspace::studio);
    choose("Add Colour");
    EXPECT_EQ(model->workspace(), Workspace::live);
    // A colour goes to the end of the list, while text, chat and images go to the front. After all
    // four the order is Logo, chat, text, Background, which is why the checks use index 0 for the
    // others and last() here.
    EXPECT_EQ(sources().last().name, QStringLiteral("Background"));

    choose("Add Chat");
    ASSERT_EQ(sources().size(), 3);
    EXPECT_EQ(sources()[0].kind, LiveSource::Kind::chat);
    EXPECT_EQ(sources()[0].frame, (LiveBox{0.06, 0.58, 0.64, 0.3}));
    EXPECT_EQ(scenes().selectedSourceID(), sources()[0].id);

    choose("Add Image…");
    // imageChoice is still empty, which is the answer of a dismissed panel: the panel was asked
    // for once, but no source may be added.
    EXPECT_EQ(imagePanels, 1);
    EXPECT_EQ(sources().size(), 3) << "the panel was dismissed";
    // The second try answers with a real image file on disk. The source takes its name from the
    // file's name without the extension, so Logo.png becomes "Logo".
    QTemporaryDir folder;
    imageChoice = folder.filePath(QStringLiteral("Logo.png"));
    QImage logo(20, 20, QImage::Format_RGB32);
    logo.fill(Qt::white);
    ASSERT_TRUE(logo.save(*imageChoice));
    model->setWorkspace(Workspace::studio);
    choose("Add Image…");
    EXPECT_EQ(model->workspace(), Workspace::live);
    ASSERT_EQ(sources().size(), 4);
    EXPECT_EQ(sources()[0].name, QStringLiteral("Logo"));

    model->setWorkspace(Workspace::studio);
    choose("New Scene");
    EXPECT_EQ(model->workspace(), Workspace::live);
    ASSERT_EQ(scenes().collection().scenes.size(), 2);
    // The new scene is the second in the collection, is numbered accordingly and becomes the
    // active one.
    EXPECT_EQ(scenes().activeScene().name, QStringLiteral("Scene 2"));
}

TEST_F(SceneMenuTest, SourceItemsActOnTheSelectedSourceAndNeverSwitch)
{
    scenes().addColorSource();
    scenes().addTextSource();
    // Text is added in front of the colour, so index 0 is the text source.
    const QUuid text = sources()[0].id;
    // Adding a source can leave it selected, so the selection is cleared to test the items with
    // nothing to act on.
    scenes().setSelectedSourceID(std::nullopt);
    model->setWorkspace(Workspace::studio);

    choose("Copy Source");
    choose("Remove Selected Source");
    EXPECT_TRUE(scenes().copiedSources().isEmpty()) << "nothing selected";
    EXPECT_EQ(sources().size(), 2);

    scenes().setSelectedSourceID(text);
    choose("Copy Source");
    ASSERT_EQ(scenes().copiedSources().size(), 1);
    // The copy keeps the id of its source. The new id is given on pasting, so that two sources in
    // the scene never share one.
    EXPECT_EQ(scenes().copiedSources()[0].id, text);
    choose("Paste Source");
    ASSERT_EQ(sources().size(), 3);
    EXPECT_NE(sources()[0].id, text);
    EXPECT_EQ(sources()[0].kind, LiveSource::Kind::text);
    EXPECT_EQ(scenes().selectedSourceID(), sources()[0].id);

    // Pasting selected the new source, so this removes the pasted one and leaves the two from the
    // start.
    choose("Remove Selected Source");
    EXPECT_EQ(sources().size(), 2);
    EXPECT_EQ(scenes().selectedSourceID(), std::nullopt);
    EXPECT_EQ(model->workspace(), Workspace::studio);
}

TEST_F(StudioMenusTest, QuittingWhenTheProjectCannotBeSavedAsksAndMayKeepTheEdits)
{
    // Otherwise closing the only window would ask the whole test application to quit partway
    // through.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    load(projectWithClip("Trip"));
    // A first save creates the project's folder, whose permissions are changed below, and puts the
    // name "Trip" on disk for later edits to differ from.
    ASSERT_FALSE(model->saveNow().error);
    const QString folder = ProjectStore::projectFolder(model->store().project().id);
    // Remembered so the folder can be made writable again exactly as it was.
    const QFileDevice::Permissions writable = QFileInfo(folder).permissions();
    model->store().mutate([](Project& project) { project.name = QStringLiteral("Trip, edited"); });

    // The project's folder turns read-only. The superuser writes anywhere:
    // for it a full disk stands in.
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Held in an optional so that reset() can lift the limit in the middle of the test, and
    // emplace() can set it again.
    std::optional<test::FileSizeLimit> full;
    if (::geteuid() == 0)
        full.emplace(16);

    // The answer must be set before Quit, because the question is asked and answered while the
    // window closes.
    unsavedChoice = MainWindow::UnsavedChoice::keepOpen;
    choose("Quit");
    ASSERT_EQ(unsavedQuestions.size(), 1);
    EXPECT_TRUE(unsavedQuestions[0].startsWith(QStringLiteral("Trip, edited: "))) << unsavedQuestions[0].toStdString();
    EXPECT_GT(unsavedQuestions[0].size(), QStringLiteral("Trip, edited: ").size()) << "the error in words";
    EXPECT_TRUE(window->isVisible());
    // Keeping the window open must also keep the edit in the store, so the user can try again.
    EXPECT_EQ(model->store().project().name, QStringLiteral("Trip, edited"));
    ASSERT_TRUE(model->banner());
    EXPECT_TRUE(model->banner()->startsWith(QStringLiteral("Couldn't save — "))) << model->banner()->toStdString();

    // Writable again, quitting saves and closes without a word.
    full.reset();
    ASSERT_TRUE(QFile::setPermissions(folder, writable));
    choose("Quit");
    // The count is a running total: still 1 means this quit asked nothing new.
    EXPECT_EQ(unsavedQuestions.size(), 1);
    EXPECT_FALSE(window->isVisible());
    // Read back from disk rather than from the model, which would show the new name whether or not
    // it was saved.
    EXPECT_EQ(ProjectStore::load(model->store().project().id, {}).name, QStringLiteral("Trip, edited"));

    // Told to quit anyway, it closes and the edit is lost.
    window->show();
    model->store().mutate([](Project& project) { project.name = QStringLiteral("Trip, lost"); });
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    if (::geteuid() == 0)
        full.emplace(16);
    unsavedChoice = MainWindow::UnsavedChoice::closeWithoutSaving;
    choose("Quit");
    EXPECT_EQ(unsavedQuestions.size(), 2);
    EXPECT_FALSE(window->isVisible());
    full.reset();
    ASSERT_TRUE(QFile::setPermissions(folder, writable));
    // The file still has the name from the last successful save, so "Trip, lost" was never
    // written.
    EXPECT_EQ(ProjectStore::load(model->store().project().id, {}).name, QStringLiteral("Trip, edited"));
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

} // namespace
} // namespace olvo
