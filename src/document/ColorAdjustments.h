#pragma once

#include "document/Animated.h"

namespace olvo {

// Seven colour corrections of a clip's picture, each neutral at 0.
struct ColorAdjustments {
    AnimatedNumber brightness{0.0};
    AnimatedNumber contrast{0.0};
    AnimatedNumber saturation{0.0};
    AnimatedNumber temperature{0.0};
    AnimatedNumber vignette{0.0};
    AnimatedNumber fade{0.0};
    AnimatedNumber sharpness{0.0};

    nlohmann::json encodeJSON() const;
    // Lenient per member; fails only when the value is not an object.
    static ColorAdjustments decodeJSON(const nlohmann::json& json);

    friend bool operator==(const ColorAdjustments&, const ColorAdjustments&) = default;
};

} // namespace olvo
