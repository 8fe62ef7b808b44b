#pragma once

#include "platform/capture/SharedFrame.h"
#include "platform/gpu/BgraImage.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>

namespace olvo {

// One buffer of a shared screen as the screen-sharing service laid it out,
// in plain values copied out of the PipeWire buffer, for the pure readers
// below: every offset and size in it comes from the other process and is
// checked, in 64 bits, against what holds it before anything is read.
struct SharedScreenBuffer {
    // The picture's memory: `maxSize` mapped bytes from `data` (null when
    // the buffer is not in shared memory or not mapped).
    const std::uint8_t* data = nullptr;
    std::uint32_t maxSize = 0;
    // The chunk: where the picture starts in that memory, how many bytes
    // of it are valid, the distance between rows (0: 4 × width).
    std::uint32_t chunkOffset = 0;
    std::uint32_t chunkSize = 0;
    std::int32_t chunkStride = 0;
    bool corrupted = false;
    // The crop metadata, when it is there and not empty.
    std::optional<FrameRegion> crop;
    // The pointer metadata: a cursor record with, at its bitmap offset, a
    // bitmap record and, at that one's offset, the pixels; `pointerSize`
    // bytes in all (null: none).
    const std::uint8_t* pointer = nullptr;
    std::uint32_t pointerSize = 0;
};

// The picture of a buffer, or why there is none.
struct SharedScreenPicture {
    // Scaled while copied so that its long side is at most the
    // maxLongSide asked for; null when it can't be read.
    BgraImage image;
    // The size of the picture in the buffer (the crop's, when there is one).
    int sourceWidth = 0;
    int sourceHeight = 0;
    // Why the buffer can't be read (a stride shorter than a row, a chunk
    // past the end, an empty chunk, a buffer smaller than the picture);
    // empty when it was read or the copy was abandoned.
    QString problem;
};

// Reads the picture of a buffer of the negotiated `format`, `width` ×
// `height`. `abandon` turning true ends a copy early (a null image, no
// problem).
SharedScreenPicture readSharedScreenPicture(const SharedScreenBuffer& buffer, SharedPixelFormat format, int width,
    int height, int maxLongSide, const std::atomic<bool>* abandon = nullptr);

// The pointer's metadata of a buffer.
struct SharedPointer {
    int x = 0; // the hotspot's position in the picture
    int y = 0;
    int hotspotX = 0;
    int hotspotY = 0;
    enum class Bitmap {
        unchanged, // no bitmap in this buffer: the last one stays
        hidden,    // the pointer is not shown (or its bitmap can't be read)
        picture,   // `picture` is the new one
    };
    Bitmap bitmap = Bitmap::unchanged;
    BgraImage picture; // straight alpha, at most largestPointer on each side
};

inline constexpr int largestSharedPointer = 256;

// The pointer metadata at `meta` (`size` bytes); none when there is none
// or it says the pointer is not over the shared screen.
std::optional<SharedPointer> readSharedPointer(const std::uint8_t* meta, std::uint32_t size);

// The pixel layout of a PipeWire video format (SPA_VIDEO_FORMAT_*), when it
// is one of the four shared layouts.
std::optional<SharedPixelFormat> sharedPixelFormat(std::uint32_t videoFormat);

} // namespace olvo
