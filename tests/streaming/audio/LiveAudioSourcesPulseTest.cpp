// The audio sources on the test services' PulseAudio server, read back from
// what a real mixer mixes: a tone played into "virtual_mic" is heard on the
// source "virtual_microphone" (an input, and the default microphone), one
// played into "desktop" (the default output) is the desktop audio.
#include "streaming/audio/LiveAudioSources.h"

#include "platform/audio/AudioConnection.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioTestSignals.h"
#include "platform/audio/PulseTestSupport.h"
#include "platform/livekit/AudioClockFollower.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/MixerTestSupport.h"
#include "support/AwaitTask.h"
#include "support/FreshSettings.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace olvo {
namespace {

using namespace std::chrono_literals;
using test::RecordingOutput;

constexpr int kRate = 48000;
constexpr double kMicTone = 440;
constexpr double kDesktopTone = 1500;
constexpr double kAmplitude = 0.4;

void await(QCoro::Task<>&& task)
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await inner;
        co_return true;
    };
    test::awaitTask(wrapped(std::move(task)));
}

// The left channel of the last `seconds` the output got on `track`.
std::vector<float> tail(const RecordingOutput& output, int track, double seconds)
{
    std::vector<float> left;
    for (const auto& block : output.audio(track))
        for (std::size_t i = 0; i < block.samples.size(); i += 2)
            left.push_back(block.samples[i]);
    const auto n = std::min(left.size(), std::size_t(seconds * kRate));
    return std::vector<float>(left.end() - std::ptrdiff_t(n), left.end());
}

double amplitudeOn(const RecordingOutput& output, int track, double frequency, double seconds = 0.1)
{
    return test::toneAmplitude(tail(output, track, seconds), frequency, kRate);
}

// How many desktop recordings the sound server has from this program.
int desktopRecordings()
{
    QByteArray listing;
    if (!test::runPactl({QStringLiteral("list"), QStringLiteral("source-outputs")}, &listing))
        return -1;
    return int(listing.count("media.name = \"Desktop audio\""));
}

class LiveAudioSourcesPulseTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::havePulseServer());
        test::clearSettingsOf(QStringLiteral("LiveAudioSourcesPulseTest"));
        connection = AudioConnection::connect();
        MediaMixer::Options options;
        options.audioConnection = connection;
        mixer = std::make_shared<MediaMixer>(options);
        output = std::make_shared<RecordingOutput>(std::vector<int>{0, 1, 2, 3, 255});
        mixer->addOutput(output);
        mixer->start();
    }

    void TearDown() override
    {
        if (mixer)
            mixer->stop();
    }

    std::unique_ptr<AudioOutput> play(const QString& sink, AudioOutput::Source source)
    {
        AudioOutput::Options options;
        options.device = sink;
        options.latency = 0.15; // roomy: other tests load the machine
        options.streamName = QStringLiteral("olvo-test-tone");
        options.connection = connection;
        auto playing = std::make_unique<AudioOutput>(options, std::move(source));
        playing->start();
        return playing;
    }

    void playTones()
    {
        micOutput = play(QStringLiteral("virtual_mic"), micTone.source());
        desktopOutput = play(QStringLiteral("desktop"), desktopTone.source());
    }

    // Waits until `heard` holds for the last 0.1 s of the mixer's output,
    // then 0.6 s more, so that what follows reads a settled stretch.
    bool settle(const std::function<bool()>& heard)
    {
        const bool ok = test::waitFor(heard, 6);
        std::this_thread::sleep_for(600ms);
        return ok;
    }

    double steady(int track, double frequency)
    {
        return test::steadyToneAmplitude(tail(*output, track, 0.5), frequency, kRate);
    }

    std::shared_ptr<AudioConnection> connection;
    std::shared_ptr<MediaMixer> mixer;
    std::shared_ptr<RecordingOutput> output;
    test::ToneSource micTone{kMicTone, kAmplitude, kRate, 2};
    test::ToneSource desktopTone{kDesktopTone, kAmplitude, kRate, 2};
    std::unique_ptr<AudioOutput> micOutput;
    std::unique_ptr<AudioOutput> desktopOutput;
};

