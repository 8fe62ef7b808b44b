// Audio tracks recorded from devices of the test services' PulseAudio server:
// each of two private null sinks plays a tone, their monitors feed two tracks.
#include "platform/livekit/MediaMixer.h"

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioConnection.h"
#include "platform/audio/AudioError.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioTestSignals.h"
#include "platform/audio/PulseTestSupport.h"
#include "platform/livekit/MixerTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace olvo {
namespace {

using namespace std::chrono_literals;
using test::RecordingOutput;

constexpr int kRate = 48000;

AudioDevice monitorOf(const test::PrivateNullSink& sink)
{
    AudioDevice device;
    device.name = sink.monitorName();
    device.kind = AudioDevice::Kind::monitor;
    return device;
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

double steadyAmplitude(const std::vector<float>& samples, double frequency)
{
    return test::steadyToneAmplitude(samples, frequency, kRate);
}

// Whether the samples hold no stretch of silence (a millisecond of zeros).
bool soundsThroughout(const std::vector<float>& samples, std::size_t from, std::size_t count)
{
    std::size_t zeros = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        zeros = samples[i] == 0.0f ? zeros + 1 : 0;
        if (zeros >= kRate / 1000)
            return false;
    }
    return true;
}

// A loaded machine can keep the test's own player from filling its sink in
// time: the sink, and the mix after it, then really carry a moment of
// silence. Such a gap says nothing of the levels the tracks are mixed at, so
// levels are measured over the 50 ms windows that sound throughout (both
// test tones repeat whole periods in 50 ms).
constexpr std::size_t kWindow = kRate / 20;

// The level of a tone in a stretch of a track: the median of its amplitudes
// over the windows that sound throughout; 0 when none does.
double soundingLevel(const std::vector<float>& samples, double frequency)
{
    std::vector<double> amplitudes;
    for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
        if (soundsThroughout(samples, at, kWindow)) {
            const auto first = samples.begin() + std::ptrdiff_t(at);
            amplitudes.push_back(test::toneAmplitude(std::vector<float>(first, first + std::ptrdiff_t(kWindow)), frequency, kRate));
        }
    }
    if (amplitudes.empty())
        return 0;
    std::sort(amplitudes.begin(), amplitudes.end());
    return amplitudes[amplitudes.size() / 2];
}

// The last `seconds` of `track` once they hold a window that sounds
// throughout, waited for at most 5 s (a machine loaded enough can hold a
// device's sound back longer than a stretch); what they hold by then
// otherwise.
std::vector<float> soundingTail(const RecordingOutput& output, int track, double seconds)
{
    std::vector<float> samples;
    test::waitFor([&] {
        samples = tail(output, track, seconds);
        for (std::size_t at = 0; at + kWindow <= samples.size(); at += kWindow) {
            if (soundsThroughout(samples, at, kWindow))
                return true;
        }
        return false;
    }, 5);
    return samples;
}

// The left channel of everything the output got on `track`, from its first
// sound on.
std::vector<float> fromFirstSound(const RecordingOutput& output, int track)
{
    std::vector<float> left = tail(output, track, 1e9);
    const auto first = std::find_if(left.begin(), left.end(), [](float sample) { return sample != 0.0f; });
    return std::vector<float>(first, left.end());
}

