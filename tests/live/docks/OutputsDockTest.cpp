// The Outputs dock on a real live controller and destination store: keys
// in the test Secret Service, streams to the test services' nginx. The
// state texts, the switches (also while connecting and while live), the
// format choice, the recording row and the delete guard.
#include "DocksTestSupport.h"

#include "engine/Theme.h"
#include "streaming/control/DestinationStore.h"
#include "streaming/control/StreamKeys.h"
#include "live/docks/DockButton.h"
#include "live/docks/DockLook.h"
#include "live/docks/OutputsDock.h"
#include "live/docks/SourceIcon.h"
#include "streaming/session/LiveController.h"
#include "platform/rtmp/RtmpTestServers.h"
#include "services/ToolRun.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "ui/SettingsSwitch.h"
#include "ui/TextLabels.h"
#include "streaming/control/DestinationStoreTasks.h"

#include <QElapsedTimer>

namespace olvo {
namespace {

using Phase = LiveController::Phase;
using Platform = StreamDestination::Platform;

// Goes live and marks when the attempt is over.
QCoro::Task<> goLiveAndMark(LiveController& live, QList<StreamDestination> destinations, bool& finished)
{
    // The list is taken by value, so the coroutine keeps its own copy while suspended. live and
    // finished are references and must outlive it. The flag is set after a failed attempt as well,
    // so callers check the phase too.
    co_await live.goLive(destinations);
    finished = true;
}

// Each test gets a real controller, store and dock wired together. The tests click the dock's
// widgets or change the controller and store directly, then read the result from all three.
class OutputsDockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here leaves live, store and dock null. The test body is then skipped,
        // but TearDown() still runs.
        ASSERT_TRUE(test::haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
        ASSERT_TRUE(test::haveServiceVariables("rtmp", {"OLVO_TEST_RTMP_PORT"}));
        test::freshDockSettings();
        // Saved after freshDockSettings(), which would clear them again.
        LiveSettings settings;
        settings.quality = LiveSettings::Quality::low;
        settings.frameRate = 10;
        settings.save();
        LiveController::Options options;
        // Recordings go to the temporary folder, and with a minimum of one byte the tests do not
        // depend on how full the disk is.
        options.recordingsFolder = dir.path() + "/Recordings";
        options.minimumFreeBytes = 1;
        live = std::make_unique<LiveController>(options);
        store = std::make_unique<DestinationStore>();
        // Stands in for the editor: it notes the name of the destination to edit, or "(new)" when
        // there is none yet. It writes to edits, so the dock must go before that list does;
        // TearDown() sees to it.
        dock = std::make_unique<OutputsDock>(*live, *store, [this](const std::optional<StreamDestination>& d) {
            edits.append(d ? d->name : QStringLiteral("(new)"));
        });
        dock->resize(340, 300);
        dock->show();
    }
    void TearDown() override
    {
        // Ends any stream or recording and waits for it, so nothing is still running when the
        // objects go. The check covers a SetUp() that stopped early.
        if (live)
            QCoro::waitFor(live->shutDown());
        // The dock refers to both the store and the controller, so it goes first.
        dock.reset();
        // Keys live in the keyring, which clearing the settings does not touch. The ids are kept
        // here because a test may have deleted the destination from the store already.
        for (const QUuid& id : std::as_const(made))
            deleteStreamKey(id);
    }

