/*
 * Copies a shared picture out of foreign memory into a BGRA image of our own, cropped and scaled
 * down on the way, and blends a pointer image over such a copy. A copy first checks that the rows
 * lie within the given bytes, then settles the region, then converts row by row; the row addresses
 * rest on those two checks. Scaling averages blocks of already converted pixels, so it never deals
 * with the source's byte order. Nothing is kept between calls.
 */
#include "platform/capture/SharedFrame.h"

#include <algorithm>
#include <vector>

namespace olvo {

namespace {

bool fits(const SharedFrame& frame)
{
    // The stride test also turns away negative strides, so the conversions to unsigned below keep
    // their values.
    if (!frame.data || frame.width <= 0 || frame.height <= 0 || frame.stride < std::ptrdiff_t(frame.width) * 4)
        return false;
    // The last row counts without its padding: 100 × 10 pixels with a stride of 416 need 416 × 9 +
    // 400 = 4144 bytes, not 4160.
    const std::uint64_t needed = std::uint64_t(frame.stride) * std::uint64_t(frame.height - 1) + std::uint64_t(frame.width) * 4;
    return needed <= frame.size;
}

bool inside(const FrameRegion& region, const SharedFrame& frame)
{
    // Written as a subtraction because x + width could overflow for a huge crop, while the
    // difference of two positive widths can't.
    return region.width > 0 && region.height > 0 && region.x >= 0 && region.y >= 0
        && region.x <= frame.width - region.width && region.y <= frame.height - region.height;
}

// One pixel of the shared layout as BGRA.
struct PixelReader {
    bool swapsRedAndBlue;
    bool opaque;
    explicit PixelReader(SharedPixelFormat format)
        : swapsRedAndBlue(format == SharedPixelFormat::rgbx || format == SharedPixelFormat::rgba)
        , opaque(format == SharedPixelFormat::bgrx || format == SharedPixelFormat::rgbx)
    {
    }
    void copyRow(const std::uint8_t* from, std::uint8_t* to, int width) const
    {
        // Only bgra is already in the target's layout, so its rows are copied whole; the other
        // three go pixel by pixel. An rgbx pixel 10, 20, 30, 7 comes out as 30, 20, 10, 255.
        if (!swapsRedAndBlue && !opaque) {
            std::copy_n(from, std::size_t(width) * 4, to);
            return;
        }
        for (int x = 0; x < width; ++x, from += 4, to += 4) {
            to[0] = swapsRedAndBlue ? from[2] : from[0];
            to[1] = from[1];
            to[2] = swapsRedAndBlue ? from[0] : from[2];
            to[3] = opaque ? 255 : from[3];
        }
    }
};

bool abandoned(const std::atomic<bool>* abandon)
{
    // Relaxed order is enough: the flag only says to stop, and no other data is read on the
    // strength of it.
    return abandon && abandon->load(std::memory_order_relaxed);
}

} // namespace

FrameRegion copiedRegion(const SharedFrame& frame, std::optional<FrameRegion> crop)
{
    if (crop && inside(*crop, frame))
        return *crop;
    return {0, 0, frame.width, frame.height};
}

BgraImage copySharedFrame(const SharedFrame& frame, std::optional<FrameRegion> crop)
{
    if (!fits(frame))
        return {};
    const FrameRegion region = copiedRegion(frame, crop);
    return copySharedFrame(frame, crop, {region.width, region.height});
}

BgraImage copySharedFrame(const SharedFrame& frame, std::optional<FrameRegion> crop, CaptureSize size,
    const std::atomic<bool>* abandon)
{
    if (!fits(frame))
        return {};
    const FrameRegion region = copiedRegion(frame, crop);
    // clamp needs its upper bound to be at least 1. That holds because fits() refused empty frames
    // and inside() refuses empty crops. A larger size asked for is cut to the region's, so nothing
    // is ever enlarged.
    const int width = std::clamp(size.width, 1, region.width);
    const int height = std::clamp(size.height, 1, region.height);
    const PixelReader reader(frame.format);
    const auto sourceRow = [&](int y) {
        return frame.data + std::ptrdiff_t(region.y + y) * frame.stride + std::ptrdiff_t(region.x) * 4;
    };
    BgraImage image(width, height);
    if (width == region.width && height == region.height) {
        for (int y = 0; y < height; ++y) {
            if (abandoned(abandon))
                return {};
            reader.copyRow(sourceRow(y), image.scanLine(y), width);
        }
        return image;
    }
    // Both steps are at least 1. Five source columns for two target ones give 2.5: target 0
    // averages columns 0 and 1, target 1 columns 2 to 4, with no overlap.
    const double stepX = double(region.width) / width;
    const double stepY = double(region.height) / height;
    // Four channel sums for each target pixel of one row. A 32-bit sum has room for a block of
    // 16,843,009 pixels at 255.
    std::vector<std::uint32_t> sums(std::size_t(width) * 4);
    std::vector<std::uint8_t> row(std::size_t(region.width) * 4);
    for (int y = 0; y < height; ++y) {
        if (abandoned(abandon))
            return {};
        const int y0 = int(y * stepY);
        // min keeps a product rounded upwards from reaching past the region, max keeps at least
        // one row in the block so that the count below isn't zero. The columns follow the same
        // rule, and both passes over them must use the same formula.
        const int y1 = std::max(y0 + 1, std::min(region.height, int((y + 1) * stepY)));
        std::fill(sums.begin(), sums.end(), 0u);
        for (int sy = y0; sy < y1; ++sy) {
            reader.copyRow(sourceRow(sy), row.data(), region.width);
            for (int x = 0; x < width; ++x) {
                const int x0 = int(x * stepX);
                const int x1 = std::max(x0 + 1, std::min(region.width, int((x + 1) * stepX)));
                const std::uint8_t* from = row.data() + std::ptrdiff_t(x0) * 4;
                std::uint32_t* sum = sums.data() + std::ptrdiff_t(x) * 4;
                for (int sx = x0; sx < x1; ++sx, from += 4)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += from[c];
            }
        }
        std::uint8_t* to = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int x0 = int(x * stepX);
            const int x1 = std::max(x0 + 1, std::min(region.width, int((x + 1) * stepX)));
            const std::uint32_t count = std::uint32_t((y1 - y0) * (x1 - x0));
            // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) /
            // 4 = 3. The result can't exceed 255.
            for (int c = 0; c < 4; ++c)
                to[4 * x + c] = std::uint8_t((sums[std::size_t(x) * 4 + c] + count / 2) / count);
        }
    }
    return image;
}

