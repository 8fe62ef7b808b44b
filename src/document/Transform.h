#pragma once

#include "document/Animated.h"

namespace olvo {

// Placement of a visual item on the render frame. `position` is the item's
// centre relative to the frame's centre, as fractions of the frame's width
// and height, y up (the frame spans −0.5…0.5 on both axes); `rotation` is in
// radians.
struct Transform {
    AnimatedPoint position{Point{0, 0}};
    AnimatedNumber scale{1.0};
    AnimatedNumber rotation{0.0};
    AnimatedNumber opacity{1.0};

    nlohmann::json encodeJSON() const;
    static Transform decodeJSON(const nlohmann::json& json); // strict

    friend bool operator==(const Transform&, const Transform&) = default;
};

} // namespace olvo
