// Going live with the live controller against the test services' nginx (and
// private nginx instances a test may stop): the mixers, streams and
// recorders are the real ones, at the lowest quality and 10 frames a second.
#include "streaming/beauty/BeautyEffect.h"
#include "streaming/session/LiveController.h"

#include "LiveSessionTestSupport.h"
#include "streaming/audio/LiveAudioSources.h"
#include "streaming/session/RecordingFiles.h"

#include "platform/livekit/MediaMixer.h"
#include "platform/media/MediaFixtures.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/ScreenObject.h"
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
#include <QSettings>
#include <QSignalSpy>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <csignal>
#include <functional>
#include <map>

#include <sys/resource.h>

namespace olvo {
namespace {

using Phase = LiveController::Phase;
using State = LiveController::Output::State;

using test::finish;
using test::runFor;
using test::waitUntil;

// Goes live and marks when the attempt is over.
QCoro::Task<> goLiveAndMark(LiveController& live, const QList<StreamDestination>& destinations, bool& finished)
{
    co_await live.goLive(std::move(destinations));
    finished = true;
}

class LiveControllerStream : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::haveServiceVariables("rtmp", {"OLVO_TEST_RTMP_PORT"}));
        test::clearSettingsOf(QStringLiteral("LiveControllerStreamTest"));
        port = quint16(qEnvironmentVariable("OLVO_TEST_RTMP_PORT").toUInt());
        LiveSettings settings;
        settings.quality = LiveSettings::Quality::low;
        settings.frameRate = 10;
        settings.save();
    }

    std::unique_ptr<LiveController> makeController(qint64 minimumFreeBytes = 1)
    {
        LiveController::Options options;
        options.readStreamKey = [this](const QUuid& id) -> std::optional<QString> {
            if (auto found = keys.find(id); found != keys.end())
                return found->second;
            return std::nullopt;
        };
        options.recordingsFolder = recordings();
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
        keys[made.id] = test::uniqueStreamKey();
        return made;
    }

    // Starts going live and returns once the recording runs, while the
    // destinations still connect; `finished` turns true when the attempt ends.
    QCoro::Task<> startConnecting(LiveController& live, const QList<StreamDestination>& destinations, bool& finished)
    {
        auto going = goLiveAndMark(live, destinations, finished);
        EXPECT_TRUE(waitUntil([&] { return live.isRecording(); }));
        return going;
    }

    // Shows one scene of `sources` (the first drawn in front).
    static void showScene(LiveController& live, const QList<LiveSource>& sources)
    {
        LiveScene scene;
        scene.name = QStringLiteral("Scene");
        scene.sources = sources;
        SceneCollection collection;
        collection.scenes = {scene};
        collection.activeSceneID = scene.id;
        live.scenes().setCollection(collection);
    }

    QString recordings() const { return dir.path() + "/Recordings"; }
    QStringList recordingFiles() const { return QDir(recordings()).entryList(QDir::Files); }

    static State stateOf(const LiveController& live, const StreamDestination& destination)
    {
        for (const auto& output : live.outputs()) {
            if (output.id == destination.id)
                return output.state;
        }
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
    runFor(3000);
    EXPECT_GT(live->elapsed(), 2.5);
    EXPECT_LT(live->elapsed(), 4);
    int sum = 0;
    for (const auto& output : live->outputs()) {
        EXPECT_GT(output.kbps, 100) << output.name.toStdString();
        EXPECT_LE(output.kbps, 1200) << output.name.toStdString();
        sum += output.kbps;
    }
    EXPECT_EQ(live->kbps(), sum);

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
    EXPECT_EQ(narrow.video.value("width").toInt(), 540);
    EXPECT_EQ(narrow.video.value("height").toInt(), 960);

    finish(live->stopPreview());
    EXPECT_FALSE(live->mixer()->isRunning());
}

