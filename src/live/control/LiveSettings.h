#pragma once

#include "document/Enumeration.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace olvo {

// How streams go out: the quality preset, the frame rate, the audio bit rate,
// whether a local recording is made and the orientation of the single
// output. Stored whole as JSON text under "olvo.live.settings".
struct LiveSettings {
    enum class Quality { low, standard, high };
    enum class Orientation { portrait, landscape };

    Quality quality = Quality::standard;
    double frameRate = 30;
    qint64 audioBitrate = 128000;
    bool recordsVOD = true;
    Orientation orientation = Orientation::landscape;

    bool operator==(const LiveSettings&) const = default;

    static constexpr char settingsKey[] = "olvo.live.settings";
    // Set once the one-time move of stored settings to landscape has run.
    static constexpr char landscapeMigrationKey[] = "olvo.live.macLandscapeDefault";

    // The stored settings, or the defaults when nothing or nothing valid is
    // stored. The first load of stored settings turns them to landscape once
    // and writes them back. Never fails.
    static LiveSettings load();
    // Writes the settings under settingsKey.
    void save() const;

    // The JSON form: "quality", "frameRate", "audioBitrate", "recordsVOD",
    // "orientation".
    QByteArray toJson() const;
    // Strict: every key present with a value of its type, else no value.
    static std::optional<LiveSettings> fromJson(const QByteArray& json);

    // The quality presets.
    static double frameHeight(Quality quality);
    static qint64 videoBitrate(Quality quality);
};

template <>
struct EnumCases<LiveSettings::Quality> {
    static constexpr std::array<std::pair<LiveSettings::Quality, std::string_view>, 3> cases{{
        {LiveSettings::Quality::low, "low"},
        {LiveSettings::Quality::standard, "standard"},
        {LiveSettings::Quality::high, "high"},
    }};
};

template <>
struct EnumCases<LiveSettings::Orientation> {
    static constexpr std::array<std::pair<LiveSettings::Orientation, std::string_view>, 2> cases{{
        {LiveSettings::Orientation::portrait, "portrait"},
        {LiveSettings::Orientation::landscape, "landscape"},
    }};
};

} // namespace olvo
