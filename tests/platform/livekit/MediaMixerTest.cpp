// The mixer's frame clock, its outputs and its audio tracks fed with known
// samples, on the screen actor with Mesa's software renderer.
#include "platform/livekit/MediaMixer.h"

#include "platform/audio/PulseTestSupport.h"
#include "platform/livekit/MixerTestSupport.h"
#include "platform/livekit/MixerError.h"
#include "platform/livekit/MixerPreview.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <limits>
#include <thread>

namespace olvo {
namespace {

using namespace std::chrono_literals;
using test::errorKindOf;
using test::RecordingOutput;

// The times around a run of the mixer: a clock of `rate` ticks about once
// for every whole period between the end of start() and the call of stop()
// (a few less when a busy machine keeps its thread from the last ones), and
// at most once for every period begun between the call of start() and the
// end of stop().
struct Window {
    double inner = 0;
    double outer = 0;
    int64_t fewestTicks(double rate) const { return int64_t(std::floor(inner * rate)) - 3; }
    int64_t mostTicks(double rate) const { return int64_t(std::ceil(outer * rate)) + 1; }
};

Window runFor(MediaMixer& mixer, std::chrono::milliseconds duration)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const Clock::time_point before = Clock::now();
    mixer.start();
    const Clock::time_point started = Clock::now();
    std::this_thread::sleep_for(duration);
    const Clock::time_point stopping = Clock::now();
    mixer.stop();
    const Clock::time_point after = Clock::now();
    return {seconds(stopping - started), seconds(after - before)};
}

void compositeOffscreen(MediaMixer& mixer)
{
    mixer.setVideoMixerSettings({VideoMixerSettings::Mode::offscreen, false});
}

TEST(MediaMixerTest, TheFrameClockDeliversFramesAtTheFrameRateOnOneClock)
{
    MediaMixer mixer;
    mixer.setFrameRate(30);
    compositeOffscreen(mixer);
    mixer.screenActor().run([&] { mixer.screen().setSize({64, 36}); }).waitForFinished();
    auto output = std::make_shared<RecordingOutput>();
    mixer.addOutput(output);

    const Window window = runFor(mixer, 1s);
    EXPECT_FALSE(mixer.isRunning());
    const MediaMixer::Statistics stats = mixer.statistics();
    const std::vector<double> times = output->frameTimes();

    ASSERT_FALSE(times.empty());
    EXPECT_EQ(int64_t(times.size()), stats.framesComposited);
    // Every tick gave a frame or counted as dropped.
    EXPECT_GE(stats.framesComposited + stats.framesDropped, window.fewestTicks(30));
    EXPECT_LE(stats.framesComposited + stats.framesDropped, window.mostTicks(30));
    EXPECT_GE(stats.framesComposited, 15) << "a 64 × 36 screen keeps up on any machine";
    EXPECT_LT(times.front(), 0.2);
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i] * 30, std::round(times[i] * 30), 1e-6) << "frame times are ticks of 1/30 s";
        if (i > 0) {
            EXPECT_GT(times[i], times[i - 1]);
        }
    }
    // 10 ms audio blocks on the same clock.
    EXPECT_GE(stats.audioBlocks, window.fewestTicks(100));
    EXPECT_LE(stats.audioBlocks, window.mostTicks(100));

    // Stopped: no output is called any more; a new start counts from 0.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(output->frameCount(), times.size());
    mixer.start();
    std::this_thread::sleep_for(200ms);
    mixer.stop();
    const std::vector<double> again = output->frameTimes();
    ASSERT_GT(again.size(), times.size());
    EXPECT_LT(again[times.size()], 0.2);
}

TEST(MediaMixerTest, AFrameThatTakesTooLongDropsTheTicksItOverlaps)
{
    // An output that takes 100 ms a frame at 30 frames a second.
    class SlowOutput : public RecordingOutput {
    public:
        void mixerVideoFrame(const BgraImage& frame, double time) override
        {
            std::this_thread::sleep_for(100ms);
            RecordingOutput::mixerVideoFrame(frame, time);
        }
    };
    MediaMixer mixer;
    compositeOffscreen(mixer);
    auto output = std::make_shared<SlowOutput>();
    mixer.addOutput(output);
    const Window window = runFor(mixer, 1s);
    const MediaMixer::Statistics stats = mixer.statistics();
    EXPECT_LE(stats.framesComposited, window.mostTicks(10)) << "at most one frame every 100 ms";
    EXPECT_GE(stats.framesDropped, window.fewestTicks(30) - window.mostTicks(10));
    EXPECT_GE(stats.framesComposited + stats.framesDropped, window.fewestTicks(30));
    EXPECT_LE(stats.framesComposited + stats.framesDropped, window.mostTicks(30)) << "frames never queue up";
    const std::vector<double> times = output->frameTimes();
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 0.09) << "each frame carries the tick it was made for";
}