TEST_F(LiveControllerStream, ARefusedDestinationFailsItsRowWhileTheOtherGoesLive)
{
    auto live = makeController();
    const StreamDestination good = destination("Good", "live");
    const StreamDestination refused = destination("Refused", "refuse");
    // A destination without a key is left out without a word.
    StreamDestination keyless = StreamDestination::make(StreamDestination::Platform::twitch);
    keyless.url = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port);
    finish(live->goLive({keyless, good, refused}));
    ASSERT_EQ(live->phase(), Phase::live);
    ASSERT_EQ(live->outputs().size(), 2);
    EXPECT_EQ(stateOf(*live, good), State::live());
    const QString refusal = QStringLiteral("The server refused the stream (no reason given).");
    EXPECT_EQ(stateOf(*live, refused), State::failed(refusal));
    EXPECT_EQ(live->message(), "Refused: " + refusal);
    // The keyless Twitch destination is not ready, so no chat comes from it.
    ASSERT_TRUE(live->liveDestination());
    EXPECT_EQ(live->liveDestination()->id, good.id);

    // A failed row still belongs to the running stream until switched off.
    EXPECT_TRUE(live->hasOutput(refused.id));
    // Switching the failed one off only removes its row.
    finish(live->stopOutput(refused));
    EXPECT_EQ(live->phase(), Phase::live);
    EXPECT_EQ(live->outputs().size(), 1);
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
    EXPECT_EQ(live->message(), "First: " + refusal + "\nSecond: " + refusal);
    EXPECT_TRUE(recordingFiles().isEmpty()) << recordingFiles().join(", ").toStdString();

    // Nothing ready at all: the first destination is named, nothing starts.
    StreamDestination unconfigured = StreamDestination::make(StreamDestination::Platform::kick);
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
    EXPECT_EQ(live->outputs().last().id, a.id);
    EXPECT_EQ(stateOf(*live, a), State::live());
    // Switched on again while connected: nothing changes.
    finish(live->startOutput(a));
    EXPECT_EQ(live->outputs().size(), 2);
    runFor(1500);
    EXPECT_EQ(live->kbps(), live->outputs()[0].kbps + live->outputs()[1].kbps);

    // Switching off the last connected one ends the stream with its recording.
    finish(live->stopOutput(b));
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
    test::PrivateIngest ingest;
    ASSERT_TRUE(ingest.start());
    auto live = makeController();
    const StreamDestination lost = destinationAt("Private", ingest.url("live", "").chopped(1));
    const StreamDestination kept = destination("Shared", "live");
    finish(live->goLive({lost, kept}));
    ASSERT_EQ(live->phase(), Phase::live);
    runFor(1000);
    ingest.stop();
    ASSERT_TRUE(waitUntil([&] { return stateOf(*live, lost).kind == State::Kind::failed; }));
    EXPECT_EQ(stateOf(*live, lost), State::failed("Disconnected"));
    ASSERT_TRUE(waitUntil([&] { return live->message() == "Private disconnected. The other outputs are still live."; }));
    EXPECT_EQ(live->phase(), Phase::live);

    // The last connection drops: idle, the recording still running.
    ASSERT_TRUE(ingest.start());
    const StreamDestination again = destinationAt("Again", ingest.url("live", "").chopped(1));
    finish(live->stopOutput(kept));
    ASSERT_EQ(live->phase(), Phase::idle) << "the private output was the last one";
    EXPECT_TRUE(live->finished());
    const LiveController::Recording first = *live->finished();

    finish(live->goLive({again}));
    ASSERT_EQ(live->phase(), Phase::live);
    runFor(1500);
    ingest.stop();
    ASSERT_TRUE(waitUntil([&] { return live->phase() == Phase::idle; }));
    EXPECT_EQ(live->message(), "Stream disconnected. Recording is still running — stop it to edit the VOD.");
    EXPECT_TRUE(live->isRecording());
    EXPECT_EQ(live->kbps(), 0);
    EXPECT_TRUE(live->outputs().isEmpty()) << "the rows end with the stream";
    EXPECT_FALSE(live->hasOutput(again.id));

    // The recording that runs on has figures of its own, and they go on.
    ASSERT_TRUE(live->isRecordingWithoutStream());
    const double before = live->recordingFigures().elapsed;
    ASSERT_TRUE(waitUntil([&] { return live->recordingFigures().elapsed > before + 0.8; }, 5000));
    EXPECT_GT(live->recordingFigures().fps, 0);
    // The bit rate is the file's: it shows once a fragment has been written.
    EXPECT_TRUE(waitUntil([&] { return live->recordingFigures().kbps > 0; }, 15'000));

    // A go-live that fails now does not take that recording with it; its
    // failure stays until the next go-live.
    const StreamDestination refused = destination("Refused", "refuse");
    finish(live->goLive({refused}));
    EXPECT_EQ(live->phase(), Phase::idle);
    EXPECT_TRUE(live->isRecording());
    ASSERT_EQ(live->lastFailures().size(), 1);
    EXPECT_EQ(live->lastFailures().first().id, refused.id);
    EXPECT_EQ(live->lastFailures().first().state.kind, State::Kind::failed);

    // Stopping the preview finishes the recording instead of stopping the
    // mixer under it.
    finish(live->stopPreview());
    EXPECT_FALSE(live->isRecording());
    ASSERT_TRUE(live->finished());
    EXPECT_NE(live->finished()->url, first.url);
    EXPECT_GT(live->finished()->duration, 1.5);
    EXPECT_TRUE(test::probe(live->finished()->url.toLocalFile()).ok);
}

TEST_F(LiveControllerStream, TheLastDropWithoutARecordingSaysTheStreamEnded)
{
    LiveSettings settings = LiveSettings::load();
    settings.recordsVOD = false;
    settings.save();
    test::PrivateIngest ingest;
    ASSERT_TRUE(ingest.start());
    auto live = makeController();
    finish(live->goLive({destinationAt("Private", ingest.url("live", "").chopped(1))}));
    ASSERT_EQ(live->phase(), Phase::live);
    EXPECT_FALSE(live->isRecording());
    runFor(1000);
    ingest.stop();
    ASSERT_TRUE(waitUntil([&] { return live->phase() == Phase::idle; }));
    EXPECT_EQ(live->message(), "Stream disconnected. The stream has ended.");
    EXPECT_FALSE(live->isRecording());
    EXPECT_TRUE(recordingFiles().isEmpty()) << recordingFiles().join(", ").toStdString();
    finish(live->stopPreview());
}

TEST_F(LiveControllerStream, AStopWhileConnectingEndsTheAttempt)
{
    auto live = makeController();
    const StreamDestination a = destination("A", "live");
    const StreamDestination b = destination("B", "live");
    bool finished = false;
    auto going = startConnecting(*live, {a, b}, finished);
    EXPECT_EQ(live->phase(), Phase::connecting);
    finish(live->stopLive());
    EXPECT_EQ(live->phase(), Phase::idle);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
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
    auto going = startConnecting(*live, {a, b}, finished);
    ASSERT_EQ(live->phase(), Phase::connecting);
    finish(live->stopOutput(a));
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    ASSERT_EQ(live->phase(), Phase::live);
    ASSERT_EQ(live->outputs().size(), 1);
    EXPECT_EQ(live->outputs().first().id, b.id);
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
    EXPECT_TRUE(live->message()->startsWith("Couldn't start the local recording — There isn't enough free disk space"))
        << live->message()->toStdString();
    finish(live->shutDown());
    EXPECT_FALSE(live->finished());
}

TEST_F(LiveControllerStream, ShuttingDownWhileLiveFinishesBothRecordings)
{
    auto live = makeController();
    live->setDualFormat(true);
    finish(live->goLive({destination("A", "live"), destination("B", "live", LiveFormat::vertical)}));
    ASSERT_EQ(live->phase(), Phase::live);
    runFor(2000);
    finish(live->shutDown());
    EXPECT_EQ(live->phase(), Phase::idle);
    EXPECT_FALSE(live->isPreviewing());
    ASSERT_TRUE(live->finished());
    ASSERT_TRUE(live->finished()->verticalURL);
    // Both files hold the two seconds live (the machine may drop pictures
    // under load; the files' clocks do not).
    EXPECT_GE(live->finished()->duration, 2);
    for (const QUrl& url : {live->finished()->url, *live->finished()->verticalURL}) {
        ASSERT_GE(RecordingFiles::durationOf(url.toLocalFile()).value_or(0), 1.9);
        const test::ProbedFile probed = test::probe(url.toLocalFile());
        ASSERT_TRUE(probed.ok) << probed.error.toStdString();
        EXPECT_GE(probed.video.value("nb_read_frames").toString().toInt(), 1);
    }
}

LiveSource colourSource(const QString& hex, const LiveBox& box)
{
    LiveSource source;
    source.name = QStringLiteral("Colour");
    source.kind = LiveSource::Kind::color;
    source.colorHex = hex;
    source.frame = box;
    return source;
}

TEST_F(LiveControllerStream, ThePreviewRunsTheScenesAndTheAudioSourcesOnTheMixersItRuns)
{
    // No sound server answers here: the preview goes on without a microphone.
    qputenv("PULSE_SERVER", QByteArray("unix:") + dir.path().toUtf8() + "/no-sound-server");
    auto live = makeController();
    finish(live->startPreview());
    ASSERT_TRUE(live->isPreviewing());
    EXPECT_EQ(live->message(), "Microphone unavailable — the stream will be silent.");
    EXPECT_EQ(live->scenes().stagedFormats(), QList<LiveFormat>{LiveFormat::horizontal});
    EXPECT_EQ(live->scenes().layout(), live->stageLayout());
    EXPECT_EQ(live->audioSources().mixers(), std::vector{live->mixer()});

    // The dual format brings the vertical mixer, its stage and the audio
    // sources on both mixers; off again, only the primary stage is left.
    live->setDualFormat(true);
    ASSERT_TRUE(waitUntil([&] { return live->scenes().stagedFormats().size() == 2; }));
    EXPECT_TRUE(live->isVerticalMixerRunning());
    EXPECT_TRUE(live->verticalMixer()->isRunning());
    EXPECT_EQ(live->audioSources().mixers(), (std::vector{live->mixer(), live->verticalMixer()}));
    // Muting reaches the microphone's track of both mixers through the
    // audio sources.
    finish(live->toggleMicMute());
    EXPECT_TRUE(live->audioSources().isMicMuted());
    for (const auto& mixer : {live->mixer(), live->verticalMixer()}) {
        const MixerAudioSettings audio = mixer->audioSettings();
        ASSERT_TRUE(audio.tracks.contains(0));
        EXPECT_TRUE(audio.tracks.at(0).isMuted);
    }
    finish(live->toggleMicMute());
    const auto onVerticalScreen = [&] {
        const std::shared_ptr<MediaMixer> mixer = live->verticalMixer();
        const auto stage = live->scenes().stageContainer(LiveFormat::vertical);
        return mixer->screenActor().run([&] { return stage && stage->parent() == &mixer->screen().root(); }).result();
    };
    EXPECT_TRUE(waitUntil(onVerticalScreen));

    // A new quality lays the stages out at its frames.
    LiveSettings settings = live->settings();
    settings.quality = LiveSettings::Quality::standard;
    live->setSettings(settings);
    ASSERT_TRUE(waitUntil([&] { return live->scenes().layout().horizontalSize == QSizeF(1280, 720); }));
    EXPECT_EQ(live->scenes().layout().verticalSize, QSizeF(720, 1280));

    live->setDualFormat(false);
    ASSERT_TRUE(waitUntil([&] { return live->scenes().stagedFormats().size() == 1; }));
    EXPECT_FALSE(live->verticalMixer()->isRunning());
    EXPECT_EQ(live->audioSources().mixers(), std::vector{live->mixer()});

    // Stopped: no stage on any screen, no feed, no mixer for the sources.
    finish(live->stopPreview());
    EXPECT_FALSE(live->isPreviewing());
    EXPECT_TRUE(live->scenes().stagedFormats().isEmpty());
    EXPECT_TRUE(live->scenes().feedKeys().isEmpty());
    EXPECT_TRUE(live->audioSources().mixers().empty());
    const std::shared_ptr<MediaMixer> mixer = live->mixer();
    EXPECT_TRUE(mixer->screenActor().run([&] { return mixer->screen().root().children().empty(); }).result());
    qunsetenv("PULSE_SERVER");
}

TEST_F(LiveControllerStream, PreviewStartsAndStopsTakeEffectInTheOrderAsked)
{
    qputenv("PULSE_SERVER", QByteArray("unix:") + dir.path().toUtf8() + "/no-sound-server");
    auto live = makeController();
    const std::shared_ptr<MediaMixer> mixer = [&] {
        finish(live->startPreview());
        return live->mixer();
    }();
    finish(live->stopPreview());
    const auto stagesOnScreen = [&] {
        return mixer->screenActor().run([&] { return mixer->screen().root().children().size(); }).result();
    };

    // Start, stop and start asked one right after the other (someone
    // leaving Live and coming back at once): the preview runs at the end.
    auto first = live->startPreview();
    auto stop = live->stopPreview();
    auto second = live->startPreview();
    finish(std::move(second));
    finish(std::move(first));
    finish(std::move(stop));
    EXPECT_TRUE(live->isPreviewing());
    EXPECT_EQ(live->scenes().stagedFormats(), QList<LiveFormat>{LiveFormat::horizontal});
    EXPECT_EQ(stagesOnScreen(), 1u);

    // Stop, then start again before the stop has ended: running.
    auto stopAgain = live->stopPreview();
    auto startAgain = live->startPreview();
    finish(std::move(startAgain));
    finish(std::move(stopAgain));
    EXPECT_TRUE(live->isPreviewing());
    EXPECT_EQ(stagesOnScreen(), 1u);

    // Start (already running) then stop: stopped, and no stage is put back
    // on the stopped mixer afterwards.
    auto noop = live->startPreview();
    auto last = live->stopPreview();
    finish(std::move(last));
    finish(std::move(noop));
    runFor(300);
    EXPECT_FALSE(live->isPreviewing());
    EXPECT_TRUE(live->scenes().stagedFormats().isEmpty());
    EXPECT_TRUE(live->scenes().feedKeys().isEmpty());
    EXPECT_EQ(stagesOnScreen(), 0u);
    qunsetenv("PULSE_SERVER");
}

TEST_F(LiveControllerStream, TheFaceEffectsRunInTheScenesOnlyWhileOnAndPreviewing)
{
    qputenv("PULSE_SERVER", QByteArray("unix:") + dir.path().toUtf8() + "/no-sound-server");
    auto live = makeController();
    const auto registered = [&] {
        return live->isBeautyRegistered() && live->scenes().beautyEffect().get() == &live->beautyEffect();
    };
    const auto unregistered = [&] { return !live->isBeautyRegistered() && !live->scenes().beautyEffect(); };
    const auto stored = [] { return BeautySettings::load(); };

    // 0.01 counts as off: nothing is handed to the scenes.
    live->setBeauty({0.01, 0.01});
    EXPECT_EQ(stored(), (BeautySettings {0.01, 0.01}));
    EXPECT_EQ(live->beautyEffect().settings(), live->beauty());
    finish(live->startPreview());
    ASSERT_TRUE(live->isPreviewing());
    EXPECT_TRUE(unregistered());

    // Just above it the camera layers get the effect.
    live->setBeauty({0.011, 0});
    EXPECT_TRUE(waitUntil(registered));
    EXPECT_EQ(live->beautyEffect().settings(), (BeautySettings {0.011, 0}));

    // The same strengths again: nothing stored, nothing announced.
    QSettings().remove(QLatin1String(BeautySettings::storageKey));
    QSignalSpy changes(live.get(), &LiveController::beautyChanged);
    live->setBeauty({0.011, 0});
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(QSettings().contains(QLatin1String(BeautySettings::storageKey)));

    // Turned off while previewing, then on again.
    live->setBeauty({0, 0});
    EXPECT_TRUE(waitUntil(unregistered));
    live->setBeauty({0.5, 0.25});
    EXPECT_TRUE(waitUntil(registered));

    // The preview stops: the effect leaves the scenes.
    finish(live->stopPreview());
    EXPECT_TRUE(unregistered());
    // Changed while not previewing: stored and copied into the effect only.
    live->setBeauty({0.4, 0.3});
    EXPECT_TRUE(unregistered());
    EXPECT_EQ(stored(), (BeautySettings {0.4, 0.3}));
    EXPECT_EQ(live->beautyEffect().settings(), (BeautySettings {0.4, 0.3}));
    // A new controller starts from the stored strengths.
    live.reset();
    auto again = makeController();
    EXPECT_EQ(again->beauty(), (BeautySettings {0.4, 0.3}));
    EXPECT_EQ(again->beautyEffect().settings(), (BeautySettings {0.4, 0.3}));
    qunsetenv("PULSE_SERVER");
}

TEST_F(LiveControllerStream, TheRecordingOfAStreamShowsItsScene)
{
    auto live = makeController();
    // A blue box on the left half, white text on the right, black behind.
    LiveSource text;
    text.name = QStringLiteral("Title");
    text.kind = LiveSource::Kind::text;
    text.text = QStringLiteral("LIVE NOW");
    text.fontSize = 160;
    text.frame = {0.55, 0.3, 0.4, 0.4};
    showScene(*live, {text, colourSource("#2060C0", {0, 0, 0.5, 1}), colourSource("#000000", LiveBox::fullCanvas())});
    finish(live->goLive({destination("Scene", "live")}));
    ASSERT_EQ(live->phase(), Phase::live);
    runFor(2500);
    finish(live->stopLive());
    ASSERT_TRUE(live->finished());

    const QImage frame = test::frameOf(live->finished()->url.toLocalFile(), 1.5);
    ASSERT_EQ(frame.size(), QSize(960, 540));
    const QRect blue(20, 20, 440, 500);
    const QRect title(530, 160, 380, 220);
    EXPECT_GT(test::pixelsNear(frame, blue, QColor("#2060C0"), 24), blue.width() * blue.height() * 95 / 100);
    EXPECT_GT(test::pixelsNear(frame, title, Qt::white, 40), 1500) << "the text is drawn";
    EXPECT_EQ(test::pixelsNear(frame, blue, Qt::white, 40), 0);
    EXPECT_GT(test::pixelsNear(frame, QRect(500, 400, 400, 120), Qt::black, 16), 400 * 120 * 95 / 100);
    finish(live->stopPreview());
}

// The recordings' files may not grow past their size now, for a scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved {};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(LiveControllerStream, ARecorderThatCannotFinishSaysSoAndKeepsBothFiles)
{
    auto live = makeController();
    live->setDualFormat(true);
    finish(live->goLive({destination("A", "live")}));
    ASSERT_EQ(live->phase(), Phase::live);
    runFor(1500);
    const QStringList files = recordingFiles();
    ASSERT_EQ(files.size(), 2);
    qint64 largest = 0;
    for (const QString& file : files)
        largest = std::max(largest, QFileInfo(recordings() + "/" + file).size());
    {
        // The rest of the stream (the last fragment, the index) cannot be
        // written: the disk is full, as far as the recorders can tell.
        FileSizeLimit full(rlim_t(largest) + 1);
        finish(live->stopLive());
    }
    EXPECT_EQ(live->phase(), Phase::idle);
    EXPECT_FALSE(live->isRecording());
    ASSERT_TRUE(live->message());
    EXPECT_TRUE(live->message()->startsWith("Couldn't finish the local recording — ")) << live->message()->toStdString();
    EXPECT_FALSE(live->finished()) << "nothing unfinished is offered to the editor";
    // What reached the files stays there.
    EXPECT_EQ(recordingFiles(), files);
    finish(live->stopPreview());
}

TEST_F(LiveControllerStream, ARecordingWhoseLengthCannotBeReadIsKept)
{
    auto live = makeController();
    finish(live->goLive({destination("A", "live")}));
    ASSERT_EQ(live->phase(), Phase::live);
    runFor(1500);
    const QStringList files = recordingFiles();
    ASSERT_EQ(files.size(), 1);
    // Something replaces the file under the recorder, which goes on writing
    // the one it opened: what the path holds afterwards is no movie.
    const QString path = recordings() + "/" + files.first();
    const QByteArray replacement(4096, 'x');
    {
        QFile other(path + ".other");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(replacement);
    }
    ASSERT_EQ(::rename(QFile::encodeName(path + ".other").constData(), QFile::encodeName(path).constData()), 0);
    finish(live->stopLive());
    EXPECT_FALSE(live->isRecording());
    EXPECT_EQ(live->message(), "The recording couldn't be read; it was kept in " + recordings() + ".");
    EXPECT_FALSE(live->finished());
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), replacement);
    finish(live->stopPreview());
}

