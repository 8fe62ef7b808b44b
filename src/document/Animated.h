#pragma once

#include "document/Enumeration.h"
#include "document/Geometry.h"

#include <QList>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

namespace olvo {

// Shape of the keyframe segment that starts at a keyframe.
enum class Easing { linear, easeIn, easeOut, easeInOut, hold };

template <>
struct EnumCases<Easing> {
    static constexpr std::array<std::pair<Easing, std::string_view>, 5> cases{{
        {Easing::linear, "linear"},
        {Easing::easeIn, "easeIn"},
        {Easing::easeOut, "easeOut"},
        {Easing::easeInOut, "easeInOut"},
        {Easing::hold, "hold"},
    }};
};

// The easing curve e(u) for u in 0…1.
double easingCurve(Easing easing, double u);

// Two keyframe times closer than this are the same time when setting and
// removing keyframes.
inline constexpr double kKeyframeTimeTolerance = 0.001;

template <typename T>
struct Keyframe {
    QUuid id = QUuid::createUuid();
    double time = 0; // seconds from the owning item's start
    T value{};
    Easing easing = Easing::linear;

    friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

// A property that can change over time: a base value and keyframes. The
// stored order of the keyframes is not trusted: evaluation sorts a copy.
template <typename T>
struct Animated {
    T base{};
    QList<Keyframe<T>> keyframes;

    Animated() = default;
    Animated(T baseValue) // NOLINT(google-explicit-constructor): a static value
        : base(baseValue)
    {
    }

    bool isAnimated() const { return !keyframes.isEmpty(); }

    // The value at a time (seconds from the item's start).
    T value(double time) const;

    // Changes the value of the keyframe at `time` (within the tolerance) or
    // inserts a new linear keyframe and keeps the list sorted by time.
    void setKeyframe(const T& value, double time);

    // Removes every keyframe within the tolerance of `time`.
    void removeKeyframes(double time);

    nlohmann::json encodeJSON() const;
    // Strict: throws DocumentError when a member is missing or malformed.
    static Animated decodeJSON(const nlohmann::json& json);

    friend bool operator==(const Animated&, const Animated&) = default;
};

using AnimatedNumber = Animated<double>;
using AnimatedPoint = Animated<Point>;
using AnimatedSize = Animated<Size>;

extern template struct Animated<double>;
extern template struct Animated<Point>;
extern template struct Animated<Size>;

} // namespace olvo
