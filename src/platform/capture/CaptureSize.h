#pragma once

#include "platform/gpu/BgraImage.h"

namespace olvo {

// The size a capture of `width` × `height` is delivered at: its long side at
// most `maxLongSide` (the aspect kept, each side truncated to whole pixels
// and at least 2).
struct CaptureSize {
    int width = 0;
    int height = 0;
};
CaptureSize fittedCaptureSize(double width, double height, int maxLongSide);

// `source` scaled down to `width` × `height` (each at most the source's
// size) by averaging the source pixels each target pixel covers.
BgraImage scaledDown(const BgraImage& source, int width, int height);

} // namespace olvo
