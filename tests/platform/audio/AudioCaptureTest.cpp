// Recording on the test server: what is played into a sink comes back from
// its monitor, and the virtual microphone hears what is played into
// "virtual_mic".
#include "platform/audio/AudioCapture.h"

#include "platform/audio/AudioConnection.h"
#include "platform/audio/AudioError.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioTestSignals.h"
#include "platform/audio/PulseTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace olvo {
namespace {

using namespace std::chrono_literals;
using test::CaptureRecorder;
using test::ToneSource;

constexpr int kRate = 48000;

class AudioCaptureTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so without a server each test
    // here ends with this one message.
    void SetUp() override { ASSERT_TRUE(test::havePulseServer()); }

    static AudioOutput::Options playbackOn(const QString& sink)
    {
        AudioOutput::Options options;
        options.device = sink;
        options.streamName = QStringLiteral("olvo-test-tone");
        options.latency = 0.15; // roomy: other tests load the machine at the same time
        return options;
    }

    // The last `seconds` of what was recorded.
    static std::vector<float> tail(const CaptureRecorder& recorder, double seconds, int rate = kRate)
    {
        // Taken once into a local, so the size and both iterators below belong to the same vector
        // even while recording goes on.
        const std::vector<float> all = recorder.samples();
        // Counts one sample per frame, so the length is right for a mono recording: 0.4 s at 48000
        // is 19200 samples. A shorter recording is returned whole, which is why a caller may have
        // to check the size.
        const auto n = std::min(all.size(), static_cast<std::size_t>(seconds * rate));
        return std::vector<float>(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
    }

    static double steadyAmplitude(const std::vector<float>& samples, double frequency, int rate = kRate)
    {
        return test::steadyToneAmplitude(samples, frequency, rate);
    }

    // Waits until the tone is in what was last recorded, then records 0.5 s
    // more. (A null sink that sat idle has rendered silence up to 2 s ahead;
    // new sound waits behind it.)
    static bool hearTone(const CaptureRecorder& recorder, double frequency, int rate = kRate)
    {
        // The limit of 0.3 lies below the 0.5 at which the callers play their tones, so it can be
        // passed while the start of the 0.1 s tail is still silence.
        const bool heard = test::waitFor(
            [&] { return test::toneAmplitude(tail(recorder, 0.1, rate), frequency, rate) > 0.3; }, 4);
        // Fills the recording with settled tone, so that the 0.3 s and 0.4 s tails the callers
        // measure next do not reach back to the onset. It also runs when no tone was heard; the
        // caller sees that from the result.
        std::this_thread::sleep_for(500ms);
        return heard;
    }
};

TEST_F(AudioCaptureTest, HearsTheDesktopSinkThroughItsMonitor)
{
    const auto connection = AudioConnection::connect();
    const AudioDevice* desktopAudio = nullptr;
    // The list stays in a local until the end of the test because the device pointer is obtained
    // from it.
    const AudioDeviceList devices = connection->devices();
    desktopAudio = devices.desktopAudio();
    ASSERT_NE(desktopAudio, nullptr);

    // Declared before the capture and so destroyed after it: the consumer's recorder is still
    // there while the capture shuts down. The tone and its output below follow the same order.
    CaptureRecorder recorder;
    AudioCapture::Options options;
    options.device = desktopAudio->name;
    options.connection = connection;
    AudioCapture capture(options, recorder.consumer());
    EXPECT_TRUE(capture.isRunning());
    EXPECT_EQ(capture.deviceName(), "desktop.monitor");

    // An unusual frequency: other tests may play into the same sink.
    ToneSource tone(777, 0.5, kRate, 2);
    AudioOutput::Options playback = playbackOn("desktop");
    // Playback and capture share one connection here, so the test also covers both streams running
    // side by side on it.
    playback.connection = connection;
    AudioOutput output(playback, tone.source());
    ASSERT_TRUE(output.hasDevice());
    output.start();
    ASSERT_TRUE(hearTone(recorder, 777)) << "the tone never arrived";

    const std::vector<float> heard = tail(recorder, 0.4);
    // 0.4 s is 19200 samples and the limit is 18720, so a recording that is too short fails here
    // and not as a puzzling amplitude below.
    ASSERT_GT(heard.size(), static_cast<std::size_t>(0.39 * kRate));
    EXPECT_NEAR(steadyAmplitude(heard, 777), 0.5, 0.03);
    // Looks 100 Hz to either side, since a measurement that answered to any sound at all would
    // also have passed the check at 777 Hz.
    EXPECT_LT(steadyAmplitude(heard, 677), 0.03) << "the tone arrived at another frequency";
    EXPECT_LT(steadyAmplitude(heard, 877), 0.03) << "the tone arrived at another frequency";
    EXPECT_TRUE(recorder.positionsContinuous());
}

TEST_F(AudioCaptureTest, VirtualMicrophoneIsTheDefaultSourceInEitherFormat)
{
    // Each format gets a new recorder, capture and output, so nothing heard in the first round can
    // satisfy the second.
    for (const auto format : {AudioCapture::SampleFormat::float32, AudioCapture::SampleFormat::int16}) {
        CaptureRecorder recorder;
        AudioCapture::Options options;
        options.format = format;
        // Differs on purpose from the 48000 at which the tone is made. Without conversion on the
        // way, 523 Hz would be measured as 523 × 44100 / 48000, about 480 Hz, and the check at 523
        // would fail.
        options.sampleRate = 44100;
        AudioCapture capture(options, recorder.consumer());
        // No device was set in the options, so this name shows which source the default resolved
        // to.
        EXPECT_EQ(capture.deviceName(), "virtual_microphone");

        ToneSource tone(523, 0.5, kRate, 2);
        AudioOutput output(playbackOn("virtual_mic"), tone.source());
        ASSERT_TRUE(output.hasDevice());
        output.start();
        ASSERT_TRUE(hearTone(recorder, 523, 44100)) << "the tone never arrived";
        const std::vector<float> heard = tail(recorder, 0.3, 44100);
        EXPECT_NEAR(steadyAmplitude(heard, 523, 44100), 0.5, 0.03)
            << (format == AudioCapture::SampleFormat::int16 ? "int16" : "float32");
    }
}

TEST_F(AudioCaptureTest, LevelMeterReadsAKnownAmplitude)
{
    // The meter reacts to sound of any frequency, unlike the tone checks above, so this test needs
    // a sink that no other test plays into.
    test::PrivateNullSink sink;
    ASSERT_TRUE(sink.isValid()) << "pactl could not load a null sink";

    AudioCapture::Options options;
    options.device = sink.monitorName();
    options.channels = 2;
    options.meterWindow = 0.05;
    // The empty consumer is deliberate: metering has to work when nobody takes the samples.
    AudioCapture capture(options, {});
    std::this_thread::sleep_for(200ms);
    EXPECT_LT(capture.level().peak, 1e-3f) << "an idle sink is silent";

    ToneSource tone(1000, 0.25, kRate, 2);
    AudioOutput output(playbackOn(sink.name()), tone.source());
    ASSERT_TRUE(output.hasDevice());
    output.start();
    ASSERT_TRUE(test::waitFor([&] { return capture.level().peak > 0.2f; }, 4)) << "the tone never reached the meter";
    std::this_thread::sleep_for(200ms); // a whole window of steady tone
    // The median of a few readings: a dropout in one window does not count.
    std::vector<AudioLevel> readings;
    // The readings are 60 ms apart and a window is 50 ms, so successive readings can come from
    // different windows.
    for (int i = 0; i < 5; ++i) {
        readings.push_back(capture.level());
        std::this_thread::sleep_for(60ms);
    }
    // Sorted by RMS because a short gap lowers the RMS of a window even where its peak is
    // untouched. One bad window then moves to an end and index 2 of the five is still a good one.
    std::sort(readings.begin(), readings.end(), [](const AudioLevel& a, const AudioLevel& b) { return a.rms < b.rms; });
    const AudioLevel level = readings[2];
    EXPECT_NEAR(level.peak, 0.25f, 0.01f);
    // A sine's RMS is its peak divided by √2: 0.25 gives 0.1768, and 20 × log10(0.1768) is the
    // -15.05 dB expected below.
    EXPECT_NEAR(level.rms, 0.25f / std::sqrt(2.0f), 0.01f);
    EXPECT_NEAR(level.rmsDecibels(), -15.05f, 0.5f);
}

TEST_F(AudioCaptureTest, ANonExistentSourceFailsCleanly)
{
    const auto connection = AudioConnection::connect();
    AudioCapture::Options options;
    options.device = QStringLiteral("no_such_source");
    options.connection = connection;
    bool called = false;
    try {
        // The constructor itself has to throw. Reaching the next line means that a capture object
        // exists for a missing source.
        AudioCapture capture(options, [&](const AudioCapture::Block&) { called = true; });
        FAIL() << "recording from a source that does not exist";
    } catch (const AudioError& error) {
        EXPECT_EQ(error.kind(), AudioError::Kind::noSuchDevice) << error.what();
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains("no_such_source"));
    }
    EXPECT_FALSE(called);
    // The shared connection is unharmed.
    EXPECT_TRUE(connection->isConnected());
    // Asks the server for something again, which shows more than the connected state: the failed
    // stream must not have left the connection unusable.
    EXPECT_NO_THROW(connection->devices());
}