TEST_F(LiveAudioSourcesPulseTest, AnInputAndTheDesktopAudioAreMixedAtTheirLevelsAndSilentWhenMuted)
{
    playTones();
    LiveAudioSources sources;
    sources.setMixers({mixer});
    // A chosen microphone that is not present: the default one stands in,
    // and the choice is kept.
    sources.setMicDevice(QStringLiteral("no_such_source"));
    EXPECT_EQ(sources.micDeviceID(), QStringLiteral("no_such_source"));
    ASSERT_TRUE(sources.currentMicrophone());
    EXPECT_EQ(sources.currentMicrophone()->name, QStringLiteral("virtual_microphone"));
    sources.setMicDevice(std::nullopt); // the default microphone on track 0
    ASSERT_TRUE(sources.currentMicrophone());
    EXPECT_EQ(sources.currentMicrophone()->name, QStringLiteral("virtual_microphone"));
    const QList<LiveAudioSources::Device> inputs = LiveAudioSources::availableMicrophones();
    const auto virtualMic = std::find_if(inputs.cbegin(), inputs.cend(), [](const LiveAudioSources::Device& d) {
        return d.id == QStringLiteral("virtual_microphone");
    });
    ASSERT_NE(virtualMic, inputs.cend());
    EXPECT_EQ(virtualMic->name, QStringLiteral("Virtual_Microphone"));
    EXPECT_TRUE(std::none_of(inputs.cbegin(), inputs.cend(), [](const auto& d) { return d.id.endsWith(".monitor"); }))
        << "monitors are no inputs";
    // Both in one answer from a worker.
    QFuture<LiveAudioSources::Microphones> asking = sources.findMicrophones();
    asking.waitForFinished();
    const LiveAudioSources::Microphones found = asking.result();
    ASSERT_TRUE(found.current);
    EXPECT_EQ(found.current->name, QStringLiteral("virtual_microphone"));
    EXPECT_EQ(found.available, inputs);

    ASSERT_TRUE(sources.addInput(*virtualMic));
    ASSERT_TRUE(sources.addDesktopAudio());
    const QUuid mic = sources.sources()[0].id;
    const QUuid desktop = sources.sources()[1].id;
    sources.setVolume(0.5, mic);
    sources.setVolume(0.8, desktop);
    sources.setMicVolume(0.75);
    await(sources.settled());
    EXPECT_TRUE(sources.problems().isEmpty()) << sources.problems().values().join(';').toStdString();
    EXPECT_EQ(sources.attachedTracks(), (std::vector<int>{1, 2}));
    EXPECT_EQ(sources.desktopFeedIDs(), QList<QUuid>{desktop});

    ASSERT_TRUE(settle([&] {
        return amplitudeOn(*output, 0, kMicTone) > 0.2 && amplitudeOn(*output, 1, kMicTone) > 0.1
            && amplitudeOn(*output, 2, kDesktopTone) > 0.2;
    })) << "the tones never reached their tracks";
    EXPECT_NEAR(steady(0, kMicTone), kAmplitude * 0.75, 0.03) << "the microphone at 0.75";
    EXPECT_NEAR(steady(1, kMicTone), kAmplitude * 0.5, 0.03) << "the input at 0.5";
    EXPECT_NEAR(steady(2, kDesktopTone), kAmplitude * 0.8, 0.04) << "the desktop audio at 0.8";
    EXPECT_LT(steady(1, kDesktopTone), 0.02) << "each source on its own track";
    EXPECT_LT(steady(2, kMicTone), 0.02);
    EXPECT_GT(steady(255, kDesktopTone), 0.2) << "the mix carries the desktop audio";

    // Muting the desktop audio and the microphone silences their tracks only.
    sources.setMuted(true, desktop);
    sources.setMicMuted(true);
    await(sources.applyVolumes());
    ASSERT_TRUE(settle([&] {
        return amplitudeOn(*output, 2, kDesktopTone) < 0.01 && amplitudeOn(*output, 0, kMicTone) < 0.01;
    }));
    EXPECT_LT(test::peakOf(tail(*output, 2, 0.3)), 1e-6);
    EXPECT_LT(test::peakOf(tail(*output, 0, 0.3)), 1e-6);
    EXPECT_LT(steady(255, kDesktopTone), 0.01) << "a muted source leaves the mix";
    EXPECT_NEAR(steady(1, kMicTone), kAmplitude * 0.5, 0.03) << "the input keeps sounding";

    // Unmuted again, at a level beyond the range: it is kept at 150 %.
    sources.setMuted(false, desktop);
    sources.setVolume(3.0, desktop);
    await(sources.settled());
    ASSERT_TRUE(settle([&] { return amplitudeOn(*output, 2, kDesktopTone) > 0.4; }));
    EXPECT_NEAR(steady(2, kDesktopTone), kAmplitude * 1.5, 0.05);

    await(sources.detachSources());
    EXPECT_TRUE(sources.desktopFeedIDs().isEmpty());
    EXPECT_TRUE(test::waitFor([] { return desktopRecordings() == 0; }, 5)) << "the desktop recording ended";
    ASSERT_TRUE(settle([&] { return amplitudeOn(*output, 1, kMicTone) < 0.01; })) << "the input was detached";
    EXPECT_NEAR(steady(0, kMicTone), 0, 0.01) << "track 0 is still muted";
}