// The longest run of silent samples.
std::size_t longestSilence(const std::vector<float>& samples)
{
    std::size_t longest = 0;
    std::size_t run = 0;
    for (const float sample : samples) {
        run = std::abs(sample) < 1e-6f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// A capture on a connection whose consumer keeps the connection's thread
// busy when asked, as a loaded machine keeps it from running: every other
// capture on that connection then gets its sound late, in one burst.
class StallingCapture {
public:
    StallingCapture(const std::shared_ptr<AudioConnection>& connection, const QString& device)
    {
        AudioCapture::Options options;
        options.device = device;
        options.sampleRate = kRate;
        options.channels = 2;
        options.blockDuration = 0.01;
        options.connection = connection;
        m_capture = std::make_unique<AudioCapture>(options, [this](const AudioCapture::Block&) {
            if (m_stall.exchange(false)) {
                std::this_thread::sleep_for(300ms);
                ++m_stalls;
            }
        });
    }

    // Holds the connection's thread for 300 ms at its next delivery; returns
    // once it has.
    bool stallOnce()
    {
        const int before = m_stalls;
        m_stall = true;
        return test::waitFor([&] { return m_stalls > before; }, 5);
    }

private:
    std::atomic<bool> m_stall {false};
    std::atomic<int> m_stalls {0};
    std::unique_ptr<AudioCapture> m_capture;
};

TEST(MediaMixerLateSound, ACaptureDeliveredLateLosesNoSound)
{
    ASSERT_TRUE(test::havePulseServer());
    // The tone plays on a connection of its own with a second of sound
    // queued at the server, so that nothing the test does holds it up.
    test::PrivateNullSink sink;
    ASSERT_TRUE(sink.isValid()) << "pactl could not load the null sink";
    test::ToneSource tone {440, 0.5, kRate, 2};
    AudioOutput::Options playback;
    playback.device = sink.name();
    playback.latency = 1.0;
    AudioOutput player(playback, tone.source());
    player.start();

    MediaMixer::Options options;
    options.audioConnection = AudioConnection::connect();
    MediaMixer mixer(options);
    mixer.attachAudio(monitorOf(sink), 0);
    auto output = std::make_shared<RecordingOutput>();
    mixer.addOutput(output);
    mixer.start();
    ASSERT_TRUE(test::waitFor([&] { return test::toneAmplitude(tail(*output, 255, 0.1), 440, kRate) > 0.3; }, 5))
        << "the tone never reached the mix";

    StallingCapture staller(options.audioConnection, sink.monitorName());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(staller.stallOnce());
        std::this_thread::sleep_for(200ms);
    }
    // The mix goes on past the last stall.
    const std::size_t heard = fromFirstSound(*output, 255).size();
    ASSERT_TRUE(test::waitFor([&] { return fromFirstSound(*output, 255).size() > heard + kRate / 2; }, 5));
    mixer.stop();

    const std::vector<float> mix = fromFirstSound(*output, 255);
    EXPECT_LT(longestSilence(mix), std::size_t(kRate / 1000)) << "the mix fell silent while the capture was late";
    EXPECT_NEAR(test::steadyToneAmplitude(mix, 440, kRate), 0.5, 0.04);
}

TEST(MediaMixerLateSound, SoundAppendedInBurstsLosesNothing)
{
    MediaMixer mixer;
    auto output = std::make_shared<RecordingOutput>();
    mixer.addOutput(output);
    mixer.start();
    // A feed that hands over 10 ms at a time on the wall clock, but now and
    // then holds 200 ms back and hands it over at once.
    constexpr std::size_t block = kRate / 100;
    std::vector<float> tone(block * 2);
    const auto start = std::chrono::steady_clock::now();
    int64_t sent = 0;
    for (int64_t due = 1; due <= 150; ++due) {
        if (due % 50 >= 30 && due % 50 < 50)
            continue; // held back
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * due));
        for (; sent < due; ++sent) {
            for (std::size_t i = 0; i < block; ++i) {
                const auto value = float(0.5 * std::sin(2 * M_PI * 440 * double(sent * int64_t(block) + int64_t(i)) / kRate));
                tone[2 * i] = tone[2 * i + 1] = value;
            }
            mixer.appendAudio(3, tone.data(), block);
        }
    }
    const std::size_t appended = std::size_t(sent) * block;
    ASSERT_TRUE(test::waitFor([&] { return fromFirstSound(*output, 255).size() >= appended + kRate / 10; }, 5));
    mixer.stop();

    const std::vector<float> mix = fromFirstSound(*output, 255);
    const std::vector<float> sound(mix.begin(), mix.begin() + std::ptrdiff_t(appended - block));
    EXPECT_LT(longestSilence(sound), std::size_t(kRate / 1000)) << "the mix fell silent while the feed held back";
    EXPECT_GT(test::steadyToneAmplitude(sound, 440, kRate), 0.45);
}

class MediaMixerAudioTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::havePulseServer());
        ASSERT_TRUE(low.isValid() && high.isValid()) << "pactl could not load the null sinks";
        connection = AudioConnection::connect();
        lowOutput = play(low, lowTone);
        highOutput = play(high, highTone);
    }

    std::unique_ptr<AudioOutput> play(const test::PrivateNullSink& sink, test::ToneSource& tone)
    {
        AudioOutput::Options options;
        options.device = sink.name();
        options.latency = 0.15; // roomy: other tests load the machine
        options.connection = connection;
        auto output = std::make_unique<AudioOutput>(options, tone.source());
        output->start();
        return output;
    }

    // Waits until the mix carries what `heard` looks for, then 0.6 s more.
    bool settle(const RecordingOutput& output, const std::function<bool(const std::vector<float>&)>& heard)
    {
        const bool ok = test::waitFor([&] { return heard(tail(output, 255, 0.1)); }, 5);
        std::this_thread::sleep_for(600ms);
        return ok;
    }

    test::PrivateNullSink low;
    test::PrivateNullSink high;
    test::ToneSource lowTone {440, 0.5, kRate, 2};
    test::ToneSource highTone {1500, 0.5, kRate, 2};
    std::shared_ptr<AudioConnection> connection;
    std::unique_ptr<AudioOutput> lowOutput;
    std::unique_ptr<AudioOutput> highOutput;
};