    // A destination on the shared nginx (or at `url`), stored with a key.
    StreamDestination add(const QString& name, std::optional<QString> url = {}, bool withKey = true)
    {
        StreamDestination d = StreamDestination::make(Platform::custom);
        d.name = name;
        d.url = url.value_or(QStringLiteral("rtmp://127.0.0.1:%1/live").arg(qEnvironmentVariable("OLVO_TEST_RTMP_PORT")));
        // Noted before the store is touched, so the key is cleaned up even if the test fails
        // later. The order is the order of adding, which made[1] below relies on.
        made.append(d.id);
        // Waits for the store, so the row can be read as soon as add() returns. A key of its own
        // for each destination keeps two streams on the shared server from publishing under the
        // same name.
        test::settle(store->upsert(d, withKey ? std::optional<QString>(test::uniqueStreamKey()) : std::nullopt));
        return d;
    }
    // Finds a row by the name it shows; with equal names the first one wins. The tests look the
    // row up anew at each step instead of holding on to it, since a change may rebuild the rows.
    const OutputsDock::DestinationRow& row(const QString& name)
    {
        for (const OutputsDock::DestinationRow& r : dock->destinationRows())
            if (r.name->text() == name)
                return r;
        // ADD_FAILURE() notes the failure but does not leave the function, so something must still
        // be returned. A static object outlives the call.
        static OutputsDock::DestinationRow none;
        ADD_FAILURE() << "no row " << name.toStdString();
        return none;
    }
    QString stateOf(const QString& name) { return row(name).state->text(); }
    // The returned action belongs to the menu, so the caller holds the menu to keep the action
    // alive. Passing the same holder again deletes the earlier menu and its actions. Null when no
    // item has that title.
    QAction* menuItem(const QString& name, const QString& item, std::unique_ptr<QMenu>& menu)
    {
        menu = row(name).row->makeContextMenu();
        return test::menuAction(*menu, {item});
    }
    // Runs the event loop while it waits, which the controller's coroutines and the dock's updates
    // need, and returns as soon as the condition holds.
    static bool waitUntil(const std::function<bool()>& done, int ms = 20'000)
    {
        return QTest::qWaitFor(done, ms);
    }

    // Members are destroyed in reverse order: the folder outlasts the controller that records into
    // it, and the controller and store outlast the dock.
    test::TempDir dir;
    std::unique_ptr<LiveController> live;
    std::unique_ptr<DestinationStore> store;
    std::unique_ptr<OutputsDock> dock;
    QList<QUuid> made;
    QStringList edits;
};

TEST_F(OutputsDockTest, WithoutDestinationsOnlyTheRecordingRowAndTheAddButtonShow)
{
    EXPECT_EQ(dock->detail(), "0 on");
    EXPECT_TRUE(dock->destinationRows().isEmpty());
    ASSERT_TRUE(dock->emptyAddButton());
    EXPECT_EQ(dock->emptyAddButton()->text(), "Add Twitch, YouTube, Kick…");
    EXPECT_TRUE(dock->recordingRow()->isVisible());
    dock->emptyAddButton()->click();
    dock->addButton()->click();
    EXPECT_EQ(dock->addButton()->toolTip(), "Add a destination");
    // Both buttons lead to the same callback with no destination, hence two equal entries.
    EXPECT_EQ(edits, QStringList({"(new)", "(new)"}));
    test::saveScreenshot(*dock, QStringLiteral("live-outputs-dock-empty"));

    add("Studio");
    EXPECT_FALSE(dock->emptyAddButton());
    EXPECT_EQ(dock->detail(), "1 on");
}

TEST_F(OutputsDockTest, TheStateTextFollowsTheKeyTheAddressAndTheSwitch)
{
    const StreamDestination ready = add("Ready");
    add("No key", std::nullopt, false);
    // This one has a key, but its address is not RTMP; the row shows the same text as for a
    // missing key.
    add("Wrong scheme", QStringLiteral("http://127.0.0.1/live"));
    // Counts what is switched on, not what is ready: two of the three could not stream.
    EXPECT_EQ(dock->detail(), "3 on");
    EXPECT_EQ(stateOf("Ready"), "READY");
    EXPECT_TRUE(test::sameColour(test::textColour(row("Ready").state), Theme::secondaryText()));
    EXPECT_EQ(stateOf("No key"), "Needs a URL and key");
    EXPECT_TRUE(test::sameColour(test::textColour(row("No key").state), Theme::amber()));
    EXPECT_EQ(stateOf("Wrong scheme"), "Needs a URL and key");
    EXPECT_EQ(row("Wrong scheme").state->toolTip(), "Needs a URL and key");

    // Off while idle: the text, the name and the count change; nothing connects.
    row("Ready").onOff->click();
    EXPECT_FALSE(store->enabledIDs().contains(ready.id));
    EXPECT_EQ(dock->detail(), "2 on");
    EXPECT_EQ(stateOf("Ready"), "OFF");
    EXPECT_TRUE(test::sameColour(test::textColour(row("Ready").state), dockFaded(Theme::secondaryText(), 0.6)));
    EXPECT_TRUE(test::sameColour(test::textColour(row("Ready").name), Theme::secondaryText()));
    EXPECT_FALSE(row("Ready").tile->isActive());
    EXPECT_FALSE(row("Ready").onOff->isChecked());
    EXPECT_TRUE(live->outputs().isEmpty());
    // A destination that needs a key can still be switched.
    row("No key").onOff->click();
    EXPECT_EQ(dock->detail(), "1 on");
    // The missing key outranks the switch: although off, the row still says what it needs instead
    // of "OFF".
    EXPECT_EQ(stateOf("No key"), "Needs a URL and key");
    row("Ready").onOff->click();
    EXPECT_EQ(stateOf("Ready"), "READY");
    test::saveScreenshot(*dock, QStringLiteral("live-outputs-dock"));

    // A key stored later is seen.
    writeStreamKey(QStringLiteral("late"), made[1]);
    // Index 1 is "No key", the second one added, in the store as in made. Passing the key through
    // upsert() lets the store and the dock learn of it.
    StreamDestination noKey = store->destinations()[1];
    test::settle(store->upsert(noKey, QStringLiteral("late")));
    // It was switched off above, so this click turns it on again. "READY" takes both the key and
    // the switch.
    row("No key").onOff->click();
    EXPECT_EQ(stateOf("No key"), "READY");
}

TEST_F(OutputsDockTest, TheFormatChoiceShowsInTheDualFormatAndIsFixedWhileLive)
{
    const StreamDestination d = add("Tall one");
    EXPECT_FALSE(row("Tall one").formatChoice);
    live->setDualFormat(true);
    // An assertion, not an expectation: the lines below use the buttons, which are there in the
    // dual format only.
    ASSERT_TRUE(row("Tall one").formatChoice);
    EXPECT_TRUE(row("Tall one").horizontal->isChecked());
    EXPECT_FALSE(row("Tall one").vertical->isChecked());
    EXPECT_EQ(row("Tall one").vertical->toolTip(), "Which stream this destination gets");
    row("Tall one").vertical->click();
    EXPECT_EQ(store->destinations()[0].format, LiveFormat::vertical);
    EXPECT_TRUE(row("Tall one").vertical->isChecked());
    EXPECT_FALSE(row("Tall one").horizontal->isChecked());

    // The phase is set by hand and no stream runs. This tests just how the dock reacts to each
    // phase, and the outputs stay empty.
    for (Phase phase : {Phase::connecting, Phase::live, Phase::stopping}) {
        live->setPhase(phase);
        EXPECT_FALSE(row("Tall one").formatChoice->isEnabled());
        EXPECT_EQ(row("Tall one").horizontal->toolTip(), "Fixed while you're live");
        EXPECT_FALSE(dock->recordingSwitch()->isEnabled());
    }
    // The loop leaves the phase at stopping, so this click meets a disabled choice and the stored
    // format stays vertical.
    row("Tall one").horizontal->click();
    EXPECT_EQ(store->destinations()[0].format, LiveFormat::vertical);
    // While stopping (and connecting), a switch only edits the set.
    row("Tall one").onOff->click();
    EXPECT_FALSE(store->enabledIDs().contains(d.id));
    EXPECT_TRUE(live->outputs().isEmpty());
    live->setPhase(Phase::idle);
    EXPECT_TRUE(row("Tall one").formatChoice->isEnabled());
    EXPECT_TRUE(dock->recordingSwitch()->isEnabled());
    live->setDualFormat(false);
    EXPECT_FALSE(row("Tall one").formatChoice);
}

TEST_F(OutputsDockTest, TheRecordingRowEstimatesItsSizeAndSwitchesTheRecording)
{
    struct Case {
        LiveSettings::Quality quality;
        qint64 audio;
        const char* text;
    };
    // The audio counts in the estimate: from 128000 to 512000 bits per second adds 384000, which
    // is 2.88 MB a minute and takes 34 to 37.
    for (const Case& c : {Case{LiveSettings::Quality::low, 128000, "≈ 9 MB / MIN"},
                          Case{LiveSettings::Quality::standard, 128000, "≈ 19 MB / MIN"},
                          Case{LiveSettings::Quality::high, 128000, "≈ 34 MB / MIN"},
                          Case{LiveSettings::Quality::high, 512000, "≈ 37 MB / MIN"}}) {
        LiveSettings settings = live->settings();
        settings.quality = c.quality;
        settings.audioBitrate = c.audio;
        live->setSettings(settings);
        EXPECT_EQ(dock->recordingText()->text(), QString::fromUtf8(c.text));
    }
    EXPECT_TRUE(dock->recordingSwitch()->isChecked());
    dock->recordingSwitch()->click();
    // While idle, the switch changes the setting itself, in the controller and in the saved
    // settings alike.
    EXPECT_FALSE(live->settings().recordsVOD);
    EXPECT_FALSE(LiveSettings::load().recordsVOD);
    // The estimate shows whether or not recording is on.
    EXPECT_EQ(dock->recordingText()->text(), "≈ 37 MB / MIN");
    dock->recordingSwitch()->click();
    EXPECT_TRUE(live->settings().recordsVOD);
}

// The rows follow the end of a stream: a destination that dropped reads
// ready again, while one that never went live says why. The recording
// that ran on is ended by its switch, which keeps the user's choice.
TEST_F(OutputsDockTest, RowsFollowTheEndOfAStreamAndTheRecordingSwitchEndsWhatRanOn)
{
    // The row reads "READY" before the attempt: that text judges the address and the key, not
    // whether a server answers.
    const StreamDestination wrongPort = add("Wrong port", QStringLiteral("rtmp://127.0.0.1:1/live"));
    EXPECT_EQ(stateOf("Wrong port"), "READY");
    QCoro::waitFor(live->goLive(store->enabledDestinations()));
    // With its only output failed the stream does not start, and the controller is back at idle
    // when goLive() returns.
    ASSERT_EQ(live->phase(), Phase::idle);
    EXPECT_NE(stateOf("Wrong port"), "READY") << "the only output failed";
    EXPECT_EQ(stateOf("Wrong port"), live->lastFailures().value(0).state.message);
    EXPECT_TRUE(row("Wrong port").state->styleSheet().contains(cssColour(Theme::amber())));
    test::saveScreenshot(*dock, QStringLiteral("live-outputs-dock-failed"));

    // Switched off, it no longer tells of that failure; on again, it does.
    store->setEnabled(wrongPort.id, false);
    EXPECT_EQ(stateOf("Wrong port"), "OFF");
    store->setEnabled(wrongPort.id, true);
    // The failure is still held by the controller; switching off merely hides it behind "OFF".
    EXPECT_EQ(stateOf("Wrong port"), live->lastFailures().value(0).state.message);
    // Leaves the private server as the only destination of the next stream.
    store->setEnabled(wrongPort.id, false);
    // A server of this test's own: it is stopped below to break the stream, which must not happen
    // to the one the tests share.
    test::PrivateIngest ingest;
    ASSERT_TRUE(ingest.start());
    add("Private", ingest.url("live", "").chopped(1));
    QCoro::waitFor(live->goLive(store->enabledDestinations()));
    ASSERT_EQ(live->phase(), Phase::live);
    EXPECT_TRUE(stateOf("Wrong port") == "OFF") << "the next go-live forgets the last one's failures";
    // The row has to be live before the server stops; otherwise this would test a failed
    // connection instead of a dropped one.
    ASSERT_TRUE(waitUntil([&] { return stateOf("Private").startsWith("LIVE"); }));
    ingest.stop();
    ASSERT_TRUE(waitUntil([&] { return live->phase() == Phase::idle; }));
    // The stream is over but its recording goes on. This is the state in which the switch ends a
    // recording instead of changing the setting.
    ASSERT_TRUE(live->isRecording());
    EXPECT_EQ(stateOf("Private"), "READY") << "the stream has ended";
    EXPECT_EQ(dock->recordingText()->text(), "REC");
    EXPECT_TRUE(dock->recordingSwitch()->isChecked());
    test::saveScreenshot(*dock, QStringLiteral("live-outputs-dock-recording-on"));

    // A recording shorter than half a second is not kept: on a busy machine
    // the stream can end before the recording holds that much.
    ASSERT_TRUE(waitUntil([&] { return live->recordingFigures().elapsed > 1.5; })) << "the recording runs on";
    dock->recordingSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return live->finished().has_value(); })) << "the recording ended and is offered";
    EXPECT_FALSE(live->isRecording());
    // The same click while idle and not recording would have turned recordsVOD off. Here it ends
    // the running file and leaves the choice alone, in memory and as saved.
    EXPECT_TRUE(live->settings().recordsVOD) << "the next stream records as before";
    EXPECT_TRUE(LiveSettings::load().recordsVOD);
    EXPECT_TRUE(dock->recordingSwitch()->isChecked());
}

