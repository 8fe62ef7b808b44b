#pragma once

#include "document/Animated.h"

#include <QString>

namespace olvo {

// A built-in colour look with its animated intensity (0 nothing … 1 full).
// An id that names no preset looks like no filter.
struct Filter {
    QString presetID;
    AnimatedNumber intensity{1.0};

    nlohmann::json encodeJSON() const;
    static Filter decodeJSON(const nlohmann::json& json); // strict

    friend bool operator==(const Filter&, const Filter&) = default;
};

} // namespace olvo
