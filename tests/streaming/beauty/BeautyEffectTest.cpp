#include "streaming/beauty/BeautyEffect.h"

#include "BeautyTestPictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace olvo {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// A clock the test moves by hand.
struct ManualClock {
    std::atomic<TimePoint::rep> ticks {TimePoint(1000s).time_since_epoch().count()};
    TimePoint now() const { return TimePoint(TimePoint::duration(ticks.load())); }
    void advance(std::chrono::nanoseconds by) { ticks += TimePoint::duration(by).count(); }
};

BeautyFace someFace()
{
    BeautyFace face;
    face.bounds = QRectF(0.3, 0.2, 0.4, 0.6);
    return face;
}

// A textured frame, so that smoothing changes what it reaches.
QImage texturedFrame()
{
    QImage frame(320, 180, QImage::Format_ARGB32);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            frame.setPixel(x, y, qRgb(120 + (x * 37 + y * 11) % 60, 100 + (x * 13 + y * 29) % 50, 90));
    return frame;
}

// Counts the detections and answers with the faces it is given.
struct CountingFinder {
    std::atomic<int> calls {0};
    std::vector<BeautyFace> answer;
    QSize lastSize;
    std::mutex mutex;

    BeautyEffect::FaceFinder finder()
    {
        return [this](const QImage& scaled) {
            ++calls;
            const std::lock_guard lock(mutex);
            lastSize = scaled.size();
            return answer;
        };
    }
};

TEST(BeautyEffectTest, OffStrengthsPassTheFrameAndAskForNoDetection)
{
    ManualClock clock;
    CountingFinder counter;
    counter.answer = {someFace()};
    BeautyEffect effect(counter.finder(), [&] { return clock.now(); });
    const QImage frame = texturedFrame();
    for (const BeautySettings settings : {BeautySettings {0, 0}, BeautySettings {0.01, 0.01}}) {
        effect.setSettings(settings);
        EXPECT_EQ(effect.settings(), settings);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(effect.apply(frame).cacheKey(), frame.cacheKey());
            clock.advance(1s);
        }
    }
    effect.waitForDetection();
    EXPECT_EQ(counter.calls, 0);
}

TEST(BeautyEffectTest, WithoutAFaceTheFramePassesUnchanged)
{
    ManualClock clock;
    CountingFinder counter;
    BeautyEffect effect(counter.finder(), [&] { return clock.now(); });
    effect.setSettings({1.0, 1.0});
    const QImage frame = texturedFrame();
    EXPECT_EQ(effect.apply(frame).cacheKey(), frame.cacheKey());
    effect.waitForDetection();
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(counter.lastSize, QSize(80, 45)); // a quarter of the frame
    clock.advance(1s);
    EXPECT_EQ(effect.apply(frame).cacheKey(), frame.cacheKey());
    effect.waitForDetection();
    EXPECT_EQ(counter.calls, 2);
}

// At 25 frames a second, with detections that end at once, a detection
// starts every fifth frame: 1/6 s after the last one ended.
TEST(BeautyEffectTest, DetectionRunsAtMostSixTimesASecond)
{
    ManualClock clock;
    CountingFinder counter;
    counter.answer = {someFace()};
    BeautyEffect effect(counter.finder(), [&] { return clock.now(); });
    effect.setSettings({0.5, 0.0});
    const QImage frame = texturedFrame();
    std::vector<int> detectedAt;
    for (int i = 0; i < 50; ++i) {
        const int before = counter.calls;
        effect.apply(frame);
        effect.waitForDetection();
        if (counter.calls != before)
            detectedAt.push_back(i);
        clock.advance(40ms);
    }
    EXPECT_EQ(detectedAt, (std::vector<int> {0, 5, 10, 15, 20, 25, 30, 35, 40, 45}));

    // At 60 frames a second: every eleventh frame (10 frames are 0.1667 s - 1 ns).
    detectedAt.clear();
    clock.advance(1s);
    for (int i = 0; i < 40; ++i) {
        const int before = counter.calls;
        effect.apply(frame);
        effect.waitForDetection();
        if (counter.calls != before)
            detectedAt.push_back(i);
        clock.advance(16'666'667ns);
    }
    EXPECT_EQ(detectedAt, (std::vector<int> {0, 10, 20, 30}));
}

// A detection that takes long holds up no frame and no further detection
// starts meanwhile; frames use the faces of the last finished one.
TEST(BeautyEffectTest, FramesNeverWaitForARunningDetection)
{
    ManualClock clock;
    std::atomic<int> calls {0};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    BeautyEffect effect(
        [&](const QImage&) {
            ++calls;
            released.wait();
            return std::vector<BeautyFace> {someFace()};
        },
        [&] { return clock.now(); });
    effect.setSettings({1.0, 0.0});
    const QImage frame = texturedFrame();
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(effect.apply(frame).cacheKey(), frame.cacheKey()); // no face yet
        clock.advance(100ms);
    }
    EXPECT_TRUE(effect.isDetecting());
    release.set_value();
    effect.waitForDetection();
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(effect.faces().size(), 1u);
    // Ended "now": the next frame treats the face without a new detection.
    const QImage out = effect.apply(frame);
    EXPECT_NE(out, frame);
    EXPECT_FALSE(effect.isDetecting());
}

