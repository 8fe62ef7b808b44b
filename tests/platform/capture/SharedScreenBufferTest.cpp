// The readers of a shared screen's buffer layout, on layouts a real
// PipeWire producer can't send (offsets that wrap around in 32 bits) and on
// those it can: each chunk that can't be read is a problem in words, a
// pointer bitmap out of its metadata is never read, a large picture is
// scaled while copied exactly as a copy scaled afterwards.
#include "platform/capture/SharedScreenBuffer.h"

#include "platform/capture/CaptureSize.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace olvo {
namespace {

// A row takes 32 bytes and the whole picture 128, the numbers behind the cases of the first test.
constexpr int width = 8;
constexpr int height = 4;
constexpr std::uint32_t rowBytes = width * 4;

// Because 7 is odd, the values repeat only after 256 bytes. Pixels read from a slightly wrong
// offset, or from row padding, therefore differ from the expected ones.
std::vector<std::uint8_t> pattern(std::size_t size)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 7 + 3);
    return bytes;
}

TEST(SharedScreenBuffer, ChunksThatCannotBeReadAreProblemsInWords)
{
    const std::vector<std::uint8_t> memory = pattern(rowBytes * height);
    struct Case {
        const char* name;
        std::uint32_t offset;
        std::uint32_t size;
        std::int32_t stride;
        bool mapped;
        const char* said;
    };
    // The buffer is exactly 128 bytes. An offset of 128 leaves nothing to read, and an offset of
    // 32 leaves 96 bytes for a picture that needs 128. With a stride of 0x7fffffff the fourth row
    // would start at 6442450941, which no longer fits in 32 bits, so the extent has to be computed
    // in a wider type.
    const Case cases[] = {
        {"a stride shorter than a row", 0, rowBytes * height, rowBytes - 4, true, "rows are shorter"},
        {"a chunk at the end", rowBytes * height, rowBytes * height, rowBytes, true, "past the end"},
        {"a chunk far past the end", 0xffffff00u, rowBytes * height, rowBytes, true, "past the end"},
        {"an empty chunk", 0, 0, rowBytes, true, "empty"},
        {"a picture past the end", rowBytes, rowBytes * height, rowBytes, true, "larger than its buffer"},
        {"a stride that runs past the end", 0, rowBytes * height, 0x7fffffff, true, "larger than its buffer"},
        {"no shared memory", 0, rowBytes * height, rowBytes, false, "not in shared memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedScreenBuffer buffer;
        buffer.data = c.mapped ? memory.data() : nullptr;
        buffer.maxSize = std::uint32_t(memory.size());
        buffer.chunkOffset = c.offset;
        buffer.chunkSize = c.size;
        buffer.chunkStride = c.stride;
        // The limit of 2560 is far above the 8 pixels of width, so scaling plays no part in these
        // cases.
        const SharedScreenPicture read = readSharedScreenPicture(buffer, SharedPixelFormat::bgrx, width, height, 2560);
        EXPECT_TRUE(read.image.isNull());
        EXPECT_TRUE(read.problem.contains(QLatin1String(c.said))) << read.problem.toStdString();
    }
}

TEST(SharedScreenBuffer, LargePicturesAreScaledWhileCopiedAsACopyScaledAfterwards)
{
    const int wide = 301;
    const int high = 7;
    // The 12 bytes of padding per row carry the pattern too, so a copy that took the rows as
    // tightly packed would give other pixels.
    const std::int32_t stride = wide * 4 + 12;
    const std::vector<std::uint8_t> memory = pattern(std::size_t(stride) * high);
    // One layout already in BGRA order whose fourth byte is ignored, and one that needs red and
    // blue swapped and keeps its alpha.
    for (const SharedPixelFormat format : {SharedPixelFormat::bgrx, SharedPixelFormat::rgba}) {
        SCOPED_TRACE(int(format));
        // The crop leaves out columns and rows on all four sides: it covers columns 5 to 294 of
        // 301 and rows 1 to 5 of 7.
        for (const std::optional<FrameRegion> crop : {std::optional<FrameRegion>(), std::optional(FrameRegion {5, 1, 290, 5})}) {
            SharedScreenBuffer buffer;
            buffer.data = memory.data();
            buffer.maxSize = std::uint32_t(memory.size());
            buffer.chunkSize = buffer.maxSize;
            buffer.chunkStride = stride;
            buffer.crop = crop;
            const SharedScreenPicture read = readSharedScreenPicture(buffer, format, wide, high, 100);
            ASSERT_TRUE(read.problem.isEmpty());
            // The expected picture takes the two-step way: a full copy, then `scaledDown`. The
            // source size reported by the read is that of the crop, 290 × 5, not that of the
            // buffer.
            const BgraImage whole = copySharedFrame({memory.data(), memory.size(), format, wide, high, stride}, crop);
            const CaptureSize size = fittedCaptureSize(whole.width(), whole.height(), 100);
            EXPECT_EQ(read.sourceWidth, whole.width());
            EXPECT_EQ(read.sourceHeight, whole.height());
            ASSERT_EQ(read.image.width(), size.width);
            EXPECT_TRUE(read.image == scaledDown(whole, size.width, size.height));
        }
    }
    // A stop abandons the copy.
    const std::atomic<bool> abandon = true;
    SharedScreenBuffer buffer;
    buffer.data = memory.data();
    buffer.maxSize = std::uint32_t(memory.size());
    buffer.chunkSize = buffer.maxSize;
    buffer.chunkStride = stride;
    // The flag is already set when the call starts. A null image with an empty problem is how a
    // caller tells a stop from a buffer that can't be read.
    const SharedScreenPicture read = readSharedScreenPicture(buffer, SharedPixelFormat::bgrx, wide, high, 100, &abandon);
    EXPECT_TRUE(read.image.isNull());
    EXPECT_TRUE(read.problem.isEmpty());
}

// Pointer metadata: a cursor record, a bitmap record at `bitmapOffset`
// from it, and the bitmap's pixels at `pixelOffset` from that, all in
// exactly `size` bytes.
std::vector<std::uint8_t> pointerMeta(std::uint32_t bitmapOffset, std::uint32_t pixelOffset, std::uint32_t size)
{
    // Bytes that neither record overwrites, the pixels among them, stay 0xff.
    std::vector<std::uint8_t> meta(size, 0xff);
    spa_meta_cursor cursor {};
    // An id of 0 would mean that the metadata holds no new cursor data.
    cursor.id = 1;
    cursor.position = {10, 12};
    cursor.hotspot = {1, 2};
    cursor.bitmap_offset = bitmapOffset;
    std::memcpy(meta.data(), &cursor, sizeof cursor);
    spa_meta_bitmap bitmap {};
    bitmap.format = SPA_VIDEO_FORMAT_BGRA;
    bitmap.size = {4, 4};
    bitmap.stride = 16;
    bitmap.offset = pixelOffset;
    // The sum is taken in 64 bits because an offset of 0xfffffff0 would wrap to a small number in
    // 32 and pass the check, and the copy would then write outside the vector. In that case no
    // bitmap record is written at all.
    if (std::uint64_t(bitmapOffset) + sizeof bitmap <= size)
        std::memcpy(meta.data() + bitmapOffset, &bitmap, sizeof bitmap);
    return meta;
}

TEST(SharedScreenBuffer, PointerBitmapsAreReadOnlyInsideTheirMetadata)
{
    const std::uint32_t header = sizeof(spa_meta_cursor);
    const std::uint32_t bitmapRecord = sizeof(spa_meta_bitmap);
    // The 64 bytes are the pixels: 4 rows of 16 bytes, ending exactly at the end of the metadata.
    const std::uint32_t whole = header + bitmapRecord + 64;
    struct Case {
        const char* name;
        std::uint32_t bitmapOffset;
        std::uint32_t pixelOffset;
        std::uint32_t size;
        SharedPointer::Bitmap bitmap;
    };
    // Pixel offsets count from the bitmap record, so an offset of `whole` begins `header` bytes
    // past the end. A record that can be read but whose pixels can't gives `hidden`. A record that
    // itself lies outside gives `unchanged`, as it says nothing about the picture.
    const Case cases[] = {
        {"a bitmap", header, bitmapRecord, whole, SharedPointer::Bitmap::picture},
        // The two offsets add up to 8 in 32 bits: 4 GB past the bitmap in 64.
        {"offsets that wrap around", header, std::uint32_t(0x1'0000'0000ull - header + 8), whole,
            SharedPointer::Bitmap::hidden},
        {"pixels past the end", header, whole, whole, SharedPointer::Bitmap::hidden},
        {"pixels cut short", header, bitmapRecord, whole - 1, SharedPointer::Bitmap::hidden},
        {"a bitmap record past the end", 0xfffffff0u, bitmapRecord, whole, SharedPointer::Bitmap::unchanged},
        {"pixels over the bitmap record", header, 4, whole, SharedPointer::Bitmap::hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> meta = pointerMeta(c.bitmapOffset, c.pixelOffset, c.size);
        const std::optional<SharedPointer> read = readSharedPointer(meta.data(), std::uint32_t(meta.size()));
        ASSERT_TRUE(read.has_value());
        // Position and hotspot come from the cursor record alone, so they are expected even where
        // the bitmap is refused.
        EXPECT_EQ(read->x, 10);
        EXPECT_EQ(read->hotspotY, 2);
        EXPECT_EQ(read->bitmap, c.bitmap);
        EXPECT_EQ(read->picture.isNull(), c.bitmap != SharedPointer::Bitmap::picture);
    }
    const std::vector<std::uint8_t> meta = pointerMeta(header, bitmapRecord, whole);
    // One byte less than a cursor record gives no pointer at all, not a pointer without a picture.
    EXPECT_FALSE(readSharedPointer(meta.data(), header - 1).has_value());
}

} // namespace
} // namespace olvo
