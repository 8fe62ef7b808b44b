// Shared pictures as screen-sharing services hand them over: the four
// 32-bit layouts, row padding, crops that fit and crops that do not, bytes
// that run short, and the pointer drawn over the picture.
#include "platform/capture/SharedFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace olvo {
namespace {

// A `width` × `height` picture in `format` whose pixel (x, y) has red x,
// green y, blue 7 and alpha 128, rows `stride` bytes apart (padding 0xee).
std::vector<std::uint8_t> picture(SharedPixelFormat format, int width, int height, int stride)
{
    std::vector<std::uint8_t> bytes(std::size_t(stride) * height, 0xee);
    const bool swap = format == SharedPixelFormat::rgbx || format == SharedPixelFormat::rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bytes.data() + y * stride + x * 4;
            p[0] = swap ? std::uint8_t(x) : 7;
            p[1] = std::uint8_t(y);
            p[2] = swap ? 7 : std::uint8_t(x);
            p[3] = 128;
        }
    return bytes;
}

TEST(SharedFrame, EveryLayoutComesOutAsBgraWithItsPaddingAndCrop)
{
    struct Case {
        SharedPixelFormat format;
        int padding;
        std::optional<FrameRegion> crop;
        FrameRegion expected;
        std::uint8_t alpha;
    };
    const Case cases[] = {
        {SharedPixelFormat::bgrx, 0, std::nullopt, {0, 0, 20, 10}, 255},
        {SharedPixelFormat::rgbx, 12, std::nullopt, {0, 0, 20, 10}, 255},
        {SharedPixelFormat::bgra, 4, FrameRegion {3, 2, 8, 5}, {3, 2, 8, 5}, 128},
        {SharedPixelFormat::rgba, 0, FrameRegion {12, 5, 8, 5}, {12, 5, 8, 5}, 128},
        // A crop that reaches outside the picture, or an empty one, is not used.
        {SharedPixelFormat::bgrx, 0, FrameRegion {15, 0, 8, 5}, {0, 0, 20, 10}, 255},
        {SharedPixelFormat::bgrx, 0, FrameRegion {0, 0, 0, 0}, {0, 0, 20, 10}, 255},
        {SharedPixelFormat::bgrx, 0, FrameRegion {-1, 0, 4, 4}, {0, 0, 20, 10}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        const int stride = 20 * 4 + c.padding;
        const std::vector<std::uint8_t> bytes = picture(c.format, 20, 10, stride);
        const BgraImage image = copySharedFrame({bytes.data(), bytes.size(), c.format, 20, 10, stride}, c.crop);
        ASSERT_EQ(image.width(), c.expected.width);
        ASSERT_EQ(image.height(), c.expected.height);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), (Bgra {7, std::uint8_t(c.expected.y + y), std::uint8_t(c.expected.x + x), c.alpha}))
                    << x << "," << y;
    }
}

TEST(SharedFrame, PicturesThatDoNotFitTheirBytesGiveNothing)
{
    const std::vector<std::uint8_t> bytes = picture(SharedPixelFormat::bgrx, 20, 10, 80);
    const SharedPixelFormat f = SharedPixelFormat::bgrx;
    EXPECT_TRUE(copySharedFrame({bytes.data(), bytes.size() - 1, f, 20, 10, 80}, std::nullopt).isNull());
    EXPECT_TRUE(copySharedFrame({bytes.data(), bytes.size(), f, 20, 10, 76}, std::nullopt).isNull()) << "stride shorter than a row";
    EXPECT_TRUE(copySharedFrame({bytes.data(), bytes.size(), f, 20, 11, 80}, std::nullopt).isNull());
    EXPECT_TRUE(copySharedFrame({nullptr, bytes.size(), f, 20, 10, 80}, std::nullopt).isNull());
    EXPECT_TRUE(copySharedFrame({bytes.data(), bytes.size(), f, 0, 10, 80}, std::nullopt).isNull());
    // The last row needs no padding after it.
    EXPECT_FALSE(copySharedFrame({bytes.data(), 80 * 9 + 20 * 4, f, 20, 10, 80}, std::nullopt).isNull());
}

TEST(SharedFrame, PointerIsBlendedAndClippedToThePicture)
{
    BgraImage frame(10, 10);
    frame.fill({0, 0, 0, 255});
    BgraImage pointer(4, 4);
    pointer.fill({255, 255, 255, 255});
    pointer.setPixel(1, 1, {255, 255, 255, 0});
    pointer.setPixel(2, 2, {255, 0, 0, 128});
    drawPointer(frame, pointer, 8, -1); // half outside on two sides
    EXPECT_EQ(frame.pixel(8, 0), (Bgra {255, 255, 255, 255}));
    EXPECT_EQ(frame.pixel(9, 0), (Bgra {0, 0, 0, 255})) << "the pointer's transparent pixel";
    EXPECT_EQ(frame.pixel(7, 0), (Bgra {0, 0, 0, 255}));
    EXPECT_EQ(frame.pixel(8, 3), (Bgra {0, 0, 0, 255}));
    drawPointer(frame, pointer, 0, 5);
    EXPECT_EQ(frame.pixel(2, 7), (Bgra {128, 0, 0, 255})) << "half-transparent blue over black";
}

} // namespace
} // namespace olvo
