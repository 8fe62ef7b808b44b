#pragma once

#include "document/Enumeration.h"
#include "streaming/control/LiveFormat.h"

#include <QByteArray>
#include <QSize>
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
    // Set once the one-time move of stored settings to landscape has run, and
    // by every save: settings written by this version are never moved.
    static constexpr char landscapeMigrationKey[] = "olvo.live.macLandscapeDefault";

    // What a stored record may hold; a number outside is brought to the
    // nearest end when it is read.
    static constexpr double minFrameRate = 1;
    static constexpr double maxFrameRate = 240;
    static constexpr qint64 minAudioBitrate = 8'000;
    static constexpr qint64 maxAudioBitrate = 512'000;

    // The stored settings, or the defaults when nothing or nothing valid is
    // stored (nothing is written then). Settings stored by a version before
    // the move to landscape are turned to landscape once and written back.
    // Never fails.
    static LiveSettings load();
    // Writes the settings under settingsKey and marks the landscape move as
    // done; an encoding failure writes nothing.
    void save() const;

    // The JSON form: "quality", "frameRate", "audioBitrate", "recordsVOD",
    // "orientation".
    QByteArray toJson() const;
    // Strict: every key present with a value of its type, else no value.
    // The frame rate and the audio bit rate are clamped to their ranges.
    static std::optional<LiveSettings> fromJson(const QByteArray& json);

    // The quality presets.
    static double frameHeight(Quality quality);
    static qint64 videoBitrate(Quality quality);
    // The 16:9 frame of a quality, width round(16h/9) by its height, and the
    // 9:16 frame with the two swapped. Pixels.
    static QSize horizontalFrame(Quality quality);
    static QSize verticalFrame(Quality quality);

    // The mixer an output is drawn by and the frame it has.
    struct OutputFrame {
        LiveFormat mixer = LiveFormat::horizontal;
        QSize size;
        bool operator==(const OutputFrame&) const = default;
    };
    // With the dual format on, a destination of the vertical format gets the
    // vertical mixer and frame, every other one the main mixer and the
    // horizontal frame. With it off, every output is the main mixer's, with
    // the frame of `orientation`; `destinationFormat` does not matter then.
    OutputFrame outputFrame(bool dualFormat, LiveFormat destinationFormat) const;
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
