// Going live with the live controller against the test services' nginx (and
// private nginx instances a test may stop): the mixers, streams and
// recorders are the real ones, at the lowest quality and 10 frames a second.
#include "live/session/LiveController.h"

#include "live/session/RecordingFiles.h"

#include "platform/livekit/MediaMixer.h"
#include "platform/rtmp/RtmpTestMedia.h"
#include "platform/rtmp/RtmpTestServers.h"
#include "services/ToolRun.h"
#include "support/FreshSettings.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>

namespace olvo {
namespace {

using Phase = LiveController::Phase;
using State = LiveController::Output::State;

// Runs the task to its end in a nested event loop.
void finish(QCoro::Task<>&& task)
{
    // Timers and sockets keep working while this blocks, which the connections depend on. An
    // exception from the task reaches the test.
    QCoro::waitFor(std::move(task));
}

// Runs the event loop until `done` holds or `ms` pass.
bool waitUntil(const std::function<bool()>& done, int ms = 20'000)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the time, so one that already holds returns at once without
    // running events.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns as soon as nothing is pending, so the short sleep keeps the loop
        // from using a whole processor.
        QThread::msleep(5);
    }
    return true;
}

// Goes live and marks when the attempt is over.
QCoro::Task<> goLiveAndMark(LiveController& live, const QList<StreamDestination>& destinations, bool& finished)
{
    // The coroutine's parameters are references, so the controller, the list and the flag must
    // live until `finished` is set. That is why callers pass a named list and not a temporary.
    co_await live.goLive(std::move(destinations));
    finished = true;
}

// Keeps the event loop running for `ms`.
void runFor(int ms)
{
    // The condition never holds, so the time limit ends the wait and its false result means
    // nothing here.
    waitUntil([] { return false; }, ms);
}

// Controllers are locals of the tests and are gone before the fixture's folder and keys, which
// their options refer to.
class LiveControllerStream : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here makes the framework skip the test body.
        ASSERT_TRUE(test::haveServiceVariables("rtmp", {"OLVO_TEST_RTMP_PORT"}));
        test::clearSettingsOf(QStringLiteral("LiveControllerStreamTest"));
        port = quint16(qEnvironmentVariable("OLVO_TEST_RTMP_PORT").toUInt());
        LiveSettings settings;
        settings.quality = LiveSettings::Quality::low;
        settings.frameRate = 10;
        // The settings go through the store, since makeController passes none: a controller built
        // afterwards reads them. Saving has to come after the clearing above.
        settings.save();
    }

    std::unique_ptr<LiveController> makeController(qint64 minimumFreeBytes = 1)
    {
        LiveController::Options options;
        // The keys are looked up at the time of the call, so destinations made after the
        // controller are found as well. An unknown id gives nullopt, which marks a destination as
        // not ready.
        options.readStreamKey = [this](const QUuid& id) -> std::optional<QString> {
            if (auto found = keys.find(id); found != keys.end())
                return found->second;
            return std::nullopt;
        };
        options.recordingsFolder = recordings();
        // The default of one byte lets recordings start on practically any disk; the test for a
        // full disk passes a huge number instead.
        options.minimumFreeBytes = minimumFreeBytes;
        return std::make_unique<LiveController>(options);
    }

    // A destination on the shared nginx's application `app`, with a key of its own.
    StreamDestination destination(const QString& name, const QString& app, LiveFormat format = LiveFormat::horizontal)
    {
        return destinationAt(name, QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(port).arg(app), format);
    }

    StreamDestination destinationAt(const QString& name, const QString& url, LiveFormat format = LiveFormat::horizontal)
    {
        StreamDestination made = StreamDestination::make(StreamDestination::Platform::custom);
        made.name = name;
        made.url = url;
        made.format = format;
        // The key is kept under the id and not in the destination, as the controller asks for it
        // separately. A unique key keeps streams on the shared server apart.
        keys[made.id] = test::uniqueStreamKey();
        return made;
    }

    QString recordings() const { return dir.path() + "/Recordings"; }
    QStringList recordingFiles() const { return QDir(recordings()).entryList(QDir::Files); }

    static State stateOf(const LiveController& live, const StreamDestination& destination)
    {
        for (const auto& output : live.outputs()) {
            if (output.id == destination.id)
                return output.state;
        }
        // A missing row reads as a failure with a text of its own, so it matches neither the live
        // state nor a failure the tests expect.
        return State::failed("no row");
    }

    test::TempDir dir;
    quint16 port = 0;
    std::map<QUuid, QString> keys;
};

