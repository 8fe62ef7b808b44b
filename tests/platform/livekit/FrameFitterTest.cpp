#include "platform/livekit/FrameFitter.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using namespace livekit_detail;

struct FitCase {
    const char* name;
    QSize source;
    QSize target;
    VideoScalingMode mode;
    FitRects expected;
};

class FitRectangles : public testing::TestWithParam<FitCase> {};

TEST_P(FitRectangles, PlaceTheSource)
{
    const FitCase& c = GetParam();
    EXPECT_EQ(fitRects(c.source, c.target, c.mode), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FitRectangles,
    testing::Values(
        FitCase{"trimWideIntoSquare", {640, 360}, {320, 320}, VideoScalingMode::trim, {QRect(140, 0, 360, 360), QRect(0, 0, 320, 320)}},
        FitCase{"trimTallIntoWide", {720, 1280}, {1280, 720}, VideoScalingMode::trim, {QRect(0, 437, 720, 405), QRect(0, 0, 1280, 720)}},
        FitCase{"letterboxWideIntoSquare", {640, 360}, {320, 320}, VideoScalingMode::letterbox, {QRect(0, 0, 640, 360), QRect(0, 70, 320, 180)}},
        FitCase{"letterboxTallIntoWide", {720, 1280}, {1280, 720}, VideoScalingMode::letterbox, {QRect(0, 0, 720, 1280), QRect(437, 0, 405, 720)}},
        FitCase{"stretch", {640, 360}, {320, 320}, VideoScalingMode::stretch, {QRect(0, 0, 640, 360), QRect(0, 0, 320, 320)}},
        FitCase{"sameShape", {1920, 1080}, {1280, 720}, VideoScalingMode::trim, {QRect(0, 0, 1920, 1080), QRect(0, 0, 1280, 720)}}),
    [](const testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

// A picture whose left eighth is red and the rest green.
VideoFrame redLeftEdge(QSize size)
{
    VideoFrame frame = VideoFrame::allocate(size);
    for (int y = 0; y < size.height(); ++y) {
        uint8_t* row = frame.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const bool red = x < size.width() / 8;
            row[4 * x + 0] = 0;
            row[4 * x + 1] = red ? 0 : 255;
            row[4 * x + 2] = red ? 255 : 0;
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

// The colour of a pixel by name (the scaler may be a step off full).
std::string pixel(const VideoFrame& frame, int x, int y)
{
    const uint8_t* p = frame.scanLine(y) + 4 * x;
    const auto high = [](uint8_t v) { return v > 240; };
    const auto low = [](uint8_t v) { return v < 15; };
    if (low(p[0]) && low(p[1]) && high(p[2]))
        return "red";
    if (low(p[0]) && high(p[1]) && low(p[2]))
        return "green";
    if (low(p[0]) && low(p[1]) && low(p[2]))
        return "black";
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

TEST(FrameFitter, ScalesByTheMode)
{
    const VideoFrame source = redLeftEdge(QSize(640, 360));
    FrameFitter fitter;
    const std::string red = "red";
    const std::string green = "green";
    const std::string black = "black";

    // Trim: the centre 360 × 360 (x from 140), which has no red.
    VideoFrame trimmed = fitter.fit(source, QSize(320, 320), VideoScalingMode::trim);
    ASSERT_EQ(trimmed.size(), QSize(320, 320));
    EXPECT_EQ(pixel(trimmed, 0, 0), green);
    EXPECT_EQ(pixel(trimmed, 319, 319), green);

    // Letterbox: black bars of 70 rows above and below, red at the left.
    VideoFrame boxed = fitter.fit(source, QSize(320, 320), VideoScalingMode::letterbox);
    EXPECT_EQ(pixel(boxed, 160, 10), black);
    EXPECT_EQ(pixel(boxed, 160, 310), black);
    EXPECT_EQ(pixel(boxed, 5, 160), red);
    EXPECT_EQ(pixel(boxed, 300, 160), green);

    // Stretch: the whole picture, red over the left eighth of the width.
    VideoFrame stretched = fitter.fit(source, QSize(320, 320), VideoScalingMode::stretch);
    EXPECT_EQ(pixel(stretched, 5, 0), red);
    EXPECT_EQ(pixel(stretched, 5, 319), red);
    EXPECT_EQ(pixel(stretched, 100, 160), green);

    // The same size: the picture itself, not a copy.
    EXPECT_EQ(fitter.fit(source, QSize(640, 360), VideoScalingMode::trim).constBits(), source.constBits());
}

} // namespace
} // namespace olvo
