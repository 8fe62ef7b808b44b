// The Sources dock on a real scene engine and live controller (a stand-in
// camera system, since no camera exists here): rows and their switches, the
// header buttons, the add menu, the row menu and the face-effects step.
#include "DocksTestSupport.h"

#include "engine/Theme.h"
#include "live/docks/DockButton.h"
#include "live/docks/DockLook.h"
#include "live/docks/ScenesAndSourcesDock.h"
#include "live/docks/ScenesDock.h"
#include "live/docks/SourceSwitch.h"
#include "live/docks/SourcesDock.h"
#include "streaming/scenes/FakeCameraSystem.h"
#include "streaming/scenes/SceneEngine.h"
#include "streaming/scenes/SceneEngineTestSupport.h"
#include "streaming/session/LiveController.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/ScreenActor.h"
#include "support/Screenshot.h"

namespace olvo {
namespace {

using Kind = LiveSource::Kind;

// The fixture holds the engine, the controller and the column with both docks, and it records what
// the dock asks of its surroundings: opened properties, window picks, face-effect sheets and the
// beauty amounts. Tests act through buttons, rows and menus, then read the engine's sources or
// these records.
class SourcesDockTest : public ::testing::Test {
protected:
    // No column is built here. Tests first change the cameras, the layout or even the engine, and
    // then call makeDock(); dock() and the helpers based on it need that call to have happened.
    void SetUp() override
    {
        test::freshDockSettings();
        cameras = std::make_shared<test::FakeCameraSystem>();
        LiveController::Options options;
        options.cameraSystem = cameras;
        live = std::make_unique<LiveController>(options);
        engine = std::make_unique<SceneEngine>();
    }
    // The column refers to both the engine and the controller, so it is destroyed before them.
    void TearDown() override
    {
        column.reset();
        engine.reset();
        live.reset();
    }

    // Builds and shows the column with callbacks that write into the fixture. An empty catalogue
    // stands for a system that reports no displays.
    SourcesDock& makeDock(std::vector<ScreenCatalog::Display> catalogue = {})
    {
        SourcesDock::Options options;
        options.onProperties = [this](const QUuid& id) { opened.append(id); };
        options.onPickWindow = [this] { ++windowPicks; };
        options.onFaceEffects = [this] { ++faceEffectSheets; };
        // Reader and writer both work on the fixture's own field, so a test can set the amounts
        // before an action and see afterwards whether the dock changed them.
        options.beauty = {[this] { return beauty; }, [this](const BeautySettings& s) { beauty = s; }};
        // The catalogue is captured by value, so the loader does not depend on makeDock's
        // parameter still existing when the dock runs it.
        options.loadDisplays = [catalogue]() -> QCoro::Task<std::vector<ScreenCatalog::Display>> {
            co_return catalogue;
        };
        column = std::make_unique<ScenesAndSourcesDock>(*engine, *live, options);
        column->resize(300, 420);
        column->show();
        // Gives work queued during construction and showing one chance to run. A test that depends
        // on the loaded displays still waits for them itself.
        QCoreApplication::processEvents();
        return *column->sourcesDock();
    }
    SourcesDock& dock() { return *column->sourcesDock(); }

    // Returns a copy of the list, front source first, in the same order as the rows. Changing an
    // element does nothing to the scene; edits go through updateSource().
    QList<LiveSource> sources() const { return engine->activeScene().sources; }
    QStringList rowNames()
    {
        QStringList names;
        for (DockRow* row : dock().rows())
            names << row->findChild<QLabel*>("sourceName")->text();
        return names;
    }
    // Returns the first row with that name, or null if there is none. Names can repeat, for
    // example after a paste, so a test should use this only while the name is unique.
    DockRow* rowNamed(const QString& name)
    {
        for (DockRow* row : dock().rows())
            if (row->findChild<QLabel*>("sourceName")->text() == name)
                return row;
        return nullptr;
    }
    DockButton* header(int index) { return dock().headerButtons()[index]; }
    // The values are indexes into headerButtons(), from properties at 0 to remove at 5, so their
    // order has to match the order of the buttons in the dock.
    enum Header { properties, copy, paste, forward, backward, remove };