TEST_F(LiveControllerStream, GoesLiveToTwoDestinationsInDualFormatAndRecordsBoth)
{
    auto live = makeController();
    live->setDualFormat(true);
    const StreamDestination horizontal = destination("Wide", "live");
    const StreamDestination vertical = destination("Tall", "live", LiveFormat::vertical);
    // The clock starts before the attempt, so what it shows later is an upper bound for the
    // connecting time and for the length of the files.
    QElapsedTimer wall;
    wall.start();
    finish(live->goLive({horizontal, vertical}));
    const double connecting = double(wall.elapsed()) / 1000;
    ASSERT_EQ(live->phase(), Phase::live) << live->message().value_or("").toStdString();
    EXPECT_EQ(stateOf(*live, horizontal), State::live());
    EXPECT_EQ(stateOf(*live, vertical), State::live());
    EXPECT_TRUE(live->isRecording());
    EXPECT_TRUE(live->isVerticalMixerRunning());
    ASSERT_TRUE(live->startedAt());
    const QDateTime wentLive = *live->startedAt();

    // The ticker: elapsed time every 250 ms, each stream's encoder bit rate.
    EXPECT_EQ(live->elapsed(), 0);
    // The ticker needs the event loop, so elapsed stays 0 until this wait. After 3 s the last tick
    // is at most about 250 ms old, which fits the lower bound of 2.5.
    runFor(3000);
    EXPECT_GT(live->elapsed(), 2.5);
    EXPECT_LT(live->elapsed(), 4);
    int sum = 0;
    for (const auto& output : live->outputs()) {
        EXPECT_GT(output.kbps, 100) << output.name.toStdString();
        EXPECT_LE(output.kbps, 1200) << output.name.toStdString();
        sum += output.kbps;
    }
    // No events run between reading the rows and the total, so both come from the same tick and
    // can be compared exactly.
    EXPECT_EQ(live->kbps(), sum);

    // Read before stopping, because the stop sets the elapsed time back to 0.
    const double lasted = live->elapsed();
    finish(live->stopLive());
    EXPECT_EQ(live->phase(), Phase::idle);
    EXPECT_TRUE(live->outputs().isEmpty());
    EXPECT_EQ(live->elapsed(), 0);
    EXPECT_EQ(live->kbps(), 0);
    EXPECT_FALSE(live->isRecording());
    ASSERT_TRUE(live->finished());
    const LiveController::Recording recording = *live->finished();
    EXPECT_EQ(recording.startedAt, wentLive);
    ASSERT_TRUE(recording.verticalURL);
    const QString main = recording.url.toLocalFile();
    const QString tall = recording.verticalURL->toLocalFile();
    EXPECT_TRUE(main.startsWith(recordings()));
    EXPECT_EQ(tall, main.chopped(4) + "-vertical.mp4");
    // The files begin before the stream went live: by the time the
    // connections took, which the offset tells.
    const double total = double(wall.elapsed()) / 1000;
    EXPECT_GE(recording.liveOffset, 0);
    EXPECT_LE(recording.liveOffset, connecting);
    // The files hold the time before going live, the stream and the stop.
    EXPECT_GE(recording.duration, lasted + recording.liveOffset - 0.3);
    EXPECT_LE(recording.duration, total + 0.3);

    const test::ProbedFile wide = test::probe(main);
    ASSERT_TRUE(wide.ok) << wide.error.toStdString();
    EXPECT_EQ(wide.video.value("width").toInt(), 960);
    EXPECT_EQ(wide.video.value("height").toInt(), 540);
    EXPECT_EQ(wide.audio.value("codec_name"), "aac");
    const test::ProbedFile narrow = test::probe(tall);
    ASSERT_TRUE(narrow.ok) << narrow.error.toStdString();
    // The vertical file has the sides of the low quality swapped: 540 × 960 against 960 × 540.
    EXPECT_EQ(narrow.video.value("width").toInt(), 540);
    EXPECT_EQ(narrow.video.value("height").toInt(), 960);

    finish(live->stopPreview());
    // The mixer object is still there after the preview ends and can be asked; it just no longer
    // runs.
    EXPECT_FALSE(live->mixer()->isRunning());
}

