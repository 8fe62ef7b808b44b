#pragma once

#include "platform/gpu/BgraImage.h"

#include <cstdint>
#include <vector>

namespace olvo {

// A person mask: one byte a pixel, rows top to bottom without padding, 255
// where a person is and 0 for background. It covers the same picture as the
// frame it was made from, at the model's own size.
struct PersonMask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool isNull() const { return width == 0 || height == 0; }
    std::uint8_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
    ConstImageView view() const { return {pixels.data(), width, height, width}; }
};

} // namespace olvo
