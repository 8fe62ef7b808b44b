#pragma once

#include "document/Enumeration.h"
#include "document/TextOverlay.h"

namespace olvo {

// The three looks new captions can take, in the order of the panel's chips.
enum class CaptionStyle { bold, boxed, subtle };

template <>
struct EnumCases<CaptionStyle> {
    static constexpr std::array<std::pair<CaptionStyle, std::string_view>, 3> cases{{
        {CaptionStyle::bold, "Bold"},
        {CaptionStyle::boxed, "Boxed"},
        {CaptionStyle::subtle, "Subtle"},
    }};
};

// Gives a text the style's font, size and box, white letters, and a plain
// position centred 0.3 below the middle of the frame (keyframes of the
// position dropped). Nothing else of the text changes.
void applyCaptionStyle(CaptionStyle style, TextOverlay& text);

} // namespace olvo
