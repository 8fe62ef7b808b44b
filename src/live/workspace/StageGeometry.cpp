/*
 * Fits the previews into the stage by letting the tighter of width and height decide.
 */
#include "live/workspace/StageGeometry.h"

#include <algorithm>

namespace olvo::stage {

double aspect(LiveFormat format)
{
    return format == LiveFormat::horizontal ? 16.0 / 9.0 : 9.0 / 16.0;
}

QSizeF singlePreviewSize(double width, double height, LiveFormat format)
{
    const double a = aspect(format);
    const double w0 = std::max(1.0, width - 28);
    const double h0 = std::max(1.0, height - 20);
    if (w0 / h0 >= a)
        return {a * h0, h0};
    return {w0, w0 / a};
}

double dualPreviewHeight(double width, double height)
{
    // At 1050 × 500 the width allows 1000 / 2.34 ≈ 427 and the height 458, so 427 wins.
    return std::min(std::max(1.0, width - 50) / (16.0 / 9.0 + 9.0 / 16.0), std::max(1.0, height - 42));
}

} // namespace olvo::stage
