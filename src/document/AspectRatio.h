#pragma once

#include "document/Enumeration.h"
#include "document/Geometry.h"

namespace olvo {

enum class AspectRatio { portrait9x16, square1x1, landscape16x9, portrait4x5, classic3x4 };

template <>
struct EnumCases<AspectRatio> {
    static constexpr std::array<std::pair<AspectRatio, std::string_view>, 5> cases{{
        {AspectRatio::portrait9x16, "9:16"},
        {AspectRatio::square1x1, "1:1"},
        {AspectRatio::landscape16x9, "16:9"},
        {AspectRatio::portrait4x5, "4:5"},
        {AspectRatio::classic3x4, "3:4"},
    }};
};

// The render size for a long side: only 16:9 puts the long side on the
// width. The factors are applied as written, without rounding.
Size renderSize(AspectRatio ratio, double longSide);

} // namespace olvo
