// The stream status bar: the checks before going live (stream keys in the
// test session's real keyring), the button through the phases, the format
// picker, the outputs summary and the moment count.
#include "live/workspace/StreamStatusBar.h"

#include "streaming/control/DestinationStore.h"
#include "streaming/control/StreamKeys.h"
#include "streaming/moments/SessionMoments.h"
#include "streaming/session/LiveController.h"
#include "services/ToolRun.h"
#include "streaming/control/DestinationStoreTasks.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>

#include <qcorotask.h>

namespace olvo {
namespace {

using Phase = LiveController::Phase;
using Mode = StreamStatusBar::FormatMode;

// Runs the status bar on a controller, a moment session and a destination store of its own, with
// no workspace around it. Tests steer it by setting the controller's phase, storing destinations,
// or changing the recording and clock fields that the moment session reads. What the bar asks to
// open is collected in routes instead of being shown. The session and the bar are built on the
// other objects, so the order of construction and teardown matters.
class StreamStatusBarTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
        // Cleared before the controller and the store are built, so that they don't start from
        // what an earlier test saved.
        QSettings().clear();
        live = std::make_unique<LiveController>();
        // The session gets functions, not values: each call reads the fields as they are then, so
        // a test moves time on by assigning to clock.
        session = std::make_unique<SessionMoments>(*live, SessionMoments::Clock{[this] { return recording; },
                                                                                [this] { return clock; }});
        store = std::make_unique<DestinationStore>();
        makeBar();
    }
    void TearDown() override
    {
        // The bar refers to the controller, the session and the store, so it goes before them.
        bar.reset();
        // Stream keys are in the keyring, which clearing QSettings doesn't touch, so they are
        // deleted for each destination still stored.
        for (const StreamDestination& d : store->destinations())
            deleteStreamKey(d.id);
    }
    void makeBar()
    {
        // Assigning replaces any bar from before, which lets a test build a second one over the
        // same session and store.
        bar = std::make_unique<StreamStatusBar>(*live, *session, *store,
                                                [this](LiveRoute route) { routes.append(route); });
        bar->resize(1100, 44);
    }

    // Stores a destination and waits for the write to finish. The copy it returns has the id to
    // compare routes with, and an unset key leaves the destination without one.
    StreamDestination stored(const QString& url, std::optional<QString> key,
                             StreamDestination::Platform platform = StreamDestination::Platform::custom)
    {
        StreamDestination d = StreamDestination::make(platform);
        d.url = url;
        test::settle(store->upsert(d, key));
        return d;
    }

    // Plain fields that announce nothing when they change.
    bool recording = false;
    double clock = 0;
    std::unique_ptr<LiveController> live;
    std::unique_ptr<SessionMoments> session;
    std::unique_ptr<DestinationStore> store;
    std::unique_ptr<StreamStatusBar> bar;
    QList<LiveRoute> routes;
};

