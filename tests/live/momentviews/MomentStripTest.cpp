// The moment strip over session moments whose live clock the test moves:
// its range, header, cells, markers, clicks and menus.
#include "live/momentviews/MomentStrip.h"

#include "streaming/moments/SessionMoments.h"
#include "support/FreshSettings.h"
#include "support/Screenshot.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace olvo {
namespace {

// The live clock is two plain variables that the session reads through callbacks, so a test moves
// time by hand. The three objects are declared in the order they are built, each taking a
// reference to the one before, and so are destroyed the other way round: strip, session,
// controller.
class MomentStripTest : public testing::Test {
protected:
    void SetUp() override
    {
        test::clearSettingsOf(QStringLiteral("MomentStripTest"));
        live = std::make_unique<LiveController>();
        // The lambdas capture `this` and read the members at the moment of the call, so a later
        // change to `recording` or `elapsed` shows up without building the session anew.
        session = std::make_unique<SessionMoments>(
            *live, SessionMoments::Clock {[this] { return recording; }, [this] { return elapsed; }});
        strip = std::make_unique<MomentStrip>(*session);
        strip->resize(600, 40 + MomentStrip::headerHeight + MomentStrip::rowGap); // a body 600 × 40
        strip->show();
    }

    // The clock is set before sampling is switched on, so the session already finds a recording at
    // 0 when it starts.
    void startRecording()
    {
        recording = true;
        elapsed = 0;
        session->setSampling(true);
    }
    // The order plays out the awkward moment of a real stop: the clock reads 0 while the recording
    // still counts as running, and the session is told so. A session that took this 0 at face
    // value would throw the range back to the start.
    void stopRecording()
    {
        elapsed = 0; // the controller sets the clock back as the stream stops
        session->noteClock();
        recording = false;
        session->setSampling(false);
    }
    void tickTo(double seconds)
    {
        elapsed = seconds;
        session->noteClock();
    }

    // A press alone, without a release, is what the strip must act on. sendEvent delivers it
    // before returning, so a test can check the outcome on the next line.
    void click(QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, strip->mapToGlobal(at), button, button, Qt::NoModifier);
        QApplication::sendEvent(strip.get(), &press);
    }
    QPointF inBody(double x) const { return {x, strip->body().center().y()}; }

    bool recording = false;
    double elapsed = 0;
    std::unique_ptr<LiveController> live;
    std::unique_ptr<SessionMoments> session;
    std::unique_ptr<MomentStrip> strip;
};

TEST_F(MomentStripTest, TheRangeFollowsTheClockAndStaysAfterTheStream)
{
    struct Case {
        double clock;
        double start, end;
        QString header;
    };
    startRecording();
    // The range spans at most 600 s: at 900 it starts at 300, at 1500 at 900. At clock 0 it ends
    // at 1, so its length is not zero. The header counts whole minutes, hence 0 for 45 s.
    for (const Case& c : {Case {0, 0, 1, "last 0 min"}, Case {45, 0, 45, "last 0 min"},
                          Case {900, 300, 900, "last 10 min"}, Case {1500, 900, 1500, "last 10 min"}}) {
        tickTo(c.clock);
        EXPECT_EQ(strip->range().start, c.start) << c.clock;
        EXPECT_EQ(strip->range().end, c.end) << c.clock;
        EXPECT_EQ(strip->headerText(), c.header) << c.clock;
    }
    session->addMoment(Moment::Origin::marked, 1200);
    session->addMoment(Moment::Origin::marked, 800); // before the range: no marker
    ASSERT_EQ(strip->markers().size(), 1u);
    const double x = strip->markers()[0].x;
    // The moment at 1200 is 300 s into a range of 600 s starting at 900, so it stands halfway
    // along the 600 pixels.
    EXPECT_NEAR(x, 300.0 / 600 * 600, 1e-9);

    // Ended: the clock is back at 0, the range and the markers stay put.
    stopRecording();
    EXPECT_EQ(strip->headerText(), "not recording");
    EXPECT_EQ(strip->range().end, 1500);
    ASSERT_EQ(strip->markers().size(), 1u);
    EXPECT_EQ(strip->markers()[0].x, x);

    // A new recording starts the range again from its own clock.
    startRecording();
    tickTo(10);
    EXPECT_EQ(strip->range().end, 10);
}

