#pragma once

#include "document/Enumeration.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace olvo {

// One further audio source of the Live workspace, mixed into every live
// output next to the main microphone: an audio input, or the desktop audio.
struct LiveAudioSource {
    enum class Kind { input, desktop };

    // The range of a source's (and the microphone's) level: 1 is 100 %.
    static constexpr double minVolume = 0;
    static constexpr double maxVolume = 1.5;

    QUuid id;
    Kind kind = Kind::input;
    QString name;                    // the device's name, "Desktop audio" for desktop audio
    std::optional<QString> deviceID; // the sound server's name of an input's source
    double volume = 1.0;
    bool isMuted = false;

    friend bool operator==(const LiveAudioSource&, const LiveAudioSource&) = default;

    // A level brought into minVolume…maxVolume; none for a value that is no
    // number (a caller keeps what it had).
    static std::optional<double> clampedVolume(double volume);

    // The stored form: a JSON array of one object per source, in list order.
    static QByteArray listToJson(const QList<LiveAudioSource>& sources);
    // Strict: none when the text is no array or one element cannot be read.
    // Levels out of range are brought into it.
    static std::optional<QList<LiveAudioSource>> listFromJson(const QByteArray& text);
};

template <>
struct EnumCases<LiveAudioSource::Kind> {
    static constexpr std::array<std::pair<LiveAudioSource::Kind, std::string_view>, 2> cases{{
        {LiveAudioSource::Kind::input, "input"},
        {LiveAudioSource::Kind::desktop, "desktop"},
    }};
};

} // namespace olvo
