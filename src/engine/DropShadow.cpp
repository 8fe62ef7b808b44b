/*
 * Draws a blurred black copy of a picture's alpha, moved down by the drop, and then the picture
 * itself over it. The alpha goes into a plane of floats, which three pairs of row and column box
 * blurs soften in place of a true Gaussian. The result keeps the picture's size, so any shadow
 * reaching past the edges is cut off, and room for it must already be in the picture.
 */
#include "engine/DropShadow.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace olvo {

namespace {

// Widths of three box blurs in a row that together come close to a Gaussian
// of standard deviation `sigma`.
std::array<int, 3> boxWidths(double sigma)
{
    constexpr int passes = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = int(std::floor(ideal));
    // Widths must be odd so that each box is centred on its pixel. For sigma 2 the ideal is 4.12,
    // so lower is 3 and upper 5; m rounds from 1.5 to 2, giving the widths 3, 3 and 5.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = std::round((12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) /
                                (-4 * lower - 4));
    std::array<int, 3> widths{};
    for (int i = 0; i < passes; ++i)
        widths[std::size_t(i)] = std::max(1, i < m ? lower : upper);
    return widths;
}

// One box blur of odd `width` along rows (step 1) or columns (step = row
// length) of a plane; outside the plane counts as transparent.
void boxPass(const std::vector<float>& in, std::vector<float>& out, int count, int length, int step, int lineStep,
             int width)
{
    const int radius = width / 2;
    const float scale = 1.0F / float(width);
    for (int line = 0; line < count; ++line) {
        const float* source = in.data() + std::ptrdiff_t(line) * lineStep;
        float* target = out.data() + std::ptrdiff_t(line) * lineStep;
        float sum = 0;
        // A running sum makes the cost independent of the width. It starts with the pixels before
        // the first entering one; each step then adds one and drops one. The divisor stays the
        // full width at the ends, so with width 3 the first result is (p0 + p1) / 3. Input and
        // output must be different planes, as pixels are read again when they leave.
        for (int i = 0; i < std::min(radius, length); ++i)
            sum += source[std::ptrdiff_t(i) * step];
        for (int i = 0; i < length; ++i) {
            const int entering = i + radius;
            const int leaving = i - radius - 1;
            if (entering < length)
                sum += source[std::ptrdiff_t(entering) * step];
            if (leaving >= 0)
                sum -= source[std::ptrdiff_t(leaving) * step];
            target[std::ptrdiff_t(i) * step] = sum * scale;
        }
    }
}

} // namespace

QImage withDropShadow(const QImage& picture, const DropShadow& shadow)
{
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = source.width();
    const int height = source.height();
    if (width == 0 || height == 0)
        return source;

    std::vector<float> plane(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x)
            plane[std::size_t(y) * std::size_t(width) + std::size_t(x)] = float(qAlpha(row[x])) / 255.0F;
    }
    const double sigma = std::max(0.0, shadow.blur) / 2;
    // Up to 0.3 all three widths would come out as 1 and change nothing, so the passes are
    // skipped.
    if (sigma > 0.3) {
        std::vector<float> scratch(plane.size());
        for (int boxWidth : boxWidths(sigma)) {
            // Rows go into the scratch plane and columns come back, so the plane holds the result
            // after each pair.
            boxPass(plane, scratch, height, width, 1, width, boxWidth);
            boxPass(scratch, plane, width, height, width, 1, boxWidth);
        }
    }

    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    const int drop = int(std::lround(shadow.drop));
    const double opacity = std::clamp(shadow.opacity, 0.0, 1.0);
    for (int y = 0; y < height; ++y) {
        // With a drop of 3, row 5 takes its shadow from row 2, and rows 0 to 2 stay transparent.
        const int from = y - drop;
        if (from < 0 || from >= height)
            continue;
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float coverage = plane[std::size_t(from) * std::size_t(width) + std::size_t(x)];
            const int alpha = std::clamp(int(std::lround(coverage * opacity * 255)), 0, 255);
            row[x] = qRgba(0, 0, 0, alpha); // black: premultiplied and straight alike
        }
    }
    QPainter painter(&result);
    painter.drawImage(0, 0, source);
    painter.end();
    return result;
}

} // namespace olvo
