#include "platform/capture/SharedFrame.h"

#include <algorithm>

namespace olvo {

namespace {

bool fits(const SharedFrame& frame)
{
    if (!frame.data || frame.width <= 0 || frame.height <= 0 || frame.stride < std::ptrdiff_t(frame.width) * 4)
        return false;
    const std::size_t needed = std::size_t(frame.stride) * std::size_t(frame.height - 1) + std::size_t(frame.width) * 4;
    return needed <= frame.size;
}

bool inside(const FrameRegion& region, const SharedFrame& frame)
{
    return region.width > 0 && region.height > 0 && region.x >= 0 && region.y >= 0
        && region.x <= frame.width - region.width && region.y <= frame.height - region.height;
}

} // namespace

BgraImage copySharedFrame(const SharedFrame& frame, std::optional<FrameRegion> crop)
{
    if (!fits(frame))
        return {};
    FrameRegion region {0, 0, frame.width, frame.height};
    if (crop && inside(*crop, frame))
        region = *crop;
    BgraImage image(region.width, region.height);
    const bool swapsRedAndBlue = frame.format == SharedPixelFormat::rgbx || frame.format == SharedPixelFormat::rgba;
    const bool opaque = frame.format == SharedPixelFormat::bgrx || frame.format == SharedPixelFormat::rgbx;
    for (int y = 0; y < region.height; ++y) {
        const std::uint8_t* from = frame.data + std::ptrdiff_t(region.y + y) * frame.stride + std::ptrdiff_t(region.x) * 4;
        std::uint8_t* to = image.scanLine(y);
        if (!swapsRedAndBlue && !opaque) {
            std::copy_n(from, std::size_t(region.width) * 4, to);
            continue;
        }
        for (int x = 0; x < region.width; ++x, from += 4, to += 4) {
            to[0] = swapsRedAndBlue ? from[2] : from[0];
            to[1] = from[1];
            to[2] = swapsRedAndBlue ? from[0] : from[2];
            to[3] = opaque ? 255 : from[3];
        }
    }
    return image;
}

void drawPointer(BgraImage& frame, const BgraImage& pointer, int x, int y)
{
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
            for (int c = 0; c < 3; ++c)
                to[c] = std::uint8_t((from[c] * alpha + to[c] * (255 - alpha) + 127) / 255);
            to[3] = std::uint8_t(alpha + (to[3] * (255 - alpha) + 127) / 255);
        }
    }
}

} // namespace olvo
