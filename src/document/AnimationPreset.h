#pragma once

#include "document/Enumeration.h"
#include "document/Transform.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace olvo {

// A built-in entrance or exit animation that writes keyframes into a
// transform. The entrance and exit versions of one animation share `id`.
struct AnimationPreset {
    enum class Direction { entrance, exit };

    QString id;
    QString name;
    QString systemImage; // the symbol shown on the preset's button
    Direction direction = Direction::entrance;

    // The seven entrances in the order the controls list them.
    static const QList<AnimationPreset>& entrancePresets();
    // The exit version of each entrance, in the same order: " in" in the
    // name becomes " out", and the exit of "Zoom out" (which grows the item
    // away) is "Grow out", so no two exits share a name. Made once, on first
    // use.
    static const QList<AnimationPreset>& exitPresets();
    // The preset of the direction with the id (exact); none without a match.
    static std::optional<AnimationPreset> preset(const std::optional<QString>& id, Direction direction);

    // Keys the animation into `transform` over the first `duration` seconds
    // of an item `length` seconds long (entrance) or its last `duration`
    // seconds (exit), in item time. Keyframes at other times, the other
    // properties and the base values stay. A duration or length that is not
    // finite changes nothing.
    void apply(Transform& transform, double duration, double length) const;

    friend bool operator==(const AnimationPreset&, const AnimationPreset&) = default;

    friend size_t qHash(const AnimationPreset& p, size_t seed = 0)
    {
        return qHashMulti(seed, p.id, p.name, p.systemImage, int(p.direction));
    }
};

template <>
struct EnumCases<AnimationPreset::Direction> {
    static constexpr std::array<std::pair<AnimationPreset::Direction, std::string_view>, 2> cases{{
        {AnimationPreset::Direction::entrance, "entrance"},
        {AnimationPreset::Direction::exit, "exit"},
    }};
};

} // namespace olvo