TEST_F(LiveAudioSourcesPulseTest, SourcesBehindARemovedOneMoveUpATrackWithTheirLevels)
{
    playTones();
    LiveAudioSources sources;
    sources.setMixers({mixer});
    ASSERT_TRUE(sources.addDesktopAudio());
    ASSERT_TRUE(sources.addInput({QStringLiteral("virtual_microphone"), QStringLiteral("Virtual_Microphone")}));
    ASSERT_TRUE(sources.addInput({QStringLiteral("no_such_source"), QStringLiteral("Gone")}));
    const QUuid desktop = sources.sources()[0].id;
    const QUuid mic = sources.sources()[1].id;
    const QUuid gone = sources.sources()[2].id;
    sources.setVolume(0.5, mic);
    await(sources.settled());
    EXPECT_EQ(sources.problems().value(gone), LiveAudioSources::notConnectedText());
    EXPECT_FALSE(sources.problems().contains(mic));
    ASSERT_TRUE(settle([&] { return amplitudeOn(*output, 2, kMicTone) > 0.1; }));
    EXPECT_NEAR(steady(2, kMicTone), kAmplitude * 0.5, 0.03);

    sources.removeSource(desktop);
    await(sources.settled());
    EXPECT_EQ(sources.attachedTracks(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(sources.desktopFeedIDs().isEmpty());
    EXPECT_EQ(sources.problems().value(gone), LiveAudioSources::notConnectedText());
    ASSERT_TRUE(settle([&] { return amplitudeOn(*output, 1, kMicTone) > 0.1 && amplitudeOn(*output, 2, kMicTone) < 0.01; }));
    EXPECT_NEAR(steady(1, kMicTone), kAmplitude * 0.5, 0.03) << "the input on track 1 at its level";
    EXPECT_LT(steady(1, kDesktopTone), 0.01) << "the desktop audio is gone from track 1";
    EXPECT_LT(steady(2, kMicTone), 0.01) << "track 2 is the missing input's: silent";
    EXPECT_EQ(mixer->audioSettings(), (MixerAudioSettings{false, {{0, {1.0f, false}}, {1, {0.5f, false}}, {2, {1.0f, false}}}}));
    await(sources.detachSources());
}

// A sawtooth rising by a fixed step from -0.4 to 0.4 every 0.05 s.
AudioOutput::Source sawtooth()
{
    return [](float* samples, std::size_t frames, double mediaTime) {
        const auto start = int64_t(std::llround(mediaTime * kRate));
        for (std::size_t i = 0; i < frames; ++i) {
            const auto phase = (start + int64_t(i)) % 2400;
            const float value = -0.4f + 0.8f * float(phase) / 2400.0f;
            samples[2 * i] = samples[2 * i + 1] = value;
        }
    };
}

TEST_F(LiveAudioSourcesPulseTest, DesktopAudioReachesTheMixerInTheOrderItWasRecorded)
{
    desktopOutput = play(QStringLiteral("desktop"), sawtooth());
    LiveAudioSources sources;
    sources.setMixers({mixer});
    ASSERT_TRUE(sources.addDesktopAudio());
    await(sources.settled());
    ASSERT_TRUE(settle([&] { return test::peakOf(tail(*output, 1, 0.1)) > 0.3; }));
    std::this_thread::sleep_for(1500ms);

    // Blocks handed over out of order would step backwards in the middle of
    // a rising edge, by a tenth or more (a block spans a fifth of a tooth;
    // the ripple of the resampling where an input jumped on a busy machine
    // is far less). Silence (a gap the machine was too busy to fill) and
    // the wrap at the top of each tooth are the only falls. The mix
    // resamples each input to follow its clock, which rounds off such an
    // edge over a few samples either side: those are passed over.
    const std::vector<float> samples = tail(*output, 1, 1.5);
    ASSERT_GT(samples.size(), std::size_t(kRate));
    std::vector<bool> nearEdge(samples.size(), false);
    for (std::size_t i = 1; i < samples.size(); ++i) {
        // The top of a tooth falls to its bottom within a few samples.
        const std::size_t reachEnd = std::min(samples.size(), i + 3);
        const bool wrap = samples[i - 1] > 0.3f
            && *std::min_element(samples.begin() + std::ptrdiff_t(i), samples.begin() + std::ptrdiff_t(reachEnd)) < -0.3f;
        if (wrap || samples[i] == 0.0f) {
            const std::size_t reach = AudioClockFollower::halfTaps + 1;
            for (std::size_t j = i > reach ? i - reach : 0; j < std::min(samples.size(), i + reach); ++j)
                nearEdge[j] = true;
        }
    }
    int rising = 0;
    int backwards = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const float before = samples[i - 1];
        const float now = samples[i];
        if (nearEdge[i])
            continue;
        if (now > before)
            ++rising;
        else if (now < before - 0.02f)
            ++backwards;
    }
    EXPECT_GT(rising, kRate / 2);
    EXPECT_EQ(backwards, 0);
    await(sources.detachSources());
}

TEST_F(LiveAudioSourcesPulseTest, OverlappingCyclesNeverRunTwoDesktopRecordings)
{
    desktopOutput = play(QStringLiteral("desktop"), desktopTone.source());
    LiveAudioSources sources;
    sources.setMixers({mixer});

    // The server's own log of recordings opened and closed: no other
    // recording exists in this test, so it counts the desktop recordings.
    QProcess events;
    events.start(QStringLiteral("pactl"), {QStringLiteral("subscribe")});
    ASSERT_TRUE(events.waitForStarted(5000));
    // The log is listening once it tells of another pactl's client coming and
    // going (a loaded machine can take a while to get there).
    QByteArray log;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("info")});
            events.waitForReadyRead(200);
            log += events.readAllStandardOutput();
            return log.contains("on client");
        },
        20000));
    // Each of these starts a whole cycle before the one before has ended,
    // and the live controller rewires on top of them.
    ASSERT_TRUE(sources.addDesktopAudio());
    for (int i = 0; i < 3; ++i)
        sources.removeSource(QUuid::createUuid());
    auto rewire = [](LiveAudioSources& s) -> QCoro::Task<> {
        co_await s.detachSources();
        co_await s.attachSources();
        co_await s.applyVolumes();
    };
    auto first = rewire(sources);
    auto second = rewire(sources); // the second's detach comes before the first's attach
    await(std::move(first));
    await(std::move(second));
    await(sources.settled());
    ASSERT_TRUE(QTest::qWaitFor([] { return desktopRecordings() == 1; }, 20000));
    int open = 0;
    int most = 0;
    const auto tally = [&] {
        open = 0;
        most = 0;
        for (const QByteArray& line : log.split('\n')) {
            if (!line.contains("on source-output"))
                continue;
            if (line.contains("'new'"))
                most = std::max(most, ++open);
            else if (line.contains("'remove'"))
                --open;
        }
    };
    // The log tells of the one recording left once it has caught up (the
    // server may take a while to tell on a loaded machine); what it tells
    // is checked below.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            events.waitForReadyRead(100);
            log += events.readAllStandardOutput();
            tally();
            return open == 1;
        },
        20000));
    events.kill();
    events.waitForFinished(5000);
    log += events.readAllStandardOutput();
    tally();

    EXPECT_EQ(sources.desktopFeedIDs().size(), 1);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(most, 1) << "two desktop recordings ran at once";
    ASSERT_TRUE(settle([&] { return amplitudeOn(*output, 1, kDesktopTone) > 0.2; }));
    EXPECT_NEAR(steady(1, kDesktopTone), kAmplitude, 0.04) << "the desktop audio is heard once, not twice";
    await(sources.detachSources());
}