TEST_F(OutputsDockTest, RowsOpenTheEditorAndDeleteAtOnceWhileIdle)
{
    const StreamDestination d = add("Old server");
    test::doubleClickRow(row("Old server").row);
    std::unique_ptr<QMenu> menu;
    menuItem("Old server", "Edit…", menu)->trigger();
    // The double click and the menu item each add one entry.
    EXPECT_EQ(edits, QStringList({"Old server", "Old server"}));
    // Reusing the holder deletes the first menu; its action is not used again.
    QAction* remove = menuItem("Old server", "Delete", menu);
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->isEnabled());
    remove->trigger();
    EXPECT_TRUE(store->destinations().isEmpty());
    // Deleting removes the key from the keyring too, not just the destination from the store.
    EXPECT_FALSE(readStreamKey(d.id));
    EXPECT_TRUE(dock->emptyAddButton());
}

TEST_F(OutputsDockTest, ADestinationSwitchedOffWhileConnectingNeverGoesLive)
{
    const StreamDestination a = add("A");
    const StreamDestination b = add("B");
    bool finished = false;
    // Started without waiting, so the test can act while the attempt is under way. It moves on
    // whenever waitUntil() runs the event loop.
    auto going = goLiveAndMark(*live, store->enabledDestinations(), finished);
    // The recording starts before the outputs are live, which gives a sure moment in the
    // connecting phase for the click.
    ASSERT_TRUE(waitUntil([&] { return live->isRecording(); }));
    ASSERT_EQ(live->phase(), Phase::connecting);
    row("A").onOff->click();
    EXPECT_FALSE(store->enabledIDs().contains(a.id));
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    ASSERT_EQ(live->phase(), Phase::live) << live->message().value_or("").toStdString();
    // The attempt was started with both destinations, yet A is left out: its switch is heeded even
    // after goLive() has taken the list.
    ASSERT_EQ(live->outputs().size(), 1);
    EXPECT_EQ(live->outputs().first().id, b.id);
    EXPECT_FALSE(live->hasOutput(a.id));
    EXPECT_EQ(stateOf("A"), "OFF");
    // The text alone could come before any data has flowed; a rate above 0 shows that B is really
    // sending.
    ASSERT_TRUE(waitUntil([&] { return stateOf("B").startsWith("LIVE · ") && live->outputs().first().kbps > 0; }));
    EXPECT_TRUE(test::sameColour(test::textColour(row("B").state), Theme::accent()));
    EXPECT_EQ(dock->recordingText()->text(), "REC");
    EXPECT_TRUE(test::sameColour(test::textColour(dock->recordingText()), Theme::accent()));
    EXPECT_FALSE(dock->recordingSwitch()->isEnabled());
    test::saveScreenshot(*dock, QStringLiteral("live-outputs-dock-live"));

    // The streaming destination cannot be deleted, by the menu or otherwise.
    std::unique_ptr<QMenu> menu;
    // The guard works per destination: A is switched off and can go even while B is live.
    EXPECT_FALSE(menuItem("B", "Delete", menu)->isEnabled());
    EXPECT_TRUE(menuItem("A", "Delete", menu)->isEnabled());
    // Called directly, past the disabled menu item: the dock itself refuses, and both the
    // destination and its key stay.
    dock->deleteDestination(b.id);
    EXPECT_EQ(store->destinations().size(), 2);
    EXPECT_TRUE(readStreamKey(b.id));

    // Switching off the last live destination ends the stream; then it can go.
    row("B").onOff->click();
    ASSERT_TRUE(waitUntil([&] { return live->phase() == Phase::idle; }));
    EXPECT_TRUE(live->outputs().isEmpty());
    EXPECT_EQ(stateOf("B"), "OFF");
    EXPECT_TRUE(menuItem("B", "Delete", menu)->isEnabled());
    EXPECT_TRUE(dock->recordingSwitch()->isEnabled());
    // The same call as before now goes through, since B no longer streams. A is the one left.
    dock->deleteDestination(b.id);
    EXPECT_EQ(store->destinations().size(), 1);
}