TEST(MediaMixerTest, PassThroughCompositesNothingButTheAudioGoesOn)
{
    MediaMixer mixer;
    auto output = std::make_shared<RecordingOutput>();
    mixer.addOutput(output);
    EXPECT_EQ(mixer.videoMixerSettings().mode, VideoMixerSettings::Mode::passThrough);
    mixer.start();
    std::this_thread::sleep_for(300ms);
    mixer.stop();
    EXPECT_EQ(output->frameCount(), 0u);
    EXPECT_EQ(mixer.statistics().framesDropped, 0);
    EXPECT_GT(output->audio(255).size(), 20u) << "silence keeps flowing";
}

TEST(MediaMixerTest, TheScreenReachesTheOutputsAndAMutedMixerSendsBlack)
{
    MediaMixer mixer;
    compositeOffscreen(mixer);
    auto layer = std::make_shared<test::ImageObject>(test::solidImage({16, 16}, Qt::red));
    mixer.screenActor()
        .run([&] {
            mixer.screen().setSize({32, 32});
            mixer.screen().addChild(layer);
        })
        .waitForFinished();
    auto output = std::make_shared<RecordingOutput>();
    mixer.addOutput(output);
    mixer.start();
    ASSERT_TRUE(test::waitFor([&] { return output->frameCount() > 0; }, 5)) << "no frame arrived";
    EXPECT_EQ(output->lastFramePixel(4, 4), test::bgraOf(Qt::red)); // the layer fills the screen

    mixer.setVideoMixerSettings({VideoMixerSettings::Mode::offscreen, true});
    const std::size_t before = output->frameCount();
    ASSERT_TRUE(test::waitFor([&] { return output->frameCount() > before + 1; }, 5));
    EXPECT_EQ(output->lastFramePixel(4, 4), (Bgra {0, 0, 0, 255}));
    mixer.stop();
    mixer.screenActor().run([&] { mixer.screen().removeChild(*layer); }).waitForFinished();
}

TEST(MediaMixerTest, TheOutputsThatKeepAFrameShareOneCopyOfIt)
{
    // Keeps the shared copy of each frame, as an encoder's queue does.
    class Keeping : public RecordingOutput {
    public:
        void mixerVideoPicture(const BgraImage& frame, const SharedPicture& picture, double time) override
        {
            RecordingOutput::mixerVideoFrame(frame, time);
            std::lock_guard lock(m_lock);
            m_kept.push_back(picture.get());
        }
        std::vector<VideoFrame> kept() const
        {
            std::lock_guard lock(m_lock);
            return m_kept;
        }

    private:
        mutable std::mutex m_lock;
        std::vector<VideoFrame> m_kept;
    };
    MediaMixer mixer;
    compositeOffscreen(mixer);
    mixer.screenActor().run([&] { mixer.screen().setSize({64, 36}); }).waitForFinished();
    auto first = std::make_shared<Keeping>();
    auto preview = std::make_shared<MixerPreview>();
    auto second = std::make_shared<Keeping>();
    mixer.addOutput(first);
    mixer.addOutput(preview);
    mixer.addOutput(second);
    runFor(mixer, 300ms);

    const std::vector<VideoFrame> a = first->kept();
    const std::vector<VideoFrame> b = second->kept();
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].constBits(), b[i].constBits()) << "frame " << i << " was copied for each output";
    EXPECT_EQ(preview->latestFrame().constBits(), a.back().constBits()) << "the preview made a copy of its own";
    EXPECT_EQ(a.back().size(), QSize(64, 36));
}

