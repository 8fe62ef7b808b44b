#include "platform/media/BgraToYuv.h"

#include <atomic>

namespace olvo::media_detail {

namespace {

// BT.709 (Kr 0.2126, Kb 0.0722) scaled to video range (219 steps of Y, 224
// of U and V over 255 of each colour), in 15-bit fixed point.
constexpr int shift = 15;
constexpr int yR = 5983, yG = 20127, yB = 2032;
constexpr int uR = -3298, uG = -11094, uB = 14392;
constexpr int vR = 14392, vG = -13073, vB = -1319;

// The loops below are plain enough for the compiler to vectorise (this
// file is built with -O3); the AVX2 clone does eight pixels at a time where
// the processor has it.
[[gnu::target_clones("avx2", "default")]] void lumaRow(const uint32_t* in, uint8_t* y, int width)
{
    for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        const int b = int(p & 0xFF);
        const int g = int((p >> 8) & 0xFF);
        const int r = int((p >> 16) & 0xFF);
        y[x] = uint8_t((yR * r + yG * g + yB * b + (16 << shift) + (1 << (shift - 1))) >> shift);
    }
}

// U and V of one pair of rows, from the sums of each 2 × 2 block (the extra
// two bits of the sum of four are shifted out with the rest).
[[gnu::target_clones("avx2", "default")]] void chromaRows(const uint32_t* top, const uint32_t* bottom, uint8_t* u,
    uint8_t* v, int chromaWidth)
{
    constexpr int sumShift = shift + 2;
    for (int x = 0; x < chromaWidth; ++x) {
        const uint32_t p0 = top[2 * x];
        const uint32_t p1 = top[2 * x + 1];
        const uint32_t p2 = bottom[2 * x];
        const uint32_t p3 = bottom[2 * x + 1];
        const int b = int((p0 & 0xFF) + (p1 & 0xFF) + (p2 & 0xFF) + (p3 & 0xFF));
        const int g = int(((p0 >> 8) & 0xFF) + ((p1 >> 8) & 0xFF) + ((p2 >> 8) & 0xFF) + ((p3 >> 8) & 0xFF));
        const int r = int(((p0 >> 16) & 0xFF) + ((p1 >> 16) & 0xFF) + ((p2 >> 16) & 0xFF) + ((p3 >> 16) & 0xFF));
        u[x] = uint8_t((uR * r + uG * g + uB * b + (128 << sumShift) + (1 << (sumShift - 1))) >> sumShift);
        v[x] = uint8_t((vR * r + vG * g + vB * b + (128 << sumShift) + (1 << (sumShift - 1))) >> sumShift);
    }
}

const uint32_t* pixelRow(const VideoFrame& frame, int y)
{
    return reinterpret_cast<const uint32_t*>(frame.scanLine(y)); // rows are 64-byte aligned
}

std::atomic<int64_t> g_yuvConversions {0};

} // namespace

int64_t yuvConversionsMade()
{
    return g_yuvConversions.load(std::memory_order_relaxed);
}

void convertBgraToYuv420(const VideoFrame& frame, const Yuv420Planes& planes)
{
    g_yuvConversions.fetch_add(1, std::memory_order_relaxed);
    const int width = frame.width();
    const int height = frame.height();
    for (int y = 0; y < height; y += 2) {
        const uint32_t* top = pixelRow(frame, y);
        const uint32_t* bottom = pixelRow(frame, y + 1);
        lumaRow(top, planes.y + std::ptrdiff_t(y) * planes.yStride, width);
        lumaRow(bottom, planes.y + std::ptrdiff_t(y + 1) * planes.yStride, width);
        const std::ptrdiff_t chromaRow = y / 2;
        chromaRows(top, bottom, planes.u + chromaRow * planes.uStride, planes.v + chromaRow * planes.vStride, width / 2);
    }
}

} // namespace olvo::media_detail
