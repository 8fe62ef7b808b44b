/*
 * Checks the BGRA to planar 4:2:0 conversion against BT.709 video range in two ways: flat colours
 * must give exact integers, and a noisy picture is compared place by place with a floating-point
 * formula. Both tests build a source frame, pass the converter a view of zeroed, padded planes and
 * read the bytes back through the same strides. A conversion that took the width for the stride
 * would put values where the checks do not expect them.
 */
#include "platform/media/BgraToYuv.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace olvo {
namespace {

using media_detail::convertBgraToYuv420;
using media_detail::Yuv420Planes;

// A picture's planes, each row padded so that strides differ from widths.
struct Planes {
    // Sizes are taken as even: 38 × 22 gives a chroma stride of 19 + 7 = 26 and 26 * 11 = 286
    // bytes in each chroma plane.
    Planes(int width, int height)
        : yStride(width + 13)
        , cStride(width / 2 + 7)
        , y(std::size_t(yStride * height), 0)
        , u(std::size_t(cStride * height / 2), 0)
        , v(std::size_t(cStride * height / 2), 0)
    {
    }
    // The pointers lead into this object's vectors, so the view must not outlive it.
    Yuv420Planes view() { return {y.data(), yStride, u.data(), cStride, v.data(), cStride}; }
    int yAt(int x, int row) const { return y[std::size_t(row * yStride + x)]; }
    int uAt(int x, int row) const { return u[std::size_t(row * cStride + x)]; }
    int vAt(int x, int row) const { return v[std::size_t(row * cStride + x)]; }

    // The strides must stay declared before the vectors: members are initialised in declaration
    // order, and the vector sizes are computed from them.
    int yStride;
    int cStride;
    std::vector<uint8_t> y, u, v;
};

// BT.709 in video range, from its definition.
std::array<double, 3> reference(double r, double g, double b)
{
    // The divisors 1.8556 and 1.5748 are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which keep chroma
    // within 128 ± 112. Pure red gives Y = 16 + 219 * 0.2126 = 62.56 and V = 128 + 112 = 240.
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return {16 + 219 * luma / 255, 128 + 224 * (b - luma) / 1.8556 / 255, 128 + 224 * (r - luma) / 1.5748 / 255};
}

struct ColourCase {
    const char* name;
    uint8_t r, g, b;
    int y, u, v;
};

class BgraToYuvColourTest : public testing::TestWithParam<ColourCase> {};

TEST_P(BgraToYuvColourTest, GivesTheColoursOfTheStandard)
{
    const ColourCase& c = GetParam();
    VideoFrame frame = VideoFrame::allocate(QSize(4, 2));
    frame.fill(c.b, c.g, c.r, 255);
    Planes planes(4, 2);
    convertBgraToYuv420(frame, planes.view());
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(planes.yAt(x, row), c.y) << x << ", " << row;
    }
    // A 4 × 2 picture has a single chroma row of two samples, one for each 2 × 2 block.
    for (int x = 0; x < 2; ++x) {
        EXPECT_EQ(planes.uAt(x, 0), c.u) << x;
        EXPECT_EQ(planes.vAt(x, 0), c.v) << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Colours, BgraToYuvColourTest,
    testing::Values(ColourCase{"black", 0, 0, 0, 16, 128, 128}, ColourCase{"white", 255, 255, 255, 235, 128, 128},
        ColourCase{"red", 255, 0, 0, 63, 102, 240}, ColourCase{"green", 0, 255, 0, 173, 42, 26},
        ColourCase{"blue", 0, 0, 255, 32, 240, 118}, ColourCase{"yellow", 255, 255, 0, 219, 16, 138},
        ColourCase{"grey", 128, 128, 128, 126, 128, 128}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

// Every pixel of a noisy picture (padded rows on both sides): Y from its
// own pixel, U and V from the mean of its 2 × 2 block, each within the
// rounding of the definition, at its own place.
TEST(BgraToYuvTest, ConvertsEachPixelAndEachBlockInItsPlace)
{
    const int width = 38;
    const int height = 22;
    VideoFrame frame = VideoFrame::allocate(QSize(width, height));
    // Without padding in the source rows, a conversion that ignored the source stride could still
    // pass.
    ASSERT_GT(frame.bytesPerLine(), width * 4);
    // The fixed seed gives the same picture on every run. Alpha bytes are random too, and the
    // expected values do not depend on them.
    std::mt19937 random(7);
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width * 4; ++x)
            frame.scanLine(row)[x] = uint8_t(random());
    }
    Planes planes(width, height);
    convertBgraToYuv420(frame, planes.view());

    const auto channel = [&](int x, int row, int k) { return double(frame.scanLine(row)[4 * x + k]); };
    for (int row = 0; row < height; ++row) {
        for (int x = 0; x < width; ++x) {
            const double expected = reference(channel(x, row, 2), channel(x, row, 1), channel(x, row, 0))[0];
            EXPECT_LE(std::abs(planes.yAt(x, row) - expected), 0.51) << "Y at " << x << ", " << row;
        }
    }
    for (int row = 0; row < height / 2; ++row) {
        for (int x = 0; x < width / 2; ++x) {
            std::array<double, 3> mean{};
            for (int k = 0; k < 3; ++k)
                mean[std::size_t(k)] = (channel(2 * x, 2 * row, k) + channel(2 * x + 1, 2 * row, k)
                                           + channel(2 * x, 2 * row + 1, k) + channel(2 * x + 1, 2 * row + 1, k)) / 4;
            // The means are in memory order, blue first, so red is at index 2.
            const std::array<double, 3> expected = reference(mean[2], mean[1], mean[0]);
            // Rounding to the nearest integer is off by at most 0.5; the extra 0.01 leaves room
            // for small arithmetic differences.
            EXPECT_LE(std::abs(planes.uAt(x, row) - expected[1]), 0.51) << "U at " << x << ", " << row;
            EXPECT_LE(std::abs(planes.vAt(x, row) - expected[2]), 0.51) << "V at " << x << ", " << row;
        }
    }
    // The padding beyond each row is left alone.
    for (int row = 0; row < height; ++row)
        EXPECT_EQ(planes.y[std::size_t(row * planes.yStride + width)], 0) << row;
}

} // namespace
} // namespace olvo
