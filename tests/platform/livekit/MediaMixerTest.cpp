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
#include <map>
#include <mutex>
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
    // An output that takes 100 ms a frame at 30 frames a second, noting when
    // each frame was done.
    using Clock = std::chrono::steady_clock;
    class SlowOutput : public RecordingOutput {
    public:
        void mixerVideoFrame(const BgraImage& frame, double time) override
        {
            std::this_thread::sleep_for(100ms);
            {
                std::lock_guard lock(m_mutex);
                m_done.push_back(Clock::now());
            }
            RecordingOutput::mixerVideoFrame(frame, time);
        }
        std::vector<Clock::time_point> done() const
        {
            std::lock_guard lock(m_mutex);
            return m_done;
        }

    private:
        mutable std::mutex m_mutex;
        std::vector<Clock::time_point> m_done;
    };
    MediaMixer mixer;
    compositeOffscreen(mixer);
    auto output = std::make_shared<SlowOutput>();
    mixer.addOutput(output);
    const Clock::time_point beforeStart = Clock::now();
    const Window window = runFor(mixer, 1s);
    const MediaMixer::Statistics stats = mixer.statistics();
    const std::vector<double> times = output->frameTimes();
    const std::vector<Clock::time_point> done = output->done();
    ASSERT_EQ(times.size(), done.size());
    ASSERT_FALSE(times.empty());
    EXPECT_EQ(int64_t(times.size()), stats.framesComposited);
    EXPECT_LE(stats.framesComposited, window.mostTicks(10)) << "at most one frame every 100 ms";
    // Every tick up to the last frame's gave a frame or counted as dropped.
    // (The ticks after it depend on when a busy machine let the clock run
    // before the stop.)
    const auto lastTick = int64_t(std::llround(times.back() * 30));
    EXPECT_GE(stats.framesComposited + stats.framesDropped, lastTick + 1);
    EXPECT_LE(stats.framesComposited + stats.framesDropped, window.mostTicks(30)) << "at most one tick waits";
    // Each frame carries a tick of its own: the ticks that came while a frame
    // was made give no frame but the last, which keeps its time. (Which tick
    // that last one is depends on when the machine let the clock run, so
    // only its order is certain.)
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_NEAR(times[i] * 30, std::round(times[i] * 30), 1e-6) << "frame times are ticks of 1/30 s";
        if (i > 0) {
            EXPECT_GT(times[i], times[i - 1]);
        }
        // A frame is made after its tick, and takes the output's 100 ms.
        EXPECT_LE(times[i] + 0.1, std::chrono::duration<double>(done[i] - beforeStart).count())
            << "a frame carries no tick later than the one it was made for";
    }
}

