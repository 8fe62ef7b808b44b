#include "platform/gpu/PixelRows.h"

#include "platform/gpu/GpuTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace olvo {
namespace {

// Every pixel lands on the mirrored row with red and blue swapped and alpha
// 255, whatever the strides; padding is left alone.
TEST(PixelRowsTest, CopiesBgraAsOpaqueRgbaBottomRowFirst)
{
    const int width = 37;
    const int height = 5;
    const BgraImage source = test::patternImage(width, height, width * 4 + 12); // alpha below 255 too
    BgraImage rows(width, height, width * 4 + 8);
    for (int y = 0; y < height; ++y)
        std::fill(rows.scanLine(y) + width * 4, rows.scanLine(y) + width * 4 + 8, std::uint8_t(0xAB));

    copyBgraToOpaqueRgbaBottomUp(source.view(), rows.view());

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Bgra in = source.pixel(x, y);
            const std::uint8_t* out = rows.scanLine(height - 1 - y) + 4 * x;
            ASSERT_EQ(out[0], in.r) << x << ", " << y;
            ASSERT_EQ(out[1], in.g) << x << ", " << y;
            ASSERT_EQ(out[2], in.b) << x << ", " << y;
            ASSERT_EQ(out[3], 255) << x << ", " << y;
        }
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(rows.scanLine(y)[width * 4 + k], 0xAB) << y;
    }
}

// Read-back rows come out top row first with red and blue swapped back and
// alpha untouched, into a picture with padded rows.
TEST(PixelRowsTest, CopiesRgbaBottomRowFirstBackAsBgra)
{
    const int width = 29;
    const int height = 6;
    const BgraImage rows = test::patternImage(width, height, width * 4 + 4); // taken as RGBA, bottom row first
    BgraImage picture(width, height, width * 4 + 20);

    copyRgbaBottomUpToBgra(rows.view(), picture.view());

    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* in = rows.scanLine(height - 1 - y) + 4 * x;
            ASSERT_EQ(picture.pixel(x, y), (Bgra{in[2], in[1], in[0], in[3]})) << x << ", " << y;
        }
        for (int k = width * 4; k < width * 4 + 20; ++k)
            EXPECT_EQ(picture.scanLine(y)[k], 0) << y;
    }
}

} // namespace
} // namespace olvo
