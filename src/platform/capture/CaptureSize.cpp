/*
 * Computes the size a capture is delivered at, and shrinks BGRA images by wrapping them as a
 * SharedFrame for copySharedFrame.
 */
#include "platform/capture/CaptureSize.h"

#include "platform/capture/SharedFrame.h"

#include <algorithm>
#include <cmath>

namespace olvo {

CaptureSize fittedCaptureSize(double width, double height, int maxLongSide)
{
    const double longSide = std::max(width, height);
    // Capped at 1, so small captures are not enlarged. 5120 × 2880 with a limit of 2560 gives 0.5,
    // hence 2560 × 1440.
    const double fit = longSide > 1 ? std::min(1.0, maxLongSide / longSide) : 1.0;
    const auto side = [&](double length) {
        const double scaled = std::trunc(length * fit);
        return scaled < 2 ? 2 : int(std::min(scaled, 1e6));
    };
    return {side(width), side(height)};
}

BgraImage scaledDown(const BgraImage& source, int width, int height)
{
    SharedFrame frame;
    frame.data = source.bits();
    frame.size = source.sizeInBytes();
    frame.format = SharedPixelFormat::bgra;
    frame.width = source.width();
    frame.height = source.height();
    frame.stride = source.stride();
    return copySharedFrame(frame, std::nullopt, {width, height});
}

} // namespace olvo