    // The path leads through submenus, as in {"Camera", "Integrated Camera"}. The menu is made at
    // the time of the call and kept until the action has been triggered.
    void chooseAdd(const QStringList& path)
    {
        std::unique_ptr<QMenu> menu = dock().addMenuButton()->makeMenu();
        QAction* action = test::menuAction(*menu, path);
        ASSERT_TRUE(action) << path.join(" > ").toStdString();
        ASSERT_TRUE(action->isEnabled()) << path.join(" > ").toStdString();
        action->trigger();
    }
    // Unlike chooseAdd(), this does not check that the item is enabled, so a disabled one would
    // show up only as a missing effect.
    void chooseInRow(const QString& row, const QStringList& path)
    {
        ASSERT_TRUE(rowNamed(row)) << row.toStdString();
        std::unique_ptr<QMenu> menu = rowNamed(row)->makeContextMenu();
        QAction* action = test::menuAction(*menu, path);
        ASSERT_TRUE(action) << path.join(" > ").toStdString();
        action->trigger();
    }
    // With atBack the source becomes the last row, behind all others; without it, the first.
    LiveSource addNamed(const QString& name, Kind kind = Kind::color, bool atBack = true)
    {
        LiveSource source;
        source.name = name;
        source.kind = kind;
        engine->addSource(source, atBack);
        return source;
    }

