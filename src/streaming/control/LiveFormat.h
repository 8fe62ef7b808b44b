#pragma once

#include "document/Enumeration.h"

#include <array>
#include <string_view>
#include <utility>

namespace olvo {

// The two live outputs: the 16:9 output of the main mixer and the 9:16 one,
// which has a mixer of its own while the dual format is on. Also the format
// a destination receives and the index of a scene source's two boxes.
enum class LiveFormat { horizontal, vertical };

template <>
struct EnumCases<LiveFormat> {
    static constexpr std::array<std::pair<LiveFormat, std::string_view>, 2> cases{{
        {LiveFormat::horizontal, "horizontal"},
        {LiveFormat::vertical, "vertical"},
    }};
};

} // namespace olvo