TEST(BeautyEffectTest, FacesOutliveTheEffectsBeingOffAndAFailedDetectionClearsThem)
{
    ManualClock clock;
    std::atomic<bool> fail {false};
    std::atomic<int> calls {0};
    BeautyEffect effect(
        [&](const QImage&) {
            ++calls;
            if (fail)
                throw std::runtime_error("the model failed");
            return std::vector<BeautyFace> {someFace()};
        },
        [&] { return clock.now(); });
    const QImage frame = texturedFrame();
    effect.setSettings({1.0, 0.0});
    effect.apply(frame);
    effect.waitForDetection();
    ASSERT_EQ(effect.faces().size(), 1u);

    effect.setSettings({0.0, 0.0});
    clock.advance(5s);
    EXPECT_EQ(effect.apply(frame).cacheKey(), frame.cacheKey());
    EXPECT_EQ(effect.faces().size(), 1u);
    EXPECT_EQ(calls, 1);

    // On again: the old face is treated at once, and a detection starts.
    fail = true;
    effect.setSettings({1.0, 0.0});
    EXPECT_NE(effect.apply(frame), frame);
    effect.waitForDetection();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(effect.faces().empty());
    clock.advance(10ms);
    EXPECT_EQ(effect.apply(frame).cacheKey(), frame.cacheKey());
}

// Frames of several cameras may pass through one effect at once: each gets
// the same result as alone.
TEST(BeautyEffectTest, FramesFromSeveralThreadsAtOnceGetTheirOwnResults)
{
    ManualClock clock;
    CountingFinder counter;
    BeautyFace face = someFace();
    face.innerLips = {{0.45, 0.6}, {0.5, 0.58}, {0.55, 0.6}, {0.5, 0.64}};
    face.mouth = BeautyFace::mouthBox(face.bounds, face.innerLips);
    counter.answer = {face};
    BeautyEffect effect(counter.finder(), [&] { return clock.now(); });
    effect.setSettings({0.9, 0.9});
    const QImage small = texturedFrame();
    const QImage large = texturedFrame().scaled(960, 540);
    effect.apply(small);
    effect.waitForDetection();
    const QImage smallAlone = effect.apply(small);
    const QImage largeAlone = effect.apply(large);
    ASSERT_NE(smallAlone, small);

    std::vector<std::future<bool>> runs;
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(std::launch::async, [&, i] {
            bool same = true;
            for (int round = 0; round < 6; ++round) {
                const bool useLarge = (i + round) % 2 == 0;
                same = same && effect.apply(useLarge ? large : small) == (useLarge ? largeAlone : smallAlone);
            }
            return same;
        }));
    for (auto& run : runs)
        EXPECT_TRUE(run.get());
}

// The effect as the program makes it, with the real models, on a face
// picture: the first frame schedules the detection and passes; once it has
// ended the face is changed and the wall beside it is not.
TEST(BeautyEffectModelTest, ChangesTheFaceAndLeavesTheRestOfTheFrame)
{
    BeautyEffect effect;
    const QImage frame = test::facePictureFrame();
    effect.setSettings({0.0, 0.0});
    EXPECT_EQ(effect.apply(frame).cacheKey(), frame.cacheKey());

    effect.setSettings({0.8, 0.8});
    EXPECT_EQ(effect.apply(frame).cacheKey(), frame.cacheKey());
    effect.waitForDetection();
    const std::vector<BeautyFace> faces = effect.faces();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_TRUE(QRectF(0.4, 0.1, 0.25, 0.5).intersects(faces[0].bounds));
    EXPECT_TRUE(faces[0].hasMesh());

    const QImage out = effect.apply(frame);
    ASSERT_EQ(out.size(), frame.size());
    const QRect face(int(faces[0].bounds.x() * 1280), int(faces[0].bounds.y() * 720),
                     int(faces[0].bounds.width() * 1280), int(faces[0].bounds.height() * 720));
    EXPECT_GT(test::differingPixels(out, frame, face), face.width() * face.height() / 4);
    EXPECT_EQ(test::differingPixels(out, frame, QRect(0, 0, 320, 720)), 0);
    EXPECT_EQ(test::differingPixels(out, frame, QRect(960, 0, 320, 720)), 0);
    EXPECT_EQ(test::differingPixels(out, frame, QRect(320, 600, 640, 120)), 0); // the shirt
}

} // namespace
} // namespace olvo
