#include "platform/capture/CaptureSize.h"

#include <algorithm>
#include <cmath>

namespace olvo {

CaptureSize fittedCaptureSize(double width, double height, int maxLongSide)
{
    const double longSide = std::max(width, height);
    const double fit = longSide > 1 ? std::min(1.0, maxLongSide / longSide) : 1.0;
    const auto side = [&](double length) {
        const double scaled = std::trunc(length * fit);
        return scaled < 2 ? 2 : int(std::min(scaled, 1e6));
    };
    return {side(width), side(height)};
}

BgraImage scaledDown(const BgraImage& source, int width, int height)
{
    BgraImage result(width, height);
    const double stepX = double(source.width()) / width;
    const double stepY = double(source.height()) / height;
    for (int y = 0; y < height; ++y) {
        const int y0 = int(y * stepY);
        const int y1 = std::max(y0 + 1, std::min(source.height(), int((y + 1) * stepY)));
        std::uint8_t* to = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int x0 = int(x * stepX);
            const int x1 = std::max(x0 + 1, std::min(source.width(), int((x + 1) * stepX)));
            unsigned sum[4] = {0, 0, 0, 0};
            for (int sy = y0; sy < y1; ++sy) {
                const std::uint8_t* from = source.scanLine(sy) + 4 * x0;
                for (int sx = x0; sx < x1; ++sx, from += 4) {
                    for (int c = 0; c < 4; ++c)
                        sum[c] += from[c];
                }
            }
            const unsigned count = unsigned((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 4; ++c)
                to[4 * x + c] = std::uint8_t((sum[c] + count / 2) / count);
        }
    }
    return result;
}

} // namespace olvo