TEST_F(LiveControllerStream, ARefusedDestinationFailsItsRowWhileTheOtherGoesLive)
{
    auto live = makeController();
    const StreamDestination good = destination("Good", "live");
    const StreamDestination refused = destination("Refused", "refuse");
    // A destination without a key is left out without a word.
    StreamDestination keyless = StreamDestination::make(StreamDestination::Platform::twitch);
    // It gets a valid address but no entry in `keys`, so the missing key is the one thing that
    // keeps it out.
    keyless.url = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port);
    finish(live->goLive({keyless, good, refused}));
    ASSERT_EQ(live->phase(), Phase::live);
    // Two rows for three destinations: the keyless one gets none, while the refused one keeps its
    // row with the reason.
    ASSERT_EQ(live->outputs().size(), 2);
    EXPECT_EQ(stateOf(*live, good), State::live());
    const QString refusal = QStringLiteral("The server refused the stream (no reason given).");
    EXPECT_EQ(stateOf(*live, refused), State::failed(refusal));
    EXPECT_EQ(live->message(), "Refused: " + refusal);
    // The keyless Twitch destination is not ready, so no chat comes from it.
    ASSERT_TRUE(live->liveDestination());
    // The keyless destination stands first in the list, so simply taking the first would give the
    // wrong one.
    EXPECT_EQ(live->liveDestination()->id, good.id);

    // A failed row still belongs to the running stream until switched off.
    EXPECT_TRUE(live->hasOutput(refused.id));
    // Switching the failed one off only removes its row.
    finish(live->stopOutput(refused));
    // Removing a failed row must not be mistaken for switching off the last connected output,
    // which would end the stream.
    EXPECT_EQ(live->phase(), Phase::live);
    EXPECT_EQ(live->outputs().size(), 1);
    // Ends the stream and the preview in one step, so no stopLive is needed before it.
    finish(live->shutDown());
    EXPECT_FALSE(live->isPreviewing());
}

TEST_F(LiveControllerStream, WhenEveryDestinationRefusesNothingIsLiveAndNoFileIsLeft)
{
    auto live = makeController();
    const StreamDestination first = destination("First", "refuse");
    const StreamDestination second = destination("Second", "refuse");
    finish(live->goLive({first, second}));
    EXPECT_EQ(live->phase(), Phase::idle);
    EXPECT_TRUE(live->outputs().isEmpty());
    EXPECT_FALSE(live->isRecording());
    EXPECT_FALSE(live->finished());
    EXPECT_FALSE(live->liveDestination());
    const QString refusal = QStringLiteral("The server refused the stream (no reason given).");
    // One line for each failure, in the order the destinations were given.
    EXPECT_EQ(live->message(), "First: " + refusal + "\nSecond: " + refusal);
    // Recording begins while the connections are still being made, so a failed attempt has files
    // to remove again.
    EXPECT_TRUE(recordingFiles().isEmpty()) << recordingFiles().join(", ").toStdString();

    // Nothing ready at all: the first destination is named, nothing starts.
    StreamDestination unconfigured = StreamDestination::make(StreamDestination::Platform::kick);
    // This one has neither an address nor a key, so the attempt ends before any connection, with
    // the default name of the platform in the message.
    finish(live->goLive({unconfigured}));
    EXPECT_EQ(live->message(), "Add a server URL and stream key for Kick first.");
    EXPECT_EQ(live->phase(), Phase::idle);
    finish(live->stopPreview());
}

TEST_F(LiveControllerStream, ADestinationSwitchedOffAndOnWhileLive)
{
    auto live = makeController();
    const StreamDestination a = destination("A", "live");
    const StreamDestination b = destination("B", "live");
    finish(live->goLive({a, b}));
    ASSERT_EQ(live->phase(), Phase::live);
    EXPECT_TRUE(live->hasOutput(a.id));
    finish(live->stopOutput(a));
    EXPECT_EQ(live->phase(), Phase::live);
    ASSERT_EQ(live->outputs().size(), 1);
    EXPECT_EQ(live->outputs().first().id, b.id);
    // Switched off, it no longer streams and may be deleted.
    EXPECT_FALSE(live->hasOutput(a.id));
    EXPECT_TRUE(live->hasOutput(b.id));
    finish(live->startOutput(a));
    ASSERT_EQ(live->outputs().size(), 2);
    // A destination switched on again is added at the end, so the order is now B, A.
    EXPECT_EQ(live->outputs().last().id, a.id);
    EXPECT_EQ(stateOf(*live, a), State::live());
    // Switched on again while connected: nothing changes.
    finish(live->startOutput(a));
    EXPECT_EQ(live->outputs().size(), 2);
    // The rows get their bit rates from the ticker, so it needs time to run before the sum says
    // anything.
    runFor(1500);
    EXPECT_EQ(live->kbps(), live->outputs()[0].kbps + live->outputs()[1].kbps);

    // Switching off the last connected one ends the stream with its recording.
    finish(live->stopOutput(b));
    // A is still connected, so the stream goes on; it takes the next stop to end it.
    EXPECT_EQ(live->phase(), Phase::live);
    finish(live->stopOutput(a));
    EXPECT_EQ(live->phase(), Phase::idle);
    EXPECT_TRUE(live->finished());
    EXPECT_FALSE(live->hasOutput(a.id));
    EXPECT_FALSE(live->hasOutput(b.id));
    finish(live->stopPreview());
}