TEST_F(OutputsDockTest, WhileLiveASwitchConnectsOrDisconnectsThatDestinationAlone)
{
    const StreamDestination a = add("A");
    const StreamDestination b = add("B");
    // B is off when the stream starts, so A alone goes live.
    row("B").onOff->click();
    QCoro::waitFor(live->goLive(store->enabledDestinations()));
    ASSERT_EQ(live->phase(), Phase::live) << live->message().value_or("").toStdString();
    ASSERT_EQ(live->outputs().size(), 1);

    row("B").onOff->click();
    EXPECT_TRUE(store->enabledIDs().contains(b.id));
    // The output is there right after the click, but connecting takes time, so the row may show
    // either state at first.
    EXPECT_TRUE(live->hasOutput(b.id));
    EXPECT_TRUE(stateOf("B") == "CONNECTING…" || stateOf("B").startsWith("LIVE · ")) << stateOf("B").toStdString();
    ASSERT_TRUE(waitUntil([&] { return stateOf("B").startsWith("LIVE · "); }));
    EXPECT_EQ(dock->detail(), "2 on");

    row("A").onOff->click();
    ASSERT_TRUE(waitUntil([&] { return !live->hasOutput(a.id); }));
    // Dropping A leaves B streaming, so the phase stays live; switching off the last one would end
    // the stream.
    EXPECT_EQ(live->phase(), Phase::live);
    EXPECT_EQ(stateOf("A"), "OFF");
    EXPECT_TRUE(stateOf("B").startsWith("LIVE · "));
}

} // namespace
} // namespace olvo
