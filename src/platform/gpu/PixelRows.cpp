#include "platform/gpu/PixelRows.h"

#include <cstring>

namespace olvo {

namespace {

// Built with -O3 for the compiler to vectorise; the AVX2 clone does eight
// pixels at a time where the processor has it.
[[gnu::target_clones("avx2", "default")]] void opaqueRgbaRow(const std::uint8_t* from, std::uint8_t* to, int width)
{
    for (int x = 0; x < width; ++x) {
        std::uint32_t bgra;
        std::memcpy(&bgra, from + 4 * x, 4);
        const std::uint32_t rgba = 0xFF000000U | (bgra & 0x0000FF00U) | ((bgra >> 16) & 0xFFU) | ((bgra & 0xFFU) << 16);
        std::memcpy(to + 4 * x, &rgba, 4);
    }
}

// Red and blue change places; green and alpha stay.
[[gnu::target_clones("avx2", "default")]] void swapRedBlueRow(const std::uint8_t* from, std::uint8_t* to, int width)
{
    for (int x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, from + 4 * x, 4);
        pixel = (pixel & 0xFF00FF00U) | ((pixel >> 16) & 0xFFU) | ((pixel & 0xFFU) << 16);
        std::memcpy(to + 4 * x, &pixel, 4);
    }
}

} // namespace

void copyBgraToOpaqueRgbaBottomUp(ConstImageView bgra, ImageView rgbaBottomUp)
{
    for (int y = 0; y < bgra.height; ++y)
        opaqueRgbaRow(bgra.data + y * bgra.stride, rgbaBottomUp.data + (bgra.height - 1 - y) * rgbaBottomUp.stride,
                      bgra.width);
}

void copyRgbaBottomUpToBgra(ConstImageView rgbaBottomUp, ImageView bgra)
{
    for (int y = 0; y < bgra.height; ++y)
        swapRedBlueRow(rgbaBottomUp.data + (bgra.height - 1 - y) * rgbaBottomUp.stride, bgra.data + y * bgra.stride,
                       bgra.width);
}

} // namespace olvo