TEST_F(MediaMixerAudioTest, DevicesOnTracksAreMixedAtTheirVolumesAndMutes)
{
    MediaMixer::Options options;
    options.audioConnection = connection;
    MediaMixer mixer(options);
    mixer.attachAudio(monitorOf(low), 0);
    mixer.attachAudio(monitorOf(high), 4);
    mixer.setAudioSettings({false, {{0, {0.5f, false}}, {4, {1.0f, false}}}});
    auto output = std::make_shared<RecordingOutput>(std::vector<int> {0, 255});
    mixer.addOutput(output);
    mixer.start();

    ASSERT_TRUE(settle(*output, [](const std::vector<float>& mix) {
        return test::toneAmplitude(mix, 440, kRate) > 0.15 && test::toneAmplitude(mix, 1500, kRate) > 0.3;
    })) << "the tones never reached the mix";
    std::vector<float> mix = soundingTail(*output, 255, 0.5);
    EXPECT_NEAR(soundingLevel(mix, 440), 0.25, 0.03) << "track 0 at volume 0.5";
    EXPECT_NEAR(soundingLevel(mix, 1500), 0.5, 0.04) << "track 4 at volume 1";
    const std::vector<float> track0 = soundingTail(*output, 0, 0.5);
    EXPECT_NEAR(soundingLevel(track0, 440), 0.25, 0.03);
    EXPECT_LT(steadyAmplitude(track0, 1500), 0.02) << "a track carries its own device only";

    mixer.setAudioSettings({false, {{0, {0.5f, false}}, {4, {1.0f, true}}}});
    ASSERT_TRUE(settle(*output, [](const std::vector<float>& m) { return test::toneAmplitude(m, 1500, kRate) < 0.02; }));
    mix = soundingTail(*output, 255, 0.5);
    EXPECT_LT(steadyAmplitude(mix, 1500), 0.02) << "a muted track leaves the mix";
    EXPECT_NEAR(soundingLevel(mix, 440), 0.25, 0.03);

    // A device that cannot be recorded leaves the track as it was.
    AudioDevice missing;
    missing.name = QStringLiteral("no_such_source");
    try {
        mixer.attachAudio(missing, 0);
        ADD_FAILURE() << "recording a source that does not exist";
    } catch (const AudioError& error) {
        EXPECT_EQ(error.kind(), AudioError::Kind::noSuchDevice) << error.what();
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_NEAR(soundingLevel(soundingTail(*output, 255, 0.3), 440), 0.25, 0.03) << "track 0 still sounds";

    // No device: the track falls silent, and the mix goes on as silence.
    mixer.attachAudio(std::nullopt, 0);
    ASSERT_TRUE(settle(*output, [](const std::vector<float>& m) { return test::toneAmplitude(m, 440, kRate) < 0.02; }));
    EXPECT_LT(test::peakOf(tail(*output, 255, 0.3)), 1e-6);
    mixer.stop();

    const auto blocks = output->audio(255);
    for (std::size_t i = 1; i < blocks.size(); ++i)
        ASSERT_NEAR(blocks[i].time - blocks[i - 1].time, 0.01, 1e-9) << "the mix never skips a block";
}

TEST_F(MediaMixerAudioTest, ANewDeviceOnATrackReplacesTheOldOne)
{
    MediaMixer::Options options;
    options.audioConnection = connection;
    MediaMixer mixer(options);
    mixer.attachAudio(monitorOf(low), 2);
    auto output = std::make_shared<RecordingOutput>();
    mixer.addOutput(output);
    mixer.start();
    ASSERT_TRUE(settle(*output, [](const std::vector<float>& m) { return test::toneAmplitude(m, 440, kRate) > 0.3; }));

    mixer.attachAudio(monitorOf(high), 2);
    ASSERT_TRUE(settle(*output, [](const std::vector<float>& m) { return test::toneAmplitude(m, 1500, kRate) > 0.3; }));
    const std::vector<float> mix = soundingTail(*output, 255, 0.5);
    EXPECT_NEAR(soundingLevel(mix, 1500), 0.5, 0.04);
    EXPECT_LT(steadyAmplitude(mix, 440), 0.02) << "the old device is gone from the track";
    mixer.stop();
}

} // namespace
} // namespace olvo
