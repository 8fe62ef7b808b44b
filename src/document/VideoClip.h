#pragma once

#include "document/Animated.h"
#include "document/ChromaKey.h"
#include "document/ColorAdjustments.h"
#include "document/EffectEnums.h"
#include "document/Filter.h"
#include "document/Mask.h"
#include "document/TimeRange.h"
#include "document/Transform.h"
#include "document/Transition.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace olvo {

// A clip of the main track, and the video of an overlay clip. At offset u
// into the clip it shows the media time sourceStart + u × speed, or
// sourceStart + (duration − u) × speed when reversed.
struct VideoClip {
    QUuid id = QUuid::createUuid();
    QString assetID;
    TimeRange timelineRange;
    double sourceStart = 0;
    double speed = 1;
    bool isReversed = false;
    AnimatedNumber volume{1.0};
    Transform transform;
    ColorAdjustments color;
    std::optional<Filter> filter;
    Mask mask;
    BlendMode blendMode = BlendMode::normal;
    bool removeBackground = false;
    ChromaKey chromaKey;
    Transition transitionIn;

    // The media time shown at a timeline time inside the clip.
    double sourceTime(double timelineTime) const;

    // The intensity of the clip's filter; base 1 without keyframes when the
    // clip has no filter. Setting it without a filter does nothing.
    AnimatedNumber filterIntensity() const;
    void setFilterIntensity(const AnimatedNumber& intensity);

    nlohmann::json encodeJSON() const;
    // Fails when the value is not an object or `assetID` is missing or bad.
    static VideoClip decodeJSON(const nlohmann::json& json);

    friend bool operator==(const VideoClip&, const VideoClip&) = default;
};

} // namespace olvo