TEST(MediaMixerTest, RemovingAnOutputWaitsForTheCallIntoItToEnd)
{
    // An output whose frame call holds until the test lets it go.
    class HeldOutput : public RecordingOutput {
    public:
        void mixerVideoFrame(const BgraImage& frame, double time) override
        {
            std::unique_lock lock(mutex);
            ++calls;
            entered.notify_all();
            released.wait(lock, [&] { return open; });
            RecordingOutput::mixerVideoFrame(frame, time);
        }
        std::mutex mutex;
        std::condition_variable entered;
        std::condition_variable released;
        bool open = false;
        int calls = 0;
    };
    MediaMixer mixer;
    compositeOffscreen(mixer);
    auto held = std::make_shared<HeldOutput>();
    auto other = std::make_shared<RecordingOutput>();
    mixer.addOutput(held);
    mixer.addOutput(other);
    mixer.start();
    {
        std::unique_lock lock(held->mutex);
        ASSERT_TRUE(held->entered.wait_for(lock, 5s, [&] { return held->calls > 0; })) << "no frame arrived";
    }
    auto removal = std::async(std::launch::async, [&] { mixer.removeOutput(held); });
    EXPECT_EQ(removal.wait_for(300ms), std::future_status::timeout) << "removal returned during a call";
    {
        std::lock_guard lock(held->mutex);
        held->open = true;
    }
    held->released.notify_all();
    ASSERT_EQ(removal.wait_for(5s), std::future_status::ready);
    const int calls = held->calls;
    const std::size_t otherFrames = other->frameCount();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(held->calls, calls) << "a removed output is not called again";
    EXPECT_GT(other->frameCount(), otherFrames) << "the other output goes on";
    mixer.stop();
}

TEST(MediaMixerTest, OutputsAddedTwiceGetEachFrameOnceAndMayRemoveThemselves)
{
    class SelfRemovingOutput : public RecordingOutput {
    public:
        void mixerVideoFrame(const BgraImage& frame, double time) override
        {
            RecordingOutput::mixerVideoFrame(frame, time);
            if (auto self = selfReference.lock(); self && frameCount() == 3)
                mixer->removeOutput(self); // from inside its own call: must not wait for itself
        }
        MediaMixer* mixer = nullptr;
        std::weak_ptr<MixerOutput> selfReference;
    };
    MediaMixer mixer;
    compositeOffscreen(mixer);
    auto twice = std::make_shared<RecordingOutput>();
    auto once = std::make_shared<RecordingOutput>();
    auto leaving = std::make_shared<SelfRemovingOutput>();
    leaving->mixer = &mixer;
    leaving->selfReference = leaving;
    mixer.addOutput(twice);
    mixer.addOutput(once);
    mixer.addOutput(twice);
    mixer.addOutput(leaving);
    mixer.addOutput(nullptr);
    mixer.start();
    ASSERT_TRUE(test::waitFor([&] { return once->frameCount() >= 8; }, 5));
    mixer.stop();
    EXPECT_EQ(twice->frameTimes(), once->frameTimes());
    EXPECT_EQ(leaving->frameCount(), 3u);
    mixer.removeOutput(leaving); // absent now: nothing happens
}

// `seconds` of a constant stereo pair.
std::vector<float> constantSamples(float left, float right, double seconds = 0.2)
{
    std::vector<float> samples;
    for (int i = 0; i < int(seconds * MediaMixer::sampleRate); ++i) {
        samples.push_back(left);
        samples.push_back(right);
    }
    return samples;
}

