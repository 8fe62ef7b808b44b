/*
 * Turns the raw numbers of a screen-sharing buffer into a picture and a pointer, checking each
 * offset and size before the memory behind it is touched. Both readers end by describing the
 * pixels as a SharedFrame and handing it to copySharedFrame, so the results own their pixels and
 * don't refer to the buffer. The picture reader gives a text for what is wrong with a buffer,
 * while the pointer reader falls back to a hidden or unchanged pointer.
 */
#include "platform/capture/SharedScreenBuffer.h"

#include "platform/capture/CaptureSize.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <algorithm>
#include <cstring>

namespace olvo {

// Serves the pointer's bitmap here as well; any format without an entry gives nullopt, so a caller
// must be ready to do without the pixels.
std::optional<SharedPixelFormat> sharedPixelFormat(std::uint32_t videoFormat)
{
    switch (videoFormat) {
    case SPA_VIDEO_FORMAT_BGRx:
        return SharedPixelFormat::bgrx;
    case SPA_VIDEO_FORMAT_RGBx:
        return SharedPixelFormat::rgbx;
    case SPA_VIDEO_FORMAT_BGRA:
        return SharedPixelFormat::bgra;
    case SPA_VIDEO_FORMAT_RGBA:
        return SharedPixelFormat::rgba;
    default:
        return std::nullopt;
    }
}

SharedScreenPicture readSharedScreenPicture(const SharedScreenBuffer& buffer, SharedPixelFormat format, int width,
    int height, int maxLongSide, const std::atomic<bool>* abandon)
{
    SharedScreenPicture read;
    // Used only before the sizes and the image are filled in, so a result with a problem has a
    // source size of 0 × 0 and a null image.
    const auto problem = [&](const char* text) {
        read.problem = QString::fromLatin1(text);
        return read;
    };
    if (width <= 0 || height <= 0)
        return problem("the shared picture has no size");
    if (!buffer.data)
        return problem("the shared picture is not in shared memory");
    if (buffer.corrupted)
        return problem("the desktop marked the shared picture as damaged");
    if (buffer.chunkSize == 0)
        return problem("the shared picture is empty");
    // Must come before the subtraction below, which would wrap round to a huge number if the
    // offset were past the end.
    if (buffer.chunkOffset >= buffer.maxSize)
        return problem("the shared picture starts past the end of its buffer");
    const std::uint64_t row = std::uint64_t(width) * 4;
    // Without a stride the rows lie close together: 1920 pixels give 7680 bytes.
    const std::uint64_t stride = buffer.chunkStride > 0 ? std::uint64_t(buffer.chunkStride) : row;
    if (stride < row)
        return problem("the shared picture's rows are shorter than its width");
    const std::uint64_t available = std::uint64_t(buffer.maxSize) - buffer.chunkOffset;
    // Can't overflow: stride and height are each below 2^31, so the product stays below 2^62. A
    // packed 1920 × 1080 picture needs 8,294,400 bytes.
    if (stride * std::uint64_t(height - 1) + row > available)
        return problem("the shared picture is larger than its buffer");
    SharedFrame frame;
    frame.data = buffer.data + buffer.chunkOffset;
    frame.size = std::size_t(available);
    frame.format = format;
    frame.width = width;
    frame.height = height;
    frame.stride = std::ptrdiff_t(stride);
    // The same choice copySharedFrame makes, so the reported source size and the fitted size
    // belong to the part that is really copied. An abandoned copy keeps this source size beside
    // its null image.
    const FrameRegion region = copiedRegion(frame, buffer.crop);
    read.sourceWidth = region.width;
    read.sourceHeight = region.height;
    const CaptureSize size = fittedCaptureSize(region.width, region.height, maxLongSide);
    read.image = copySharedFrame(frame, buffer.crop, size, abandon);
    return read;
}

std::optional<SharedPointer> readSharedPointer(const std::uint8_t* meta, std::uint32_t size)
{
    spa_meta_cursor cursor {};
    if (!meta || size < sizeof cursor)
        return std::nullopt;
    // Copied out rather than read in place, since the bytes at `meta` need not be aligned for the
    // record.
    std::memcpy(&cursor, meta, sizeof cursor);
    if (!spa_meta_cursor_is_valid(&cursor))
        return std::nullopt;
    SharedPointer pointer;
    pointer.x = cursor.position.x;
    pointer.y = cursor.position.y;
    pointer.hotspotX = cursor.hotspot.x;
    pointer.hotspotY = cursor.hotspot.y;
    const std::uint64_t bitmapAt = cursor.bitmap_offset;
    // An offset of 0, meaning no bitmap, falls under the first test. The sum is made in 64 bits,
    // so a huge offset can't wrap round and pass.
    if (bitmapAt < sizeof cursor || bitmapAt + sizeof(spa_meta_bitmap) > size)
        return pointer; // the same picture as before
    spa_meta_bitmap bitmap {};
    std::memcpy(&bitmap, meta + bitmapAt, sizeof bitmap);
    if (bitmap.format == 0)
        return pointer;
    // A bitmap has been announced from here on, so whatever fails below hides the pointer instead
    // of leaving the old picture up.
    pointer.bitmap = SharedPointer::Bitmap::hidden;
    const std::uint64_t pixelsAt = bitmapAt + bitmap.offset;
    const std::optional<SharedPixelFormat> layout = sharedPixelFormat(bitmap.format);
    if (bitmap.offset < sizeof bitmap || pixelsAt >= size || !layout)
        return pointer;
    SharedFrame picture;
    picture.data = meta + pixelsAt;
    picture.size = std::size_t(size - pixelsAt);
    picture.format = *layout;
    // Limited while still unsigned, so a size above the int range can't turn negative. A larger
    // bitmap is cut to its top left 256 × 256 pixels; the stride stays that of the full bitmap, so
    // the rows still line up.
    picture.width = int(std::min<std::uint32_t>(bitmap.size.width, largestSharedPointer));
    picture.height = int(std::min<std::uint32_t>(bitmap.size.height, largestSharedPointer));
    picture.stride = bitmap.stride;
    // Also checks stride and size against the bytes left: an empty, short or overlong bitmap gives
    // a null image, and the pointer stays hidden.
    pointer.picture = copySharedFrame(picture, std::nullopt);
    if (!pointer.picture.isNull())
        pointer.bitmap = SharedPointer::Bitmap::picture;
    return pointer;
}

} // namespace olvo
