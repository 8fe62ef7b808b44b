// The Scenes dock on a real scene engine: rows, header buttons, the row
// menu and the inline rename.
#include "DocksTestSupport.h"

#include "engine/Theme.h"
#include "live/docks/DockButton.h"
#include "live/docks/ScenesDock.h"
#include "streaming/scenes/SceneEngine.h"
#include "support/Screenshot.h"

#include <QLineEdit>

namespace olvo {
namespace {

// Each test drives the dock through its buttons, rows and menus and then compares two readings:
// names() asks the engine what is stored, shown() reads what the row widgets display. A test that
// checks both notices a dock that lags behind its engine.
class ScenesDockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::freshDockSettings();
        engine = std::make_unique<SceneEngine>();
        dock = std::make_unique<ScenesDock>(*engine);
        dock->resize(270, 260);
        dock->show();
    }
    // The dock was built on a reference to the engine, so it has to go first.
    void TearDown() override
    {
        dock.reset();
        engine.reset();
    }

    QStringList names() const
    {
        QStringList list;
        for (const LiveScene& scene : engine->collection().scenes)
            list << scene.name;
        return list;
    }
    // What each row shows: "<number> <name>[ ON AIR]".
    QStringList shown() const
    {
        QStringList list;
        // The number is taken to be the first label in the row, so a label created ahead of it
        // would break this helper. A row being renamed has no "sceneName" label; its field text
        // appears in brackets instead, as in "2 [Scene 2]".
        for (DockRow* row : dock->rows()) {
            QString line = row->findChildren<QLabel*>().first()->text();
            if (auto* name = row->findChild<QLabel*>("sceneName"))
                line += " " + name->text();
            if (auto* field = row->findChild<QLineEdit*>("sceneNameField"))
                line += " [" + field->text() + "]";
            if (row->findChild<QLabel*>("onAirBadge"))
                line += " ON AIR";
            list << line;
        }
        return list;
    }
    // The menu is built anew on every call, so its enabled items reflect the engine at that
    // moment. The caller owns it, and an action found in it is valid only while the menu lives.
    std::unique_ptr<QMenu> menuOf(int row) { return dock->rows()[row]->makeContextMenu(); }
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test
    // carries on with its next line.
    void choose(int row, const QString& item)
    {
        std::unique_ptr<QMenu> menu = menuOf(row);
        QAction* action = test::menuAction(*menu, {item});
        ASSERT_TRUE(action) << item.toStdString();
        ASSERT_TRUE(action->isEnabled()) << item.toStdString();
        action->trigger();
    }

    std::unique_ptr<SceneEngine> engine;
    std::unique_ptr<ScenesDock> dock;
};

TEST_F(ScenesDockTest, WithOneSceneNothingDeletesAndMovingChangesNothing)
{
    ASSERT_EQ(engine->collection().scenes.size(), 1);
    EXPECT_EQ(dock->detail(), "1");
    EXPECT_EQ(shown(), QStringList({"1 Camera ON AIR"}));
    EXPECT_FALSE(dock->deleteButton()->isEnabled());
    EXPECT_EQ(dock->deleteButton()->toolTip(), "Delete scene");
    std::unique_ptr<QMenu> menu = menuOf(0);
    EXPECT_EQ(test::menuTitles(*menu), QStringList({"Rename", "Duplicate", "Move Up", "Move Down", "---", "Delete"}));
    EXPECT_FALSE(test::menuAction(*menu, {"Delete"})->isEnabled());
    // A copy by value, so later changes in the engine cannot reach it. choose() also asserts that
    // an item is enabled, so with one scene both moves are offered and simply have no effect,
    // unlike Delete.
    const SceneCollection before = engine->collection();
    choose(0, "Move Up");
    choose(0, "Move Down");
    EXPECT_EQ(engine->collection(), before);
    // Clicked anyway, the disabled header button does nothing.
    dock->deleteButton()->click();
    EXPECT_EQ(engine->collection(), before);

    // The active row: the accent number, the white semibold name, the badge.
    DockRow* row = dock->rows().first();
    EXPECT_TRUE(row->isSelected());
    auto* name = row->findChild<QLabel*>("sceneName");
    EXPECT_TRUE(test::sameColour(test::textColour(name), Theme::white()));
    EXPECT_EQ(name->font().weight(), QFont::DemiBold);
    EXPECT_TRUE(test::sameColour(test::textColour(row->findChildren<QLabel*>().first()), Theme::accent()));
}