TEST_F(StreamStatusBarTest, GoingLiveOpensTheDestinationSheetOnTheFirstDestinationThatIsNotReady)
{
    const QString good = QStringLiteral("rtmp://127.0.0.1:1935/live");
    struct Case {
        const char* what;
        // A function, since its destinations must be stored after the loop has emptied the store,
        // not while the table is being built.
        std::function<std::optional<QUuid>()> setUp; // the destination expected
    };
    const Case cases[] = {
        {"no destination at all", [] { return std::optional<QUuid>(); }},
        {"none switched on: the first",
         [this, good] {
             const StreamDestination first = stored(good, QStringLiteral("k1"));
             const StreamDestination second = stored(good, QStringLiteral("k2"));
             store->setEnabled(first.id, false);
             store->setEnabled(second.id, false);
             return std::optional<QUuid>(first.id);
         }},
        {"the second has no key",
         [this, good] {
             // This first destination is complete, so the sheet has to pass over it and open on
             // the second.
             stored(good, QStringLiteral("k1"));
             return std::optional<QUuid>(stored(good, std::nullopt).id);
         }},
        {"a web address instead of rtmp",
         [this] {
             return std::optional<QUuid>(stored(QStringLiteral("https://example.com/live"), QStringLiteral("k")).id);
         }},
        {"a key of blanks", [this, good] { return std::optional<QUuid>(stored(good, "  ").id); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of the list, so removing destinations from the store doesn't disturb the loop
        // over it.
        const QList<StreamDestination> before = store->destinations();
        for (const StreamDestination& d : before)
            test::settle(store->remove(d.id));
        // Emptied for each case, so a size of 1 means exactly one request from this press.
        routes.clear();
        const std::optional<QUuid> expected = c.setUp();
        QCoro::waitFor(bar->goLiveOrEnd());
        ASSERT_EQ(routes.size(), 1);
        EXPECT_EQ(routes[0].kind, LiveRoute::Kind::destinations);
        // With no destination at all the sheet still opens, but with no id to point to.
        EXPECT_EQ(routes[0].destination, expected);
        // Nothing went live and the controller was not asked.
        EXPECT_EQ(live->phase(), Phase::idle);
        EXPECT_FALSE(live->message());
    }
}

TEST_F(StreamStatusBarTest, TheButtonFollowsThePhaseAndEndingNeverWaitsForTheCamera)
{
    // The table below relies on this: with no preview running, Go Live is expected to be disabled
    // even when idle.
    ASSERT_FALSE(live->isPreviewing());
    struct Case {
        Phase phase;
        const char* text;
        bool enabled;
        const char* tip;
    };
    const Case cases[] = {
        {Phase::idle, "Go Live", false, "The camera has to be running first"},
        {Phase::connecting, "Connecting…", false, "The camera has to be running first"},
        // A running stream can always be ended, camera or not.
        {Phase::live, "End stream", true, ""},
        {Phase::stopping, "Ending…", false, "The camera has to be running first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        live->setPhase(c.phase);
        EXPECT_EQ(bar->goLiveButton()->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(bar->goLiveButton()->isEnabled(), c.enabled);
        EXPECT_EQ(bar->goLiveButton()->toolTip(), QString::fromUtf8(c.tip));
        // The format is fixed unless idle.
        for (Mode mode : {Mode::vertical, Mode::horizontal, Mode::both})
            EXPECT_EQ(bar->formatButton(mode)->isEnabled(), c.phase == Phase::idle);
    }
    live->setPhase(Phase::live);
    // Goes past the disabled picker buttons, so it is the bar itself that has to refuse a new
    // format during a stream.
    bar->setFormatMode(Mode::both);
    EXPECT_FALSE(live->dualFormat()) << "the format changed while streaming";
    live->setPhase(Phase::idle);
}

TEST_F(StreamStatusBarTest, TheFormatPickerWritesTheDualFormatAndTheOrientation)
{
    LiveSettings portrait = live->settings();
    portrait.orientation = LiveSettings::Orientation::portrait;
    live->setSettings(portrait);
    EXPECT_EQ(bar->formatMode(), Mode::vertical);
    EXPECT_TRUE(bar->formatButton(Mode::vertical)->isChecked());

    // Attached after the portrait setting is written, so that write isn't counted.
    QSignalSpy settingsWritten(live.get(), &LiveController::settingsChanged);
    bar->formatButton(Mode::both)->click();
    EXPECT_TRUE(live->dualFormat());
    EXPECT_EQ(live->settings().orientation, LiveSettings::Orientation::portrait);
    EXPECT_EQ(bar->formatMode(), Mode::both);
    // Choosing both changes the dual flag alone. The orientation stays portrait and the settings
    // aren't written, which is why leaving dual mode can return to vertical.
    EXPECT_EQ(settingsWritten.count(), 0);

    // Back to vertical: dual off, portrait written again though unchanged.
    QSettings().remove(QStringLiteral("olvo.live.settings"));
    bar->formatButton(Mode::vertical)->click();
    EXPECT_FALSE(live->dualFormat());
    EXPECT_EQ(live->settings().orientation, LiveSettings::Orientation::portrait);
    // The stored entry was removed just before the click, so finding it again proves a write that
    // comparing equal settings could not show.
    EXPECT_TRUE(QSettings().contains(QStringLiteral("olvo.live.settings")));
    bar->formatButton(Mode::horizontal)->click();
    EXPECT_EQ(live->settings().orientation, LiveSettings::Orientation::landscape);
    EXPECT_TRUE(bar->formatButton(Mode::horizontal)->isChecked());
}

TEST_F(StreamStatusBarTest, TheOutputsSummaryShowsTheEnabledDestinations)
{
    const auto shown = [this] {
        QStringList items;
        // Direct children alone, so the inner parts of an item aren't counted as items. A label is
        // read by its text and any other widget by its tooltip.
        for (QWidget* child : bar->outputsSummary()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (auto* label = qobject_cast<QLabel*>(child))
                items << label->text();
            else
                items << child->toolTip();
        }
        return items;
    };
    EXPECT_EQ(shown(), QStringList({"No outputs on"}));
    StreamDestination twitch = StreamDestination::make(StreamDestination::Platform::twitch);
    twitch.name.clear(); // listed by its platform's label
    // Stored without a key: the summary lists what is switched on, whether or not it is ready to
    // stream.
    test::settle(store->upsert(twitch, std::nullopt));
    StreamDestination custom = StreamDestination::make(StreamDestination::Platform::custom);
    custom.name = QStringLiteral("Studio server");
    test::settle(store->upsert(custom, std::nullopt));
    EXPECT_EQ(shown(), QStringList({"Twitch", "Studio server"}));
    store->setEnabled(twitch.id, false);
    EXPECT_EQ(shown(), QStringList({"Studio server"}));
}

TEST_F(StreamStatusBarTest, MarkingAMomentAndTheCount)
{
    // Not recording: the button is off and there is no count.
    EXPECT_FALSE(bar->markButton()->isEnabled());
    EXPECT_FALSE(bar->momentCount()->isVisibleTo(bar.get()));

    recording = true;
    // The recording field sends no signal, so a new bar is built to pick the change up.
    makeBar();
    ASSERT_TRUE(bar->markButton()->isEnabled());
    EXPECT_EQ(bar->markButton()->toolTip(), "Mark this moment without interrupting the stream (Ctrl+M)");
    // The times are set around the 2 second limit: 30 is accepted, 31 is 1 second later and
    // declined, and 40 is 10 seconds after the last accepted one and counts again.
    clock = 30;
    bar->markButton()->click();
    EXPECT_EQ(bar->momentCount()->text(), "1 moment");
    EXPECT_TRUE(bar->momentCount()->isVisibleTo(bar.get()));
    // Within 2 s of the last one: declined without a word.
    clock = 31;
    bar->markButton()->click();
    EXPECT_EQ(bar->momentCount()->text(), "1 moment");
    clock = 40;
    bar->markButton()->click();
    EXPECT_EQ(bar->momentCount()->text(), "2 moments");
    ASSERT_EQ(session->moments().size(), 2);
    EXPECT_EQ(session->moments()[1].origin, Moment::Origin::marked);
    // The second entry is the one from 40, so the declined press at 31 left nothing behind in the
    // session.
    EXPECT_EQ(session->moments()[1].time, 40);
}

} // namespace
} // namespace olvo