TEST(MediaMixerTest, TracksAreMixedIntoTrack255AtTheirLevels)
{
    MediaMixer mixer;
    MixerAudioSettings settings;
    settings.tracks[1] = {0.5f, false};
    settings.tracks[3] = {1.0f, true};
    settings.tracks[250] = {2.0f, false};
    mixer.setAudioSettings(settings);
    EXPECT_EQ(mixer.audioSettings(), settings);
    // Queued before the start, so every track sounds from the first block on.
    const std::vector<float> one = constantSamples(0.2f, 0.1f);
    const std::vector<float> two = constantSamples(0.3f, 0.3f);
    const std::vector<float> three = constantSamples(0.4f, -0.4f);
    const std::vector<float> last = constantSamples(0.05f, 0.0f);
    mixer.appendAudio(1, one.data(), one.size() / 2);
    mixer.appendAudio(2, two.data(), two.size() / 2);
    mixer.appendAudio(3, three.data(), three.size() / 2);
    mixer.appendAudio(250, last.data(), last.size() / 2);
    auto output = std::make_shared<RecordingOutput>(std::vector<int> {1, 3, 7, 255});
    mixer.addOutput(output);
    mixer.start();
    ASSERT_TRUE(test::waitFor([&] { return output->audio(255).size() >= 30; }, 5));
    mixer.stop();

    const auto mix = output->audio(255);
    // Blocks of 10 ms back to back on the mixer's clock.
    for (std::size_t i = 0; i < mix.size(); ++i) {
        ASSERT_EQ(mix[i].samples.size(), 960u);
        EXPECT_NEAR(mix[i].time, double(i) * 0.01, 1e-9);
    }
    // 0.2 s of sound: 20 blocks of the mix, then the tracks run dry.
    const auto expectEvery = [](const std::vector<RecordingOutput::AudioBlock>& blocks, std::size_t from,
                                std::size_t to, float left, float right, const char* what) {
        for (std::size_t i = from; i < to && i < blocks.size(); ++i) {
            for (std::size_t f = 0; f < 480; ++f) {
                ASSERT_NEAR(blocks[i].samples[2 * f], left, 1e-6) << what << ", block " << i << ", frame " << f;
                ASSERT_NEAR(blocks[i].samples[2 * f + 1], right, 1e-6) << what << ", block " << i << ", frame " << f;
            }
        }
    };
    expectEvery(mix, 0, 20, 0.2f * 0.5f + 0.3f + 0.05f * 2, 0.1f * 0.5f + 0.3f, "the mix");
    expectEvery(mix, 20, mix.size(), 0, 0, "the mix after the sound");
    expectEvery(output->audio(1), 0, 20, 0.1f, 0.05f, "track 1 at its level");
    expectEvery(output->audio(3), 0, 20, 0, 0, "a muted track");
    expectEvery(output->audio(7), 0, 20, 0, 0, "a track without sound");
    EXPECT_TRUE(output->audio(2).empty()) << "a track the output did not ask for";
    EXPECT_EQ(output->audio(7).size(), mix.size());
}

// How many blocks of a track's left channel hold `value`.
std::size_t blocksHolding(const std::vector<RecordingOutput::AudioBlock>& blocks, float value)
{
    return std::size_t(std::count_if(blocks.begin(), blocks.end(), [&](const RecordingOutput::AudioBlock& block) {
        return std::all_of(block.samples.begin(), block.samples.end(),
                           [&](float sample) { return std::abs(sample - value) < 1e-6f; });
    }));
}

TEST(MediaMixerTest, ATrackNeverLagsFarBehindAndWaitsForEnoughSoundAfterRunningDry)
{
    MediaMixer mixer;
    // Half a second queued at once: more than a track keeps, so only the
    // newest 40 ms sound, not 0.5 s late.
    const std::vector<float> old = constantSamples(0.1f, 0.1f, 0.45);
    const std::vector<float> recent = constantSamples(0.2f, 0.2f, 0.05);
    mixer.appendAudio(5, old.data(), old.size() / 2);
    mixer.appendAudio(5, recent.data(), recent.size() / 2);
    auto output = std::make_shared<RecordingOutput>(std::vector<int> {5});
    mixer.addOutput(output);
    mixer.start();
    ASSERT_TRUE(test::waitFor([&] { return output->audio(5).size() >= 10; }, 5));
    EXPECT_EQ(blocksHolding(output->audio(5), 0.1f), 0u) << "the oldest sound was dropped";
    EXPECT_EQ(blocksHolding(output->audio(5), 0.2f), 4u) << "40 ms of the newest sound";

    // Run dry, then 30 ms: not enough to start again; 20 ms more is.
    const std::vector<float> some = constantSamples(0.3f, 0.3f, 0.03);
    mixer.appendAudio(5, some.data(), some.size() / 2);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(blocksHolding(output->audio(5), 0.3f), 0u) << "30 ms wait for more";
    const std::vector<float> more = constantSamples(0.3f, 0.3f, 0.02);
    mixer.appendAudio(5, more.data(), more.size() / 2);
    ASSERT_TRUE(test::waitFor([&] { return blocksHolding(output->audio(5), 0.3f) == 5; }, 5));
    std::this_thread::sleep_for(100ms);
    mixer.stop();
    EXPECT_EQ(blocksHolding(output->audio(5), 0.3f), 5u) << "all 50 ms, then silence";
    EXPECT_GT(blocksHolding(output->audio(5), 0.0f), 20u);
}

