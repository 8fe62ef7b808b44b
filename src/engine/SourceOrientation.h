#pragma once

#include "platform/media/MediaTrack.h"

#include <cstdint>

namespace olvo {

// How a source video track's pictures must be turned to show upright, as
// its preferred transform displays them: a number of quarter turns and a
// mirror. Decoded frames come without it applied; the compositor applies it.
struct SourceOrientation {
    int32_t quarterTurns = 0; // 0 to 3
    bool mirrored = false;

    // From the linear part (a, b, c, d) of a preferred transform; the
    // translation is not used. The rotation angle atan2(b, a) is rounded to
    // the nearest quarter turn (halves away from zero) and reduced to 0…3
    // (−1 becomes 3); a negative determinant means mirrored.
    static SourceOrientation fromTransform(double a, double b, double c, double d);
    static SourceOrientation fromTransform(const AffineTransform& transform)
    {
        return fromTransform(transform.a, transform.b, transform.c, transform.d);
    }

    friend bool operator==(const SourceOrientation&, const SourceOrientation&) = default;
};

} // namespace olvo
