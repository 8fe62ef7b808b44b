#pragma once

#include "platform/gpu/BgraImage.h"
#include "platform/gpu/GlName.h"

#include <cstddef>

namespace olvo {

class GlRenderTarget;

// Reads a render target back into BGRA memory through a pixel-buffer object.
// glReadPixels hands RGBA rows bottom-up; the copy out of the buffer turns
// them top-down, so the image's row 0 is the frame's top row, and swaps red
// and blue. One object serves targets of any size; its buffer grows as
// needed.
class PixelReadback {
public:
    PixelReadback();

    // Writes the target's pixels into `destination`, which must be exactly
    // the target's size with a stride of at least one row. Throws GpuError
    // (invalidImage) for a destination of another size, or when the driver
    // fails.
    void read(const GlRenderTarget& source, ImageView destination);

    // The target's pixels as a new image.
    BgraImage read(const GlRenderTarget& source);

private:
    GlName m_buffer;
    std::size_t m_capacity = 0;
};

} // namespace olvo