TEST_F(AudioCaptureTest, StopEndsTheDeliveries)
{
    CaptureRecorder recorder;
    auto options = AudioCapture::Options{};
    options.device = QStringLiteral("desktop.monitor");
    AudioCapture capture(options, recorder.consumer());
    // Counting starts only after the first block, so the time the stream takes to start is not
    // part of the rate measured below.
    ASSERT_TRUE(test::waitFor([&] { return recorder.blocks() > 0; }, 4)) << "nothing recorded";
    const int64_t first = capture.framesCaptured();
    const std::size_t firstBlocks = recorder.blocks();
    std::this_thread::sleep_for(500ms);
    const int64_t captured = capture.framesCaptured() - first;
    // Half a second is 24000 frames, and the tolerance accepts 16800 to 31200, as the sleep may
    // overrun on a busy machine.
    EXPECT_NEAR(static_cast<double>(captured), 0.5 * kRate, 0.15 * kRate) << "frames arrive at the sample rate";
    EXPECT_GT(recorder.blocks() - firstBlocks, 10u) << "in blocks of about 20 ms";

    capture.stop();
    EXPECT_FALSE(capture.isRunning());
    // Read after stop() has returned, so a block delivered while stopping is allowed and one
    // delivered later is not.
    const std::size_t blocks = recorder.blocks();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.blocks(), blocks) << "a delivery after stop";
    // A second stop has to be harmless.
    capture.stop();
}

