/*
 * Checks the arithmetic that decides when frames are due and how large they are. Rates become
 * fractions, and a frame's offset is asked for by its number, so no rounding may add up over a
 * long capture. Sizes are fitted to a longest side, and pictures are averaged down to a smaller
 * size. It is all calculation on fixed values, with no capture running.
 */
#include "platform/capture/CaptureRate.h"
#include "platform/capture/CaptureSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

TEST(CaptureRate, KeepsRatesAsFractions)
{
    struct Case {
        double fps;
        std::int64_t numerator;
        std::int64_t denominator;
    };
    const Case cases[] = {
        {29.97, 30000, 1001},
        {29.97002997, 30000, 1001},
        {59.94, 60000, 1001},
        {23.976, 24000, 1001},
        {30, 30, 1},
        {25, 25, 1},
        {12.5, 25, 2},
        {1, 1, 1},
        {0.5, 1, 1}, // below 1: one frame a second
        {0, 1, 1},
        {-3, 1, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1, 1},
        {std::numeric_limits<double>::infinity(), 1000, 1},
    };
    for (const Case& c : cases) {
        // Odd input must still give a usable rate: zero, negative and NaN become 1/1, and infinity
        // stops at 1000/1.
        const CaptureRate rate = CaptureRate::fromFramesPerSecond(c.fps);
        EXPECT_EQ(rate.numerator, c.numerator) << c.fps;
        EXPECT_EQ(rate.denominator, c.denominator) << c.fps;
    }
}

TEST(CaptureRate, FrameTimesDoNotDrift)
{
    // Frame n is due after n × 1001 / 30000 s, cut to whole nanoseconds: 33,366,666.67 for frame 1
    // becomes 33,366,666. For frame 18,000,000 the undivided product in nanoseconds, about 1.8 ×
    // 10^19, is past the range of a signed 64-bit number, so multiplying everything first would
    // overflow there.
    const CaptureRate ntsc = CaptureRate::fromFramesPerSecond(29.97);
    // 1/29.97 s, not the 1/29 s of a truncated rate.
    EXPECT_EQ(ntsc.offsetOfFrame(1).count(), 33'366'666);
    // 30000 frames take exactly 1001 s.
    EXPECT_EQ(ntsc.offsetOfFrame(30'000).count(), 1'001'000'000'000);
    // Frame times of a capture running for days stay exact.
    EXPECT_EQ(ntsc.offsetOfFrame(18'000'000).count(), 600'600'000'000'000);
    // 18,144,000 frames at 30 a second are exactly seven days.
    EXPECT_EQ(CaptureRate::fromFramesPerSecond(30).offsetOfFrame(18'144'000).count(), 604'800'000'000'000);
}

TEST(CaptureSize, LongSideIsCappedKeepingTheAspect)
{
    struct Case {
        double width, height;
        int expectedWidth, expectedHeight;
    };
    const Case cases[] = {
        {1920, 1080, 1920, 1080},
        {5120, 2880, 2560, 1440},
        {3200, 2000, 2560, 1600},
        {1000, 4000, 640, 2560},
        {0.5, 0.5, 2, 2},
        {3000, 1, 2560, 2}, // a side never goes below 2
    };
    for (const Case& c : cases) {
        // One factor serves both sides: 1000 × 4000 shrinks by 2560/4000 to 640 × 2560. A picture
        // already within the limit is not enlarged.
        const CaptureSize size = fittedCaptureSize(c.width, c.height, 2560);
        EXPECT_EQ(size.width, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.expectedHeight) << c.width << "x" << c.height;
    }
}

TEST(CaptureSize, ScalingDownAveragesThePixelsCovered)
{
    // Columns of black and white: each target pixel covers one of each.
    BgraImage stripes(4, 2);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t v = x % 2 ? 255 : 0;
            stripes.setPixel(x, y, {v, v, v, 255});
        }
    }
    // Each target pixel covers two columns and two rows: two blacks and two whites average 127.5,
    // which has to round up to 128.
    const BgraImage half = scaledDown(stripes, 2, 1);
    ASSERT_EQ(half.width(), 2);
    ASSERT_EQ(half.height(), 1);
    for (int x = 0; x < 2; ++x)
        EXPECT_EQ(half.pixel(x, 0), (Bgra {128, 128, 128, 255}));
}

} // namespace
} // namespace olvo
