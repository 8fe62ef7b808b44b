/*
 * Checks that a stream of mixer frames is thinned to one small picture per interval, handed to a
 * callback. A frame first has to pass the time check, then it is scaled to a fixed height and
 * delivered. The clock is passed in, so the tests set the time themselves and never wait. The last
 * test calls the sampler from several threads at once.
 */
#include "streaming/moments/CanvasSampler.h"

#include "platform/gpu/BgraImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace olvo {
namespace {

// A frame of one colour, premultiplied BGRA.
BgraImage frame(int width, int height, Bgra colour = {40, 80, 200, 255})
{
    BgraImage image(width, height);
    image.fill(colour);
    return image;
}

// The clock and the callback both capture this, so a Sampled must stay where it was built; a copy
// would read the time and fill the list of the old one.
struct Sampled {
    double now = 1000;
    std::vector<QImage> pictures;
    CanvasSampler sampler{4, 96, [this] { return now; }};
    Sampled()
    {
        sampler.onImage = [this](const QImage& picture) { pictures.push_back(picture); };
    }
};

TEST(CanvasSamplerTest, LetsThroughOneFramePerInterval)
{
    Sampled s;
    const BgraImage f = frame(64, 36);
    const struct {
        double at;
        size_t pictures;
    } steps[] = {
        {1000, 1},   // the first frame always passes
        {1000, 1},   // same instant: still one
        {1003.9, 1}, // 3.9 s after the last picture
        {1004, 2},   // exactly 4 s after it
        {1007.99, 2},
        {1012, 3},
    };
    // The interval counts from the last picture, not from the last frame: 1007.99 is 3.99 s after
    // 1004 and is dropped. At 1012 two intervals have gone by, yet only one picture comes.
    for (const auto& step : steps) {
        s.now = step.at;
        s.sampler.mixerVideoFrame(f, 0);
        EXPECT_EQ(s.pictures.size(), step.pictures) << step.at;
    }
}

TEST(CanvasSamplerTest, PicturesAreScaledToTheHeightKeepingTheAspect)
{
    // The width follows the height's factor and is rounded: 1920 * 96 / 1080 = 170.67 gives 171.
    const struct {
        int width, height;
        int pictureWidth, pictureHeight;
    } cases[] = {
        {1080, 1920, 54, 96},
        {1920, 1080, 171, 96},
        {96, 96, 96, 96},   // already the height: a copy
        {300, 1, 28800, 96}, // scaled as if at least one pixel high
    };
    for (const auto& c : cases) {
        const QImage picture = CanvasSampler::scaledPicture(frame(c.width, c.height), 96);
        ASSERT_FALSE(picture.isNull()) << c.width << "x" << c.height;
        EXPECT_EQ(picture.size(), QSize(c.pictureWidth, c.pictureHeight)) << c.width << "x" << c.height;
        // BGRA (40, 80, 200) is RGB (200, 80, 40).
        EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2).rgb(), qRgb(200, 80, 40));
    }
    EXPECT_TRUE(CanvasSampler::scaledPicture(BgraImage(), 96).isNull());
}

TEST(CanvasSamplerTest, APictureOwnsItsPixels)
{
    // The frame already has the target height, so no scaling makes new pixels and the copy has to
    // be made on purpose.
    BgraImage f = frame(96, 96);
    const QImage picture = CanvasSampler::scaledPicture(f, 96);
    f.fill({0, 0, 0, 255}); // the mixer reuses its frame
    EXPECT_EQ(picture.pixelColor(10, 10).rgb(), qRgb(200, 80, 40));
}

TEST(CanvasSamplerTest, WithoutACallbackFramesAreStillThrottledAndSoundNeverMakesAPicture)
{
    Sampled s;
    s.sampler.onImage = nullptr;
    s.sampler.mixerVideoFrame(frame(32, 32), 0); // takes this interval, delivered to nobody
    s.sampler.onImage = [&](const QImage& picture) { s.pictures.push_back(picture); };
    s.now += 1;
    s.sampler.mixerVideoFrame(frame(32, 32), 0);
    EXPECT_TRUE(s.pictures.empty());

    const float silence[960] = {};
    // The clock now stands 11 s after the frame that took the interval, so a video frame would
    // pass; the sound still gives nothing.
    s.now += 10;
    s.sampler.mixerAudio(255, silence, 480, 0);
    EXPECT_TRUE(s.pictures.empty());
    EXPECT_TRUE(s.sampler.mixerAudioTracks().empty());
}

TEST(CanvasSamplerTest, FramesHandedOverAtOnceFromManyThreadsGiveOnePicture)
{
    std::atomic<int> delivered = 0;
    // The clock stands still, so all 160 calls fall into one interval. Checking the time and
    // taking the interval must be one step, or two threads could both pass.
    CanvasSampler sampler(4, 96, [] { return 50.0; });
    sampler.onImage = [&](const QImage&) { ++delivered; };
    const BgraImage f = frame(64, 64);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int k = 0; k < 20; ++k)
                sampler.mixerVideoFrame(f, 0);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(delivered.load(), 1);
}

} // namespace
} // namespace olvo