TEST_F(AudioCaptureTest, EndsWhenTheServerGoesAway)
{
    // This test kills its server, so it must not use the one that the other tests share.
    test::PrivatePulseServer server;
    ASSERT_TRUE(server.isRunning()) << server.error().toStdString();
    CaptureRecorder recorder;
    AudioCapture::Options options;
    options.device = QStringLiteral("private_sink.monitor");
    AudioCapture capture(options, recorder.consumer());
    ASSERT_TRUE(capture.isRunning());
    ASSERT_TRUE(test::waitFor([&] { return recorder.blocks() > 0; }, 3));

    server.kill();
    // Nobody has called stop() yet: the capture has to notice the loss by itself. The state is
    // polled because that does not happen at once.
    EXPECT_TRUE(test::waitFor([&] { return !capture.isRunning(); }, 3));
    capture.stop();
}

// A plain TEST without the fixture, so the server check in SetUp does not apply. Each set of
// options changes a single field from its defaults, which ties a refusal to that field.
TEST(AudioCaptureOptions, RefusesFormatsItCannotRecord)
{
    const auto attempt = [](AudioCapture::Options options) {
        try {
            AudioCapture capture(options, {});
            return false;
        } catch (const AudioError& error) {
            // An error of another kind counts as a failure too, so a missing device or server
            // cannot pass for a refused format.
            return error.kind() == AudioError::Kind::invalidFormat;
        }
    };
    AudioCapture::Options rate;
    rate.sampleRate = 100;
    AudioCapture::Options channels;
    channels.channels = 0;
    AudioCapture::Options block;
    block.blockDuration = 0;
    AudioCapture::Options meter;
    meter.meterWindow = -1;
    EXPECT_TRUE(attempt(rate));
    EXPECT_TRUE(attempt(channels));
    EXPECT_TRUE(attempt(block));
    EXPECT_TRUE(attempt(meter));
}

} // namespace
} // namespace olvo