TEST_F(LiveControllerStream, AServerThatStopsMidStreamIsReportedAndTheRecordingGoesOn)
{
    // A server of its own can be stopped in mid-stream without cutting off the shared one.
    test::PrivateIngest ingest;
    ASSERT_TRUE(ingest.start());
    auto live = makeController();
    const StreamDestination lost = destinationAt("Private", ingest.url("live", "").chopped(1));
    const StreamDestination kept = destination("Shared", "live");
    finish(live->goLive({lost, kept}));
    ASSERT_EQ(live->phase(), Phase::live);
    runFor(1000);
    ingest.stop();
    // The loss is noticed while the event loop runs, so the test waits for the row to change and
    // then checks the reason.
    ASSERT_TRUE(waitUntil([&] { return stateOf(*live, lost).kind == State::Kind::failed; }));
    EXPECT_EQ(stateOf(*live, lost), State::failed("Disconnected"));
    // Waited for separately, so the test does not depend on the message being set in the same step
    // as the row.
    ASSERT_TRUE(waitUntil([&] { return live->message() == "Private disconnected. The other outputs are still live."; }));
    EXPECT_EQ(live->phase(), Phase::live);

    // The last connection drops: idle, the recording still running.
    ASSERT_TRUE(ingest.start());
    const StreamDestination again = destinationAt("Again", ingest.url("live", "").chopped(1));
    finish(live->stopOutput(kept));
    // The failed row is still listed but does not keep the stream going once the last connected
    // output is off.
    ASSERT_EQ(live->phase(), Phase::idle) << "the private output was the last one";
    EXPECT_TRUE(live->finished());
    // A copy, because a later recording replaces what finished() returns; the addresses are
    // compared at the end.
    const LiveController::Recording first = *live->finished();

    finish(live->goLive({again}));
    ASSERT_EQ(live->phase(), Phase::live);
    runFor(1500);
    ingest.stop();
    // Nobody calls stopLive here: losing the last connection has to bring the phase back to idle
    // by itself.
    ASSERT_TRUE(waitUntil([&] { return live->phase() == Phase::idle; }));
    EXPECT_EQ(live->message(), "Stream disconnected. Recording is still running — stop it to edit the VOD.");
    EXPECT_TRUE(live->isRecording());
    EXPECT_EQ(live->kbps(), 0);
    // The failed row stays listed, though the stream is over.
    EXPECT_EQ(live->outputs().size(), 1);

    // A go-live that fails now does not take that recording with it.
    finish(live->goLive({destination("Refused", "refuse")}));
    EXPECT_EQ(live->phase(), Phase::idle);
    // The recording belongs to the earlier stream, so the clean-up after the refusal must leave it
    // alone.
    EXPECT_TRUE(live->isRecording());

    // Stopping the preview finishes the recording instead of stopping the
    // mixer under it.
    finish(live->stopPreview());
    EXPECT_FALSE(live->isRecording());
    ASSERT_TRUE(live->finished());
    EXPECT_NE(live->finished()->url, first.url);
    // The file covers at least the 1.5 s before the server stopped, and it ran on after that.
    EXPECT_GT(live->finished()->duration, 1.5);
    EXPECT_TRUE(test::probe(live->finished()->url.toLocalFile()).ok);
}