void drawPointer(BgraImage& frame, const BgraImage& pointer, int x, int y)
{
    // The overlap of both images in frame coordinates. A pointer at x = -5 starts at frame column
    // 0 with its own column 5; one wholly outside leaves an empty range, and the loops do nothing.
    const int left = std::max(0, x);
    const int top = std::max(0, y);
    const int right = std::min(frame.width(), x + pointer.width());
    const int bottom = std::min(frame.height(), y + pointer.height());
    for (int row = top; row < bottom; ++row) {
        const std::uint8_t* from = pointer.scanLine(row - y) + std::ptrdiff_t(left - x) * 4;
        std::uint8_t* to = frame.scanLine(row) + std::ptrdiff_t(left) * 4;
        for (int column = left; column < right; ++column, from += 4, to += 4) {
            const int alpha = from[3];
            if (alpha == 0)
                continue;
            // The 127 rounds the division by 255: 200 at alpha 128 over 100 gives (25600 + 12700 +
            // 127) / 255 = 150.
            for (int c = 0; c < 3; ++c)
                to[c] = std::uint8_t((from[c] * alpha + to[c] * (255 - alpha) + 127) / 255);
            // An opaque frame stays opaque: alpha 128 over 255 gives 128 + 127 = 255.
            to[3] = std::uint8_t(alpha + (to[3] * (255 - alpha) + 127) / 255);
        }
    }
}

} // namespace olvo
