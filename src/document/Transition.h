#pragma once

#include "document/EffectEnums.h"

#include <nlohmann/json_fwd.hpp>

namespace olvo {

// The transition into a clip from the main-track clip before it.
struct Transition {
    TransitionKind kind = TransitionKind::none;
    double duration = 0.4; // seconds

    nlohmann::json encodeJSON() const;
    static Transition decodeJSON(const nlohmann::json& json); // strict

    friend bool operator==(const Transition&, const Transition&) = default;
};

} // namespace olvo