TEST(MediaMixerTest, TheMixIsClippedAndAMutedMixerIsSilent)
{
    for (const bool muted : {false, true}) {
        MediaMixer mixer;
        mixer.setAudioSettings({muted, {}});
        const std::vector<float> loud = constantSamples(0.8f, -0.8f);
        mixer.appendAudio(0, loud.data(), loud.size() / 2);
        mixer.appendAudio(1, loud.data(), loud.size() / 2);
        auto output = std::make_shared<RecordingOutput>(std::vector<int> {0, 255});
        mixer.addOutput(output);
        mixer.start();
        ASSERT_TRUE(test::waitFor([&] { return output->audio(255).size() >= 5; }, 5));
        mixer.stop();
        const auto mix = output->audio(255);
        EXPECT_FLOAT_EQ(mix[2].samples[0], muted ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(mix[2].samples[1], muted ? 0.0f : -1.0f);
        EXPECT_FLOAT_EQ(output->audio(0)[2].samples[0], muted ? 0.0f : 0.8f);
    }
}

TEST(MediaMixerTest, BadSettingsAreRefusedAndChangeNothing)
{
    MediaMixer mixer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double rate : {0.0, -30.0, nan, std::numeric_limits<double>::infinity(), 241.0})
        EXPECT_EQ(errorKindOf([&] { mixer.setFrameRate(rate); }), MixerError::Kind::invalidFrameRate) << rate;
    EXPECT_EQ(mixer.frameRate(), 30);
    mixer.setFrameRate(60);
    EXPECT_EQ(mixer.frameRate(), 60);

    const float sample[2] = {0, 0};
    for (const int track : {-1, 251, 255}) {
        EXPECT_EQ(errorKindOf([&] { mixer.appendAudio(track, sample, 1); }), MixerError::Kind::invalidTrack);
        EXPECT_EQ(errorKindOf([&] { mixer.attachAudio(std::nullopt, track); }), MixerError::Kind::invalidTrack);
        EXPECT_EQ(errorKindOf([&] { mixer.setAudioSettings({false, {{track, {}}}}); }),
                  MixerError::Kind::invalidTrack);
    }
    for (const float volume : {-0.5f, float(nan), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(errorKindOf([&] { mixer.setAudioSettings({false, {{2, {volume, false}}}}); }),
                  MixerError::Kind::invalidAudioSettings);
    EXPECT_EQ(mixer.audioSettings(), MixerAudioSettings());
    EXPECT_NO_THROW(mixer.attachAudio(std::nullopt, 0)) << "dropping a device that is not there";
}

TEST(MediaMixerTest, TwoMixersShareOneScreenActor)
{
    auto actor = std::make_shared<ScreenActor>();
    MediaMixer horizontal({QStringLiteral("test.horizontal"), actor, nullptr});
    MediaMixer vertical({QStringLiteral("test.vertical"), actor, nullptr});
    EXPECT_EQ(&horizontal.screenActor(), &vertical.screenActor());
    for (MediaMixer* mixer : {&horizontal, &vertical})
        compositeOffscreen(*mixer);
    actor->run([&] {
           horizontal.screen().setSize({64, 36});
           vertical.screen().setSize({36, 64});
       })
        .waitForFinished();
    auto wide = std::make_shared<RecordingOutput>();
    auto tall = std::make_shared<RecordingOutput>();
    horizontal.addOutput(wide);
    vertical.addOutput(tall);
    horizontal.start();
    vertical.start();
    ASSERT_TRUE(test::waitFor([&] { return wide->frameCount() > 3 && tall->frameCount() > 3; }, 5));
    horizontal.stop();
    vertical.stop();
    EXPECT_EQ(wide->lastFrameSize(), QSize(64, 36));
    EXPECT_EQ(tall->lastFrameSize(), QSize(36, 64));
}

} // namespace
} // namespace olvo
