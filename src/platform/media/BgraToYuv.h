#pragma once

// The encoder's conversion of BGRA pictures to 4:2:0 YUV (internal to
// platform/media).

#include "platform/media/VideoFrame.h"

#include <cstdint>

namespace olvo::media_detail {

// The three planes of an 8-bit 4:2:0 picture: Y of the picture's size, U
// and V of half its width and height.
struct Yuv420Planes {
    uint8_t* y = nullptr;
    int yStride = 0;
    uint8_t* u = nullptr;
    int uStride = 0;
    uint8_t* v = nullptr;
    int vStride = 0;
};

// Converts full-range BGRA (alpha ignored) to BT.709 YUV in video range
// (Y 16 to 235, U and V 16 to 240): each Y from its pixel, each U and V
// from the mean of its 2 × 2 pixels (chroma sited at their centre). The
// frame's width and height must be even. One pass over the picture, a
// fraction of what a general scaler spends on the same conversion.
void convertBgraToYuv420(const VideoFrame& frame, const Yuv420Planes& planes);
// Conversions made by the process so far.
int64_t yuvConversionsMade();

} // namespace olvo::media_detail