TEST_F(MomentStripTest, MarkersStayInsideTheBodyAndCellsFollowTheBodySize)
{
    EXPECT_EQ(MomentStrip::cellCount(600, 40), 13);
    EXPECT_EQ(MomentStrip::cellCount(10, 40), 1);
    // At this height the minimum width decides: 600 / 26 is 23.1, of which the whole part counts.
    // A body narrower than that still gets one cell.
    EXPECT_EQ(MomentStrip::cellCount(600, 10), 23); // at least 26 wide

    startRecording();
    tickTo(100);
    session->addMoment(Moment::Origin::marked, 0);
    session->addMoment(Moment::Origin::chatSpike, 100);
    const auto shown = strip->markers();
    ASSERT_EQ(shown.size(), 2u);
    // Times 0 and 100 are the two ends of the range and would fall on 0 and 600, so both are
    // pulled one pixel inwards.
    EXPECT_EQ(shown[0].x, 1);
    EXPECT_EQ(shown[1].x, 599);
    EXPECT_EQ(MomentStrip::markerHelp(shown[0].moment), "marked at 00:00:00 — click to cut");
    Moment at83;
    at83.time = 83;
    at83.origin = Moment::Origin::chatSpike;
    EXPECT_EQ(MomentStrip::markerHelp(at83), "chat spike at 00:01:23 — click to cut");
}

TEST_F(MomentStripTest, ClicksMarkOpenOrAskToGoLive)
{
    QSignalSpy banner(strip.get(), &MomentStrip::bannerRequested);
    QSignalSpy open(strip.get(), &MomentStrip::openRequested);
    click(inBody(300));
    ASSERT_EQ(banner.count(), 1);
    EXPECT_EQ(banner[0][0].toString(), "Go live with Recording (VOD) on — then click the strip to mark a moment.");
    EXPECT_TRUE(session->moments().isEmpty());

    startRecording();
    tickTo(45);
    // Pixel 300 of 600 in a range of 45 s gives 22.5 s.
    click(inBody(300)); // the middle of the body
    ASSERT_EQ(session->moments().size(), 1);
    EXPECT_DOUBLE_EQ(session->moments()[0].time, 22.5);
    // On the marker: it opens instead of marking again.
    click(inBody(303));
    // Pixel 303 is three pixels from the marker at 300, near enough to count as a hit.
    EXPECT_EQ(session->moments().size(), 1);
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open[0][0].value<Moment>(), session->moments()[0]);
    // Away from it, but within 2 s: nothing, without a message.
    click(inBody(320));
    // Pixel 320 means 24 s (320 / 600 × 45), which is 1.5 s from the moment at 22.5.
    EXPECT_EQ(session->moments().size(), 1);
    EXPECT_EQ(banner.count(), 1);
}

TEST_F(MomentStripTest, TheMarkerMenuAndTheFormatButtons)
{
    startRecording();
    tickTo(60);
    const Moment moment = *session->addMoment(Moment::Origin::marked, 30);
    QSignalSpy add(strip.get(), &MomentStrip::addToEditRequested);
    // With no parent widget the menu belongs to the unique_ptr. Its actions are triggered
    // directly, so it need not be shown.
    std::unique_ptr<QMenu> menu(strip->makeMarkerMenu(moment, nullptr));
    QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Open as a clip");
    EXPECT_EQ(actions[1]->text(), "Add to the current edit");
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "Remove marker");
    actions[1]->trigger();
    EXPECT_EQ(add.count(), 1);
    actions[3]->trigger();
    EXPECT_TRUE(session->moments().isEmpty());

    EXPECT_TRUE(strip->formatButtons().empty());
    live->setDualFormat(true);
    const auto buttons = strip->formatButtons();
    ASSERT_EQ(buttons.size(), 2u);
    // The press goes through the same handler as one in the body, so the button areas have to be
    // told apart by position.
    click(buttons[1].second.center());
    EXPECT_EQ(session->clipFormat(), LiveFormat::vertical);
    live->setDualFormat(false);
    EXPECT_TRUE(strip->formatButtons().empty());
    // Leaving the dual format hides the buttons but does not reset the choice made with them.
    EXPECT_EQ(session->clipFormat(), LiveFormat::vertical);
}

TEST_F(MomentStripTest, Screenshots)
{
    strip->resize(720, 64);
    test::saveScreenshot(*strip, "moment-strip-idle");
    live->setDualFormat(true);
    startRecording();
    // Pictures of a stream whose colour changes.
    for (int i = 0; i < 60; ++i) {
        // Sixty pictures four seconds apart fill 0 to 236 s, and their hue goes once round the
        // circle in steps of 6.
        tickTo(i * 4);
        QImage picture(171, 96, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor::fromHsv((i * 6) % 360, 160, 200));
        session->addThumbnail(picture);
    }
    tickTo(240);
    session->addMoment(Moment::Origin::marked, 40);
    session->addMoment(Moment::Origin::chatSpike, 120);
    session->addMoment(Moment::Origin::marked, 200);
    test::saveScreenshot(*strip, "moment-strip-recording");
    stopRecording();
    test::saveScreenshot(*strip, "moment-strip-after-stream");
}

} // namespace
} // namespace olvo
