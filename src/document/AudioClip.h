#pragma once

#include "document/Animated.h"
#include "document/EffectEnums.h"
#include "document/Enumeration.h"
#include "document/TimeRange.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace olvo {

enum class AudioKind { music, soundEffect, voiceover, extracted };

template <>
struct EnumCases<AudioKind> {
    static constexpr std::array<std::pair<AudioKind, std::string_view>, 4> cases{{
        {AudioKind::music, "music"},
        {AudioKind::soundEffect, "soundEffect"},
        {AudioKind::voiceover, "voiceover"},
        {AudioKind::extracted, "extracted"},
    }};
};

// An item of an audio lane. When a voice effect has been rendered,
// `assetID` names the rendered file and `originalAssetID` the untreated one.
struct AudioClip {
    QUuid id = QUuid::createUuid();
    QString assetID;
    std::optional<QString> originalAssetID;
    AudioKind kind = AudioKind::music;
    QString title = QStringLiteral("Audio");
    TimeRange timelineRange;
    double sourceStart = 0;
    AnimatedNumber volume{1.0};
    double fadeIn = 0;
    double fadeOut = 0;
    double speed = 1;
    VoiceEffect voiceEffect = VoiceEffect::none;
    qint64 lane = 0;

    nlohmann::json encodeJSON() const;
    // Fails when the value is not an object or `assetID` is missing or bad.
    static AudioClip decodeJSON(const nlohmann::json& json);

    friend bool operator==(const AudioClip&, const AudioClip&) = default;
};

} // namespace olvo