TEST(MediaMixerTest, OneLateFrameCostsNoFrameAndTheNextKeepsItsOwnTime)
{
    // At 10 frames a second, the frame of 0.5 s takes 150 ms: the tick of
    // 0.6 s comes while it is still being made.
    class OnceSlowOutput : public RecordingOutput {
    public:
        void mixerVideoFrame(const BgraImage& frame, double time) override
        {
            if (std::abs(time - 0.5) < 1e-6)
                std::this_thread::sleep_for(150ms);
            RecordingOutput::mixerVideoFrame(frame, time);
        }
    };
    MediaMixer mixer;
    mixer.setFrameRate(10);
    compositeOffscreen(mixer);
    mixer.screenActor().run([&] { mixer.screen().setSize({64, 36}); }).waitForFinished();
    auto output = std::make_shared<OnceSlowOutput>();
    mixer.addOutput(output);
    const Window window = runFor(mixer, 1200ms);
    const MediaMixer::Statistics stats = mixer.statistics();
    const std::vector<double> times = output->frameTimes();
    const auto made = [&](double time) {
        return std::any_of(times.begin(), times.end(), [&](double t) { return std::abs(t - time) < 1e-6; });
    };
    ASSERT_TRUE(made(0.5));
    EXPECT_TRUE(made(0.6)) << "the tick that came during the late frame got its frame once that one was done";
    EXPECT_TRUE(made(0.7));
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i], times[i - 1]);
    EXPECT_EQ(int64_t(times.size()), stats.framesComposited);
    EXPECT_GE(stats.framesComposited + stats.framesDropped, window.fewestTicks(10));
    EXPECT_LE(stats.framesComposited + stats.framesDropped, window.mostTicks(10));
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
        void mixerVideoPicture(const SharedPicture& picture, double time) override
        {
            RecordingOutput::mixerVideoFrame(picture.frame(), time);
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

// Constant stereo pairs for some tracks.
using Levels = std::map<int, std::pair<float, float>>;

// Hands `seconds` of each track's constant pair to the mixer as a feed
// does: 10 ms at a time on the wall clock. Returns how much later the first
// delivery came than the least late one (a busy machine can keep the
// feed's thread waiting): the mixer takes the sound to have started that
// much earlier than the first delivery said, and drops as much of it to
// stay in time.
std::chrono::microseconds feed(MediaMixer& mixer, const Levels& levels, double seconds)
{
    constexpr std::size_t block = MediaMixer::sampleRate / 100;
    std::map<int, std::vector<float>> samples;
    for (const auto& [track, pair] : levels) {
        for (std::size_t i = 0; i < block; ++i) {
            samples[track].push_back(pair.first);
            samples[track].push_back(pair.second);
        }
    }
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration first {};
    std::chrono::steady_clock::duration least {};
    for (int step = 0; step < int(std::lround(seconds * 100)); ++step) {
        const auto due = start + std::chrono::milliseconds(10 * step);
        std::this_thread::sleep_until(due);
        // At the latest for the first delivery, at the earliest for the others.
        const auto late = std::chrono::steady_clock::now() - due;
        for (const auto& [track, interleaved] : samples)
            mixer.appendAudio(track, interleaved.data(), block);
        if (step == 0)
            first = least = std::chrono::steady_clock::now() - due;
        least = std::min(least, late);
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(first - least);
}

// Whole blocks of 10 ms in `late`, rounded up.
std::size_t blocksIn(std::chrono::microseconds late)
{
    return std::size_t((late.count() + 9999) / 10000);
}

// How many blocks hold `left` and `right` throughout.
std::size_t blocksHolding(const std::vector<RecordingOutput::AudioBlock>& blocks, float left, float right)
{
    return std::size_t(std::count_if(blocks.begin(), blocks.end(), [&](const RecordingOutput::AudioBlock& block) {
        for (std::size_t i = 0; i < block.samples.size(); i += 2) {
            if (std::abs(block.samples[i] - left) > 1e-6f || std::abs(block.samples[i + 1] - right) > 1e-6f)
                return false;
        }
        return true;
    }));
}

std::size_t blocksHolding(const std::vector<RecordingOutput::AudioBlock>& blocks, float value)
{
    return blocksHolding(blocks, value, value);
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
    auto output = std::make_shared<RecordingOutput>(std::vector<int> {1, 3, 7, 255});
    mixer.addOutput(output);
    mixer.start();
    // 0.3 s of sound: 30 blocks (less one at each end where the tracks'
    // blocks meet the mixer's: the mix resamples each track to follow its
    // clock, which rounds off the edges of its sound over a few samples),
    // then the tracks fall silent.
    feed(mixer, {{1, {0.2f, 0.1f}}, {2, {0.3f, 0.3f}}, {3, {0.4f, -0.4f}}, {250, {0.05f, 0.0f}}}, 0.3);
    ASSERT_TRUE(test::waitFor([&] { return blocksHolding(output->audio(255), 0) >= 10; }, 5));
    mixer.stop();

    const auto mix = output->audio(255);
    // Blocks of 10 ms back to back on the mixer's clock.
    for (std::size_t i = 0; i < mix.size(); ++i) {
        ASSERT_EQ(mix[i].samples.size(), 960u);
        EXPECT_NEAR(mix[i].time, double(i) * 0.01, 1e-9);
    }
    const float left = 0.2f * 0.5f + 0.3f + 0.05f * 2;
    const float right = 0.1f * 0.5f + 0.3f;
    EXPECT_GE(blocksHolding(mix, left, right), 28u) << "the mix";
    EXPECT_GE(blocksHolding(output->audio(1), 0.1f, 0.05f), 28u) << "track 1 at its level";
    EXPECT_GE(blocksHolding(mix, 0.0f) + blocksHolding(mix, left, right), mix.size() - 4)
        << "sound where the tracks sound, silence before and after (at most two blocks at each end part sound)";
    EXPECT_EQ(blocksHolding(output->audio(3), 0), output->audio(3).size()) << "a muted track";
    EXPECT_EQ(blocksHolding(output->audio(7), 0), output->audio(7).size()) << "a track without sound";
    EXPECT_TRUE(output->audio(2).empty()) << "a track the output did not ask for";
    EXPECT_EQ(output->audio(7).size(), mix.size());
}

TEST(MediaMixerTest, ATrackStaysInTimeAndStartsAgainWhenItsFeedComesBack)
{
    MediaMixer mixer;
    auto output = std::make_shared<RecordingOutput>(std::vector<int> {5});
    mixer.addOutput(output);
    mixer.start();
    const auto lateBefore = feed(mixer, {{5, {0.1f, 0.1f}}}, 0.2);
    // A second handed over at once is the sound of the second just past:
    // what the mix has passed already is dropped, not played late.
    const std::vector<float> burst(std::size_t(MediaMixer::sampleRate) * 2, 0.2f);
    mixer.appendAudio(5, burst.data(), burst.size() / 2);
    const auto lateAfter = feed(mixer, {{5, {0.1f, 0.1f}}}, 0.2);
    // The feed pauses longer than the mixer waits, then comes back: its
    // sound plays from then on, whole (but for what came late at its start).
    std::this_thread::sleep_for(2s);
    const auto lateBack = feed(mixer, {{5, {0.3f, 0.3f}}}, 0.2);
    const std::size_t dropped = blocksIn(lateBack);
    // Once the mixer has stopped waiting for more of it, the feed's last
    // sound is followed by silence.
    ASSERT_TRUE(test::waitFor([&] {
        const auto blocks = output->audio(5);
        return blocks.back().samples.front() == 0.0f && blocksHolding(blocks, 0.3f) > 0;
    }, 30));
    mixer.stop();

    const auto blocks = output->audio(5);
    // The burst claims the moment it came, over the last few blocks of the
    // steady sound still waiting to be mixed.
    EXPECT_GE(blocksHolding(blocks, 0.1f), 32u - blocksIn(lateBefore) - blocksIn(lateAfter)) << "the feed's steady sound";
    EXPECT_LE(blocksHolding(blocks, 0.2f), 50u) << "most of the burst is older than the mix";
    EXPECT_GE(blocksHolding(blocks, 0.3f), 19u - dropped) << "the sound after the pause (its start came "
                                                             << lateBack.count() << " µs late)";
    const auto firstAfterPause = std::find_if(blocks.begin(), blocks.end(), [](const auto& block) {
        return std::abs(block.samples.front() - 0.3f) < 1e-6f;
    });
    const auto lastBefore = std::find_if(blocks.rbegin(), blocks.rend(), [](const auto& block) {
        return std::abs(block.samples.back() - 0.1f) < 1e-6f;
    });
    ASSERT_TRUE(firstAfterPause != blocks.end() && lastBefore != blocks.rend());
    EXPECT_GT(firstAfterPause->time - lastBefore->time, 1.9 - 0.01 * double(dropped))
        << "the pause is silence on the mix's clock";
}

TEST(MediaMixerTest, TheMixIsClippedAndAMutedMixerIsSilent)
{
    for (const bool muted : {false, true}) {
        MediaMixer mixer;
        mixer.setAudioSettings({muted, {}});
        auto output = std::make_shared<RecordingOutput>(std::vector<int> {0, 255});
        mixer.addOutput(output);
        mixer.start();
        // 0.1 s: 10 blocks, less one at each end (see above).
        feed(mixer, {{0, {0.8f, -0.8f}}, {1, {0.8f, -0.8f}}}, 0.1);
        ASSERT_TRUE(test::waitFor([&] { return output->audio(255).size() >= 30; }, 5));
        mixer.stop();
        const auto mix = output->audio(255);
        EXPECT_GE(blocksHolding(mix, muted ? 0.0f : 1.0f, muted ? 0.0f : -1.0f), muted ? mix.size() : 8u);
        EXPECT_GE(blocksHolding(output->audio(0), muted ? 0.0f : 0.8f, muted ? 0.0f : -0.8f),
                  muted ? mix.size() : 8u);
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