    // Shared with the controller, so devices assigned by a test are what the controller finds.
    std::shared_ptr<test::FakeCameraSystem> cameras;
    std::unique_ptr<LiveController> live;
    std::unique_ptr<SceneEngine> engine;
    std::unique_ptr<ScenesAndSourcesDock> column;
    // Ids in the order in which their properties were requested; the last one is the most recent.
    QList<QUuid> opened;
    int windowPicks = 0;
    int faceEffectSheets = 0;
    BeautySettings beauty;
};

TEST_F(SourcesDockTest, AnEmptySceneShowsItsHintAndOnlyPasteWorksOnceSomethingWasCopied)
{
    makeDock();
    ASSERT_EQ(rowNames(), QStringList({"Camera"}));
    EXPECT_EQ(dock().detail(), "Camera");
    // Kept by value because the source is removed two lines further on, while its id is still
    // needed to show that the pasted one is new.
    const LiveSource camera = sources().first();
    // Copying has to come before removing. The checks below then show that the copy survives the
    // removal of its source.
    engine->copySource(camera.id);
    engine->removeSource(camera.id);

    EXPECT_TRUE(dock().emptyState()->isVisible());
    QStringList texts;
    for (QLabel* label : dock().emptyState()->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_EQ(texts, QStringList({"No sources yet", "Add a camera, your screen, a window, an image or text with +."}));
    // Paste is left out of this list on purpose: it needs a copied source, not a selected one.
    for (Header h : {properties, copy, forward, backward, remove})
        EXPECT_FALSE(header(h)->isEnabled()) << h;
    EXPECT_TRUE(header(paste)->isEnabled());
    EXPECT_EQ(header(paste)->toolTip(), "Paste into this scene (Ctrl+Alt+V)");
    // Triggered anyway, a disabled one does nothing.
    header(remove)->click();
    header(properties)->click();
    EXPECT_TRUE(opened.isEmpty());

    // The add menu ends with the paste item named after the copied source.
    std::unique_ptr<QMenu> menu = dock().addMenuButton()->makeMenu();
    EXPECT_EQ(test::menuTitles(*menu), QStringList({"Camera", "Display", "Window…", "---", "Image…", "Text", "Colour",
                                                    "---", "Chat", "Face effects", "---", "Paste “Camera”"}));
    test::menuAction(*menu, {"Paste “Camera”"})->trigger();
    ASSERT_EQ(sources().size(), 1);
    // Pasting creates a source with its own id and selects it, so the two can later be edited
    // independently.
    EXPECT_NE(sources().first().id, camera.id);
    EXPECT_EQ(engine->selectedSourceID(), sources().first().id);
    EXPECT_FALSE(dock().emptyState()->isVisible());
    // Pasting keeps what was copied: it pastes again, here or elsewhere.
    header(paste)->click();
    EXPECT_EQ(rowNames(), QStringList({"Camera", "Camera"}));
}

TEST_F(SourcesDockTest, WithBothFormatsEachRowHasTwoSwitchesAndTheNameDimsOnlyWhenHiddenInBoth)
{
    // The wait matters: the layout is applied asynchronously, and the number of switches in a row
    // depends on it. The second value turns on both formats.
    QCoro::waitFor(engine->applyLayout(StageLayout{LiveFormat::horizontal, true}));
    makeDock();
    LiveSource camera = sources().first();
    // Setting the vertical visibility explicitly gives each format its own value, so hiding the
    // source in one cannot be confused with hiding it in the other.
    camera.verticalVisible = true;
    engine->updateSource(camera, false);

    DockRow* row = dock().rows().first();
    QList<SourceSwitch*> switches = row->findChildren<SourceSwitch*>();
    // One switch per format, plus the lock.
    ASSERT_EQ(switches.size(), 3);
    EXPECT_EQ(switches[0]->objectName(), "horizontalSwitch");
    EXPECT_EQ(switches[0]->symbol(), "rectangle.fill");
    EXPECT_EQ(switches[0]->toolTip(), "Hide in the 16:9 view");
    EXPECT_EQ(switches[1]->symbol(), "rectangle.portrait.fill");
    EXPECT_EQ(switches[1]->toolTip(), "Hide in the 9:16 view");
    EXPECT_EQ(switches[0]->symbolColour(), Theme::accent());

    switches[0]->click();
    EXPECT_FALSE(sources().first().isVisible);
    EXPECT_EQ(sources().first().verticalVisible, true);
    // The row is looked up again after a click, since the changed source may lead to new row
    // widgets and the earlier pointers should not be relied on.
    row = dock().rows().first();
    SourceSwitch* horizontal = row->findChild<SourceSwitch*>("horizontalSwitch");
    EXPECT_EQ(horizontal->symbol(), "rectangle");
    EXPECT_EQ(horizontal->toolTip(), "Show in the 16:9 view");
    EXPECT_TRUE(test::sameColour(horizontal->symbolColour(), dockFaded(Theme::secondaryText(), 0.6)));
    // The source is hidden in 16:9 but still visible in 9:16, so the name stays white. It dims
    // after the second switch is off too.
    EXPECT_TRUE(test::sameColour(test::textColour(row->findChild<QLabel*>("sourceName")), Theme::white()));
    test::saveScreenshot(*column, QStringLiteral("live-sources-dock-dual"));

    row->findChild<SourceSwitch*>("verticalSwitch")->click();
    EXPECT_EQ(sources().first().verticalVisible, false);
    row = dock().rows().first();
    EXPECT_TRUE(test::sameColour(test::textColour(row->findChild<QLabel*>("sourceName")), Theme::secondaryText()));
    EXPECT_EQ(row->findChild<SourceSwitch*>("verticalSwitch")->toolTip(), "Show in the 9:16 view");
}

TEST_F(SourcesDockTest, WithOneVerticalFormatTheEyeActsOnTheVerticalVisibility)
{
    QCoro::waitFor(engine->applyLayout(StageLayout{LiveFormat::vertical, false}));
    makeDock();
    // Nothing is stored for the vertical format yet, and still the switch below offers to hide the
    // source: an unset value does not count as hidden. The click then stores an explicit false.
    ASSERT_FALSE(sources().first().verticalVisible);
    DockRow* row = dock().rows().first();
    QList<SourceSwitch*> switches = row->findChildren<SourceSwitch*>();
    ASSERT_EQ(switches.size(), 2);
    EXPECT_EQ(switches[0]->objectName(), "verticalSwitch");
    EXPECT_EQ(switches[0]->symbol(), "eye");
    EXPECT_EQ(switches[0]->toolTip(), "Hide in the stream");
    // Not emphasised with one format: on is the plain secondary colour.
    EXPECT_EQ(switches[0]->symbolColour(), Theme::secondaryText());
    switches[0]->click();
    EXPECT_EQ(sources().first().verticalVisible, false);
    // The horizontal flag stays as it was, so the source would still show if the stage went back
    // to 16:9.
    EXPECT_TRUE(sources().first().isVisible);
    SourceSwitch* eye = dock().rows().first()->findChild<SourceSwitch*>("verticalSwitch");
    EXPECT_EQ(eye->symbol(), "eye.slash");
    EXPECT_EQ(eye->toolTip(), "Show in the stream");
    // The off state is fainter here, 0.4 instead of the 0.6 used with two formats, because the on
    // state already has the plain secondary colour.
    EXPECT_TRUE(test::sameColour(eye->symbolColour(), dockFaded(Theme::secondaryText(), 0.4)));

    // The lock: always emphasised.
    SourceSwitch* lock = dock().rows().first()->findChild<SourceSwitch*>("lockSwitch");
    EXPECT_EQ(lock->symbol(), "lock.open");
    EXPECT_EQ(lock->toolTip(), "Lock in place");
    lock->click();
    EXPECT_TRUE(sources().first().isLocked);
    lock = dock().rows().first()->findChild<SourceSwitch*>("lockSwitch");
    EXPECT_EQ(lock->symbol(), "lock.fill");
    EXPECT_EQ(lock->toolTip(), "Unlock");
    EXPECT_EQ(lock->symbolColour(), Theme::accent());
}

TEST_F(SourcesDockTest, RowsSelectOpenCopyAndMoveTheirOwnSource)
{
    makeDock();
    addNamed("Backdrop");
    addNamed("Title", Kind::text, false);
    ASSERT_EQ(rowNames(), QStringList({"Title", "Camera", "Backdrop"}));
    // Starts from no selection, so the one read next can only come from the click.
    engine->setSelectedSourceID(std::nullopt);

    test::clickRow(rowNamed("Camera"));
    EXPECT_EQ(engine->selectedSourceID(), sources()[1].id);
    EXPECT_TRUE(rowNamed("Camera")->isSelected());
    EXPECT_EQ(rowNamed("Camera")->findChild<QLabel*>("sourceName")->font().weight(), QFont::DemiBold);
    test::clickRow(rowNamed("Backdrop"));
    EXPECT_TRUE(rowNamed("Backdrop")->isSelected());
    EXPECT_FALSE(rowNamed("Camera")->isSelected());
    // A double click asks for the properties without moving the selection: "Backdrop" stays
    // selected, and the header buttons below act on it.
    test::doubleClickRow(rowNamed("Title"));
    EXPECT_EQ(opened, QList<QUuid>{sources()[0].id});

    // Copy in the menu of a row that is not selected copies that row's source.
    chooseInRow("Title", {"Copy"});
    ASSERT_EQ(engine->copiedSources().size(), 1);
    EXPECT_EQ(engine->copiedSources().first().name, "Title");
    std::unique_ptr<QMenu> add = dock().addMenuButton()->makeMenu();
    // The first ten titles, separators included, are the fixed part of the menu; what follows
    // exists only because something was copied.
    EXPECT_EQ(test::menuTitles(*add).mid(10), QStringList({"---", "Paste “Title”"}));

    // The selected source is at the bottom: sending it back changes nothing,
    // bringing it forward swaps it with the one above.
    const QList<LiveSource> before = sources();
    header(backward)->click();
    EXPECT_EQ(sources(), before);
    header(forward)->click();
    EXPECT_EQ(rowNames(), QStringList({"Title", "Backdrop", "Camera"}));
    // The first click takes "Backdrop" from the second place to the top. The next finds it there
    // already and changes nothing.
    header(forward)->click();
    header(forward)->click();
    EXPECT_EQ(rowNames(), QStringList({"Backdrop", "Title", "Camera"}));

    chooseInRow("Camera", {"Duplicate"});
    // The copy goes to the front even though its original is at the bottom, and it becomes the
    // selected source.
    EXPECT_EQ(rowNames(), QStringList({"Camera copy", "Backdrop", "Title", "Camera"}));
    chooseInRow("Title", {"Remove"});
    EXPECT_EQ(rowNames(), QStringList({"Camera copy", "Backdrop", "Camera"}));
    // The selection is still on "Camera copy", as removing "Title" through its own row did not
    // touch it. Removing the selected source leaves nothing selected.
    header(remove)->click();
    EXPECT_EQ(rowNames(), QStringList({"Backdrop", "Camera"}));
    EXPECT_FALSE(engine->selectedSourceID());

    // Transform, on the focus format's box.
    LiveSource backdrop = sources().first();
    backdrop.frame = {0.1, 0.1, 0.4, 0.2};
    engine->updateSource(backdrop, false);
    chooseInRow("Backdrop", {"Transform", "Centre"});
    // Centring keeps the size and moves the box: x is (1 - 0.4) / 2 = 0.3 and y is (1 - 0.2) / 2 =
    // 0.4.
    EXPECT_EQ(sources().first().frame, (LiveBox{0.3, 0.4, 0.4, 0.2}));
    chooseInRow("Backdrop", {"Transform", "Fill canvas"});
    EXPECT_EQ(sources().first().frame, LiveBox::fullCanvas());
    chooseInRow("Backdrop", {"Properties…"});
    EXPECT_EQ(opened.last(), sources().first().id);
}

TEST_F(SourcesDockTest, TheAddMenuAddsEveryKindWhereTheEngineWantsIt)
{
    cameras->devices = {{"usb-cam", "USB Camera", "/dev/video4"}, {"integrated", "Integrated Camera", "/dev/video0"}};
    makeDock({{7, "Main display (1920×1080)"}, {9, "Display 2 (1280×1024)"}});
    // The displays arrive through a coroutine. A menu made before they are in would offer the
    // single fallback entry instead of these two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock().displays().size() == 2; }, 2000));
    ASSERT_EQ(live->cameras().size(), 2);

    std::unique_ptr<QMenu> menu = dock().addMenuButton()->makeMenu();
    // Both submenus keep the order in which the devices were reported; nothing is sorted by name.
    EXPECT_EQ(test::menuTitles(*test::menuAction(*menu, {"Camera"})->menu()),
              QStringList({"USB Camera", "Integrated Camera"}));
    EXPECT_EQ(test::menuTitles(*test::menuAction(*menu, {"Display"})->menu()),
              QStringList({"Main display (1920×1080)", "Display 2 (1280×1024)"}));

    // A camera the scene shows already is added again, in the smaller box.
    chooseAdd({"Camera", "Integrated Camera"});
    // A camera goes to the front, so that it is not covered by what the scene already has.
    LiveSource added = sources().first();
    EXPECT_EQ(added.kind, Kind::camera);
    EXPECT_EQ(added.deviceID, "integrated");
    EXPECT_TRUE(added.mirrored);
    EXPECT_NEAR(added.frame.width, 0.38, 1e-9);
    chooseAdd({"Display", "Display 2 (1280×1024)"});
    // A display goes to the back. Its name drops the size given in the menu, so "Display 2
    // (1280×1024)" becomes "Display 2", while the id from the catalogue is kept.
    EXPECT_EQ(sources().last().name, "Display 2");
    EXPECT_EQ(sources().last().displayID, 9u);

    chooseAdd({"Chat"});
    EXPECT_EQ(sources().first().kind, Kind::chat);
    EXPECT_EQ(sources().first().frame, (LiveBox{0.06, 0.58, 0.64, 0.3}));
    chooseAdd({"Text"});
    EXPECT_EQ(sources().first().name, "Text");
    chooseAdd({"Colour"});
    EXPECT_EQ(sources().last().name, "Background");
    chooseAdd({"Window…"});
    // This item only reports the wish to pick a window. No source is added yet, so "Background"
    // remains the last and the selected one.
    EXPECT_EQ(windowPicks, 1);
    // Every add selects the new source; the dock follows.
    EXPECT_EQ(engine->selectedSourceID(), sources().last().id);
    EXPECT_TRUE(dock().rows().last()->isSelected());
    // Starting from "Camera", the second camera, the chat and the text each went to the front in
    // turn, the display and the colour each to the back. The last one added on either side is
    // therefore outermost.
    EXPECT_EQ(rowNames(), QStringList({"Text", "Chat", "Integrated Camera", "Camera", "Display 2", "Background"}));
    test::saveScreenshot(*column, QStringLiteral("live-sources-dock"));
}

TEST_F(SourcesDockTest, WithoutCamerasOrDisplaysTheSubmenusSaySoAndTheMainDisplayIsOffered)
{
    makeDock();
    std::unique_ptr<QMenu> menu = dock().addMenuButton()->makeMenu();
    // The placeholder is a real but disabled item, so the submenu explains itself instead of
    // opening empty.
    QAction* none = test::menuAction(*menu, {"Camera", "No cameras found"});
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->isEnabled());
    EXPECT_EQ(test::menuTitles(*test::menuAction(*menu, {"Display"})->menu()), QStringList({"Main display"}));
    test::menuAction(*menu, {"Display", "Main display"})->trigger();
    const LiveSource display = sources().last();
    EXPECT_EQ(display.kind, Kind::display);
    EXPECT_EQ(display.name, "Display");
    // No id from a catalogue: the main display, whichever it is.
    EXPECT_FALSE(display.displayID);
    // The key names the main display in place of an id, so the source has a usable feed key even
    // without a catalogue.
    EXPECT_EQ(display.feedKey(), "display:main");
}

TEST_F(SourcesDockTest, AddingFaceEffectsSetsTheAmountsOnlyWhenBothAreOff)
{
    makeDock();
    // Added through the engine, not the menu, so the step that sets the amounts does not run and
    // the row shows its hint.
    addNamed("Face effects", Kind::faceEffects, false);
    EXPECT_EQ(rowNamed("Face effects")->findChild<QLabel*>("sourceStatus")->text(), "Set the amounts to turn on");
    std::unique_ptr<QMenu> menu = rowNamed("Face effects")->makeContextMenu();
    EXPECT_EQ(test::menuTitles(*menu), QStringList({"Properties…", "Copy", "Paste", "Duplicate", "---", "Remove"}));
    EXPECT_FALSE(test::menuAction(*menu, {"Paste"})->isEnabled());
    // Removed so that the name is unique again and rowNamed() finds the source added through the
    // menu.
    engine->removeSource(sources().first().id);

    // Amounts this small count as off although they are not zero, so both are replaced by the
    // starting values 0.5 and 0.3.
    beauty = {0.01, 0.01};
    chooseAdd({"Face effects"});
    EXPECT_EQ(beauty, (BeautySettings{0.5, 0.3}));
    EXPECT_EQ(faceEffectSheets, 1);
    EXPECT_EQ(sources().first().kind, Kind::faceEffects);
    EXPECT_EQ(rowNamed("Face effects")->findChild<QLabel*>("sourceStatus")->text(), "On the cameras below");
    // A camera has no status line of its own.
    EXPECT_FALSE(rowNamed("Camera")->findChild<QLabel*>("sourceStatus"));

    // One amount that is on is enough to keep both: the 0 is left as a deliberate setting. The
    // sheet opens either way, hence the count of 2.
    beauty = {0.2, 0};
    chooseAdd({"Face effects"});
    EXPECT_EQ(beauty, (BeautySettings{0.2, 0}));
    EXPECT_EQ(faceEffectSheets, 2);
}

TEST_F(SourcesDockTest, TheColumnStacksBothDocksAndKeepsTheirLeastHeights)
{
    makeDock();
    EXPECT_EQ(column->orientation(), Qt::Vertical);
    EXPECT_EQ(column->widget(0), column->scenesDock());
    EXPECT_EQ(column->widget(1), column->sourcesDock());
    // Asks for no height at all for one dock, then for the other. Each has to hold its own
    // minimum, so neither can be dragged out of sight.
    column->setSizes({0, 1000});
    EXPECT_GE(column->sizes()[0], 70);
    column->setSizes({1000, 0});
    EXPECT_GE(column->sizes()[1], 90);
    // Activating another scene clears the selection and the buttons that
    // need one.
    engine->setSelectedSourceID(sources().first().id);
    EXPECT_TRUE(header(properties)->isEnabled());
    // The new scene has a copy of the camera, yet nothing in it is selected: a selection does not
    // carry over to another scene.
    column->scenesDock()->newButton()->click();
    EXPECT_FALSE(engine->selectedSourceID());
    EXPECT_FALSE(header(properties)->isEnabled());
    EXPECT_EQ(dock().detail(), "Scene 2");
}


TEST_F(SourcesDockTest, ASourceWhoseCaptureFailedShowsWhyInAmberWithTheWholeTextAsTooltip)
{
    // The engine on two real mixers (Mesa), with feeds that fail as told.
    auto actor = std::make_shared<ScreenActor>();
    std::vector<std::shared_ptr<MediaMixer>> mixers;
    for (int i = 0; i < 2; ++i) {
        MediaMixer::Options options;
        options.screenActor = actor;
        mixers.push_back(std::make_shared<MediaMixer>(options));
        mixers.back()->setVideoMixerSettings({VideoMixerSettings::Mode::offscreen, false});
        mixers.back()->start();
    }
    test::TestFeeds feeds;
    // Replaces the engine from SetUp(). This has to happen before makeDock(), because the column
    // keeps referring to the engine it was built on.
    engine = std::make_unique<SceneEngine>(SceneEngine::Options{feeds.maker(), {}});
    engine->setMixers(mixers[0], mixers[1]);
    const QString gone = QStringLiteral("That window is gone — it may have been closed while the stream was being set up.");
    // The key has to match the window id set below, 77, and the failure has to be in place before
    // the layout is applied and the feeds are opened.
    feeds.failWith(QStringLiteral("window:77"), gone);
    LiveSource window;
    window.kind = Kind::window;
    window.name = QStringLiteral("Editor");
    window.windowID = 77;
    LiveSource face;
    face.kind = Kind::faceEffects;
    face.name = QStringLiteral("Face effects");
    SceneCollection collection;
    collection.scenes.append(LiveScene{QUuid::createUuid(), QStringLiteral("Desk"), {face, window}});
    // The collection is put together by hand, so the active scene has to be named explicitly; the
    // dock shows only that scene's sources.
    collection.activeSceneID = collection.scenes[0].id;
    engine->setCollection(collection);
    makeDock();
    // The dock already exists at this point, so the row can show the problem only by following the
    // engine. Waiting ensures that the feed has been tried.
    QCoro::waitFor(engine->applyLayout(StageLayout{LiveFormat::horizontal, false, {320, 180}, {180, 320}}));
    // Problems are stored by source id. If this fails, the fault lies in the setup or the engine,
    // not in the row.
    ASSERT_EQ(engine->problems().value(window.id), gone);

    QLabel* status = rowNamed("Editor")->findChild<QLabel*>("sourceStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), gone);
    EXPECT_EQ(status->toolTip(), gone);
    EXPECT_TRUE(test::sameColour(test::textColour(status), Theme::amber()));
    EXPECT_EQ(rowNamed("Face effects")->findChild<QLabel*>("sourceStatus")->text(), "Set the amounts to turn on");
    test::saveScreenshot(*column, QStringLiteral("live-sources-dock-problem"));

    // The order matters. The engine stops while its mixers still run, then the column goes, then
    // the engine it refers to, and the mixers last. Leaving this to TearDown() would be too late,
    // since the feeds and mixers are locals that end with the test body.
    QCoro::waitFor(engine->stop());
    column.reset();
    engine.reset();
    for (const auto& mixer : mixers)
        mixer->stop();
}

} // namespace
} // namespace olvo