TEST_F(LiveAudioSourcesPulseTest, DesktopAudioThatStopsByItselfShowsItsProblem)
{
    // A server of the test's own, whose output this test takes away.
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    LiveAudioSources sources;
    sources.setMixers({mixer});
    ASSERT_TRUE(sources.addDesktopAudio());
    const QUuid desktop = sources.sources()[0].id;
    await(sources.settled());
    ASSERT_EQ(sources.desktopFeedIDs(), QList<QUuid>{desktop});
    EXPECT_TRUE(sources.problems().isEmpty());

    ASSERT_TRUE(test::runPactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sources.problems().contains(desktop); }, 5000));
    EXPECT_EQ(sources.problems().value(desktop), LiveAudioSources::desktopProblemText());
    EXPECT_EQ(sources.desktopFeedIDs(), QList<QUuid>{desktop}) << "kept until the next detach";

    // With no output left the next attach cannot start it: the problem
    // stays, the source keeps its track and its level entry.
    sources.setVolume(0.5, desktop);
    sources.removeSource(QUuid::createUuid());
    await(sources.settled());
    EXPECT_TRUE(sources.desktopFeedIDs().isEmpty());
    EXPECT_EQ(sources.problems().value(desktop), LiveAudioSources::desktopProblemText());
    EXPECT_EQ(sources.attachedTracks(), (std::vector<int>{1}));
    EXPECT_EQ(mixer->audioSettings().tracks.at(1), (AudioTrackSettings{0.5f, false}));
    await(sources.detachSources());
}

} // namespace
} // namespace olvo
