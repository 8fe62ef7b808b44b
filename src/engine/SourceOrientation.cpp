#include "engine/SourceOrientation.h"

#include <cmath>
#include <numbers>

namespace olvo {

SourceOrientation SourceOrientation::fromTransform(double a, double b, double c, double d)
{
    const double angle = std::atan2(b, a);
    // std::round rounds halves away from zero.
    const double turns = std::round(angle / (std::numbers::pi / 2));
    SourceOrientation orientation;
    if (!std::isfinite(turns))
        return orientation; // a transform with NaN or infinite parts shows as stored
    // Keep the two lowest bits in two's complement: −1 → 3, −2 → 2.
    orientation.quarterTurns = int32_t(static_cast<uint32_t>(static_cast<int32_t>(turns)) & 3u);
    orientation.mirrored = b * c > a * d;
    return orientation;
}

} // namespace olvo