TEST_F(ScenesDockTest, TheHeaderAddsDuplicatesAndDeletesTheActiveScene)
{
    dock->newButton()->click();
    EXPECT_EQ(dock->detail(), "2");
    EXPECT_EQ(shown(), QStringList({"1 Camera", "2 Scene 2 ON AIR"}));
    // The new scene starts with a copy of the active scene's camera.
    EXPECT_EQ(engine->activeScene().sources.size(), 1);
    EXPECT_TRUE(dock->deleteButton()->isEnabled());

    dock->duplicateButton()->click();
    EXPECT_EQ(shown(), QStringList({"1 Camera", "2 Scene 2", "3 Scene 2 copy ON AIR"}));
    // The active scene is the third of three, so its predecessor "Scene 2" takes over.
    dock->deleteButton()->click();
    // The scene before the deleted one becomes active.
    EXPECT_EQ(shown(), QStringList({"1 Camera", "2 Scene 2 ON AIR"}));
    EXPECT_EQ(dock->detail(), "2");

    // An unselected row's menu acts on its own scene.
    choose(0, "Duplicate");
    // The copy of row 0 lands at the end of the list, not beside its original, and becomes active
    // although "Camera" was not.
    EXPECT_EQ(names(), QStringList({"Camera", "Scene 2", "Camera copy"}));
    EXPECT_EQ(engine->activeScene().name, "Camera copy");
    // The move swaps rows 2 and 1. The badge follows the scene rather than the position.
    choose(2, "Move Up");
    EXPECT_EQ(shown(), QStringList({"1 Camera", "2 Camera copy ON AIR", "3 Scene 2"}));
    // Deleting a scene that is not active leaves the active one alone; only its number changes,
    // from 2 to 1.
    choose(0, "Delete");
    EXPECT_EQ(shown(), QStringList({"1 Camera copy ON AIR", "2 Scene 2"}));
    test::saveScreenshot(*dock, QStringLiteral("live-scenes-dock"));
}

TEST_F(ScenesDockTest, AClickActivatesAndADoubleClickRenamesWithoutActivating)
{
    // Adding a scene activates it, so the first is made active again. Otherwise the double click
    // would hit the active row and could not show that renaming leaves activation alone.
    engine->addScene();
    engine->activateScene(engine->collection().scenes[0].id);
    ASSERT_EQ(shown(), QStringList({"1 Camera ON AIR", "2 Scene 2"}));

    test::doubleClickRow(dock->rows()[1]);
    EXPECT_EQ(dock->renaming(), engine->collection().scenes[1].id);
    EXPECT_EQ(shown(), QStringList({"1 Camera ON AIR", "2 [Scene 2]"}));
    ASSERT_TRUE(dock->nameField());
    EXPECT_EQ(dock->nameField()->placeholderText(), "Scene name");

    // Clicking another row leaves the field open.
    test::clickRow(dock->rows()[0]);
    EXPECT_TRUE(dock->nameField());
    QLineEdit* field = dock->nameField();
    // Selecting everything makes the typed text replace "Scene 2" instead of extending it. The
    // blanks around the new name are typed on purpose: "  Interview  " has to be stored as
    // "Interview".
    field->selectAll();
    QTest::keyClicks(field, "  Interview  ");
    QTest::keyClick(dock->nameField(), Qt::Key_Return);
    EXPECT_FALSE(dock->renaming());
    EXPECT_EQ(names(), QStringList({"Camera", "Interview"}));

    test::clickRow(dock->rows()[1]);
    EXPECT_EQ(shown(), QStringList({"1 Camera", "2 Interview ON AIR"}));
}

TEST_F(ScenesDockTest, ABlankNameOrEscapeKeepsTheOldNameAndTheNextRenameStartsFromIt)
{
    const QUuid id = engine->collection().scenes[0].id;
    struct Case {
        const char* typed;
        Qt::Key end;
        const char* stored;
    };
    // The cases share one scene and run in order. The first two must leave "Camera" in place for
    // the next pass, and the third changes the stored name to "Studio", which the steps after the
    // loop rely on.
    for (const Case& c : {Case{"   ", Qt::Key_Return, "Camera"}, Case{"Abandoned", Qt::Key_Escape, "Camera"},
                          Case{"\tStudio  ", Qt::Key_Return, "Studio"}}) {
        SCOPED_TRACE(c.typed);
        choose(0, "Rename");
        ASSERT_TRUE(dock->nameField());
        // The field starts from the stored name, not from abandoned text.
        EXPECT_EQ(dock->nameField()->text(), names().first());
        dock->nameField()->selectAll();
        QTest::keyClicks(dock->nameField(), QString::fromUtf8(c.typed));
        QTest::keyClick(dock->nameField(), c.end);
        // Both keys end the rename, even when Return is pressed on a blank name that is not
        // stored.
        EXPECT_FALSE(dock->renaming());
        EXPECT_FALSE(dock->nameField());
        EXPECT_EQ(names(), QStringList({QString::fromUtf8(c.stored)}));
    }
    // Renaming changes the name only; the scene keeps its identity.
    EXPECT_EQ(engine->collection().scenes[0].id, id);

    // A second rename moves the field and drops what was typed in the first.
    engine->addScene();
    choose(0, "Rename");
    dock->nameField()->selectAll();
    QTest::keyClicks(dock->nameField(), "Lost");
    choose(1, "Rename");
    // "Lost" was never confirmed, so row 1 shows "Studio" again, and the field in row 2 starts
    // from that scene's own name. The badge is on row 2 because addScene() activated it, not
    // because of the rename.
    EXPECT_EQ(shown(), QStringList({"1 Studio", "2 [Scene 2] ON AIR"}));
}

} // namespace
} // namespace olvo
