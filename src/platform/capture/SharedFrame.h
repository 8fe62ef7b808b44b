#pragma once

#include "platform/capture/CaptureSize.h"
#include "platform/gpu/BgraImage.h"

#include <atomic>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace olvo {

// The pixel layouts a desktop hands shared screen pictures over in (the
// four 32-bit ones every screen-sharing service offers): bytes in memory
// order, "x" a byte to be ignored.
enum class SharedPixelFormat { bgrx, rgbx, bgra, rgba };

// One shared picture as it lies in memory: `size` bytes from `data`, rows
// of `stride` bytes (at least 4 × width; padding allowed), top to bottom.
struct SharedFrame {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    SharedPixelFormat format = SharedPixelFormat::bgrx;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

// A rectangle of a shared picture, in its pixels.
struct FrameRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const FrameRegion&, const FrameRegion&) = default;
};

// The part of `frame` inside `crop` (the whole frame when there is none, or
// when the crop is empty or reaches outside the frame) as a BGRA image;
// formats without alpha come out opaque. A null image when the frame does
// not fit in its bytes (a stride shorter than a row, rows past the end).
BgraImage copySharedFrame(const SharedFrame& frame, std::optional<FrameRegion> crop);

// The same scaled to `size` (each side between 1 and the copied region's)
// while it is copied: each target pixel is the average of the pixels it
// covers. A null image as well when `abandon` turns true meanwhile.
BgraImage copySharedFrame(const SharedFrame& frame, std::optional<FrameRegion> crop, CaptureSize size,
    const std::atomic<bool>* abandon = nullptr);

// The rectangle of `frame` that copySharedFrame copies for `crop`.
FrameRegion copiedRegion(const SharedFrame& frame, std::optional<FrameRegion> crop);

// Draws `pointer` (straight, not premultiplied, alpha) over `frame` with
// its top left corner at (x, y); the parts outside the frame are left out.
void drawPointer(BgraImage& frame, const BgraImage& pointer, int x, int y);

} // namespace olvo
