#pragma once

// The shape of a video stream's pixels (internal to platform/media). Cameras
// and some re-encodes store pictures whose pixels are not square: a 720 × 1280
// picture of 4:3 pixels shows 960 × 1280. The probe states that size as the
// track's natural size and the readers decode to it, so that every size
// taken from a video is the one it shows at.

#include "platform/media/FfmpegHandles.h"

#include <QSize>

namespace olvo::media_detail {

// The width of one of the stream's pixels to its height: the container's
// ratio when it states one, else the pictures' own; 1:1 when neither says,
// or when the ratio is beyond 1:8 … 8:1, which no real picture has.
AVRational sampleAspectRatio(AVFormatContext* format, AVStream* stream);

// The size a picture of width × height stored pixels shows at: its width
// times the sample aspect ratio (rounded, at least 1), its stored height.
// The stored size itself for an empty size or an unusable ratio.
QSize displaySize(int width, int height, AVRational sampleAspect);

} // namespace olvo::media_detail
