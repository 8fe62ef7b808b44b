#pragma once

#include "document/Animated.h"
#include "document/EffectEnums.h"

namespace olvo {

// A shape that limits which part of a clip's picture is drawn. Centre and
// size are fractions of the picture's width and height.
struct Mask {
    MaskShape shape = MaskShape::none;
    AnimatedPoint center{Point{0.5, 0.5}};
    AnimatedSize size{Size{0.5, 0.5}};
    AnimatedNumber rotation{0.0};
    AnimatedNumber feather{0.05};
    bool inverted = false;

    nlohmann::json encodeJSON() const;
    static Mask decodeJSON(const nlohmann::json& json); // strict

    friend bool operator==(const Mask&, const Mask&) = default;
};

} // namespace olvo