// What an earlier run left in the recordings folder (quit, crash, "Not
// now") is found once, measured and paired; the running stream's own file
// and what cannot be read are not offered; what the user was first shown
// too long ago goes, however old what was never shown.
TEST_F(LiveControllerStream, RecordingsLeftByAnEarlierRunAreFoundOnce)
{
    const QString movie = test::cachedMedia({"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10:duration=2", "-c:v",
                                             "libx264", "-preset", "ultrafast"},
                                            "mp4");
    ASSERT_TRUE(QDir().mkpath(recordings()));
    const auto place = [&](const QString& name, int daysAgo = 0) {
        const QString path = recordings() + "/" + name;
        EXPECT_TRUE(QFile::copy(movie, path));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo), QFileDevice::FileModificationTime);
        return path;
    };
    const QString main = place("live-A.mp4"), vertical = place("live-A-vertical.mp4");
    const QString old = place("live-B.mp4", 30);
    const QString unseen = place("live-D.mp4", 30);
    RecordingFiles(recordings(), 0).noteShown(old, QDateTime::currentDateTime().addDays(-RecordingFiles::keepDays - 1));
    QFile garbage(recordings() + "/live-C.mp4");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    auto live = makeController();
    QSignalSpy changed(live.get(), &LiveController::leftRecordingsChanged);
    finish(live->findLeftRecordings());
    ASSERT_EQ(live->leftRecordings().size(), 2);
    const LiveController::Recording found = live->leftRecordings().first();
    EXPECT_EQ(found.url, QUrl::fromLocalFile(main));
    EXPECT_EQ(found.verticalURL, QUrl::fromLocalFile(vertical));
    EXPECT_NEAR(found.duration, 2, 0.2);
    EXPECT_TRUE(found.startedAt.isValid());
    EXPECT_EQ(live->leftRecordings().last().url, QUrl::fromLocalFile(unseen));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(unseen)) << "never shown, so never deleted";
    EXPECT_TRUE(QFileInfo::exists(garbage.fileName())) << "what cannot be read is not deleted before its time";
    EXPECT_EQ(changed.count(), 1);

    // A second look adds nothing; offered, it leaves the list.
    finish(live->findLeftRecordings());
    EXPECT_EQ(live->leftRecordings().size(), 2);
    EXPECT_EQ(changed.count(), 1);
    live->forgetLeftRecording(found.url);
    EXPECT_EQ(live->leftRecordings().size(), 1);
    EXPECT_EQ(changed.count(), 2);

    // Shown now: its days count from here, and a later showing keeps the first time.
    live->noteRecordingShown(QUrl::fromLocalFile(unseen));
    const std::optional<QDateTime> shown = RecordingFiles(recordings(), 0).firstShown(unseen);
    ASSERT_TRUE(shown);
    EXPECT_LE(shown->secsTo(QDateTime::currentDateTime()), 5);
    RecordingFiles(recordings(), 0).noteShown(unseen, QDateTime::currentDateTime().addDays(3));
    EXPECT_EQ(RecordingFiles(recordings(), 0).firstShown(unseen)->toSecsSinceEpoch(), shown->toSecsSinceEpoch());
    EXPECT_FALSE(RecordingFiles(recordings(), 0).firstShown(old)) << "the note of a deleted recording goes";
    live->forgetLeftRecording(QUrl::fromLocalFile(unseen));
    QFile::remove(unseen);

    // The file of a running recording is never offered.
    live->forgetLeftRecording(QUrl::fromLocalFile(main));
    QFile::remove(main);
    QFile::remove(vertical);
    finish(live->goLive({destination("Shared", "live")}));
    ASSERT_TRUE(live->isRecording());
    finish(live->findLeftRecordings());
    EXPECT_TRUE(live->leftRecordings().isEmpty());
    finish(live->stopLive());
}

} // namespace
} // namespace olvo