TEST_F(LiveControllerStream, AStopWhileConnectingEndsTheAttempt)
{
    auto live = makeController();
    const StreamDestination a = destination("A", "live");
    const StreamDestination b = destination("B", "live");
    bool finished = false;
    // The list is named because goLiveAndMark keeps a reference to it while it is suspended.
    const QList<StreamDestination> both{a, b};
    // The task is not waited for, so the test can step in while the attempt is still under way.
    auto going = goLiveAndMark(*live, both, finished);
    // Recording starts before the connections are up, which makes it a sign that the attempt is in
    // the middle.
    ASSERT_TRUE(waitUntil([&] { return live->isRecording(); }));
    EXPECT_EQ(live->phase(), Phase::connecting);
    finish(live->stopLive());
    EXPECT_EQ(live->phase(), Phase::idle);
    // The interrupted attempt must return too, and not stay suspended for ever.
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // Running on for half a second gives a late connection the chance to arrive; it must not bring
    // the stream back.
    runFor(500);
    EXPECT_EQ(live->phase(), Phase::idle);
    EXPECT_TRUE(live->outputs().isEmpty());
    EXPECT_FALSE(live->isRecording());
    EXPECT_EQ(live->kbps(), 0);
    finish(live->stopPreview());
}

TEST_F(LiveControllerStream, ADestinationSwitchedOffWhileConnectingDoesNotGoLive)
{
    auto live = makeController();
    const StreamDestination a = destination("A", "live");
    const StreamDestination b = destination("B", "live");
    bool finished = false;
    const QList<StreamDestination> both{a, b};
    auto going = goLiveAndMark(*live, both, finished);
    ASSERT_TRUE(waitUntil([&] { return live->isRecording(); }));
    ASSERT_EQ(live->phase(), Phase::connecting);
    finish(live->stopOutput(a));
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    // The attempt carries on with B alone, as one destination is enough to go live.
    ASSERT_EQ(live->phase(), Phase::live);
    ASSERT_EQ(live->outputs().size(), 1);
    EXPECT_EQ(live->outputs().first().id, b.id);
    // Long enough for two ticks of 250 ms, so the total is fresh and must not include A.
    runFor(600);
    EXPECT_EQ(live->kbps(), live->outputs().first().kbps);
    finish(live->shutDown());
}

TEST_F(LiveControllerStream, ADiskTooFullForARecordingStillGoesLiveAndSaysSo)
{
    auto live = makeController(qint64(1) << 62);
    finish(live->goLive({destination("A", "live")}));
    EXPECT_EQ(live->phase(), Phase::live);
    EXPECT_FALSE(live->isRecording());
    ASSERT_TRUE(live->message());
    // The beginning is enough to tell the reason; the rest of the message is left open.
    EXPECT_TRUE(live->message()->startsWith("Couldn't start the local recording — There isn't enough free disk space"))
        << live->message()->toStdString();
    finish(live->shutDown());
    // Nothing was recorded, so there is no finished recording to report even after a normal end.
    EXPECT_FALSE(live->finished());
}

TEST_F(LiveControllerStream, ShuttingDownWhileLiveFinishesBothRecordings)
{
    auto live = makeController();
    live->setDualFormat(true);
    finish(live->goLive({destination("A", "live"), destination("B", "live", LiveFormat::vertical)}));
    ASSERT_EQ(live->phase(), Phase::live);
    runFor(2000);
    // There is no stopLive before this, so shutting down has to close both files itself before the
    // mixers go.
    finish(live->shutDown());
    EXPECT_EQ(live->phase(), Phase::idle);
    EXPECT_FALSE(live->isPreviewing());
    ASSERT_TRUE(live->finished());
    ASSERT_TRUE(live->finished()->verticalURL);
    // Both files hold the two seconds live (the machine may drop pictures
    // under load; the files' clocks do not).
    EXPECT_GE(live->finished()->duration, 2);
    for (const QUrl& url : {live->finished()->url, *live->finished()->verticalURL}) {
        // An unreadable file counts as 0 s and fails here. The 1.9 leaves a tenth of a second of
        // slack for where the file ends.
        ASSERT_GE(RecordingFiles::durationOf(url.toLocalFile()).value_or(0), 1.9);
        const test::ProbedFile probed = test::probe(url.toLocalFile());
        ASSERT_TRUE(probed.ok) << probed.error.toStdString();
        // The probe gives the count as text, hence the two conversions. One picture is enough,
        // since the length is checked above.
        EXPECT_GE(probed.video.value("nb_read_frames").toString().toInt(), 1);
    }
}

} // namespace
} // namespace olvo
