#pragma once

#include <nlohmann/json_fwd.hpp>

namespace olvo {

// A span of the timeline in seconds. An item covers t when
// start <= t < start + duration.
struct TimeRange {
    double start = 0;
    double duration = 0;

    double end() const { return start + duration; }
    bool contains(double t) const { return start <= t && t < start + duration; }

    nlohmann::json encodeJSON() const;
    // Fails only when the value is not an object; members default to 0.
    static TimeRange decodeJSON(const nlohmann::json& json);

    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

} // namespace olvo
