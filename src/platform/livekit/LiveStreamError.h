#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// What a LiveStream throws when it cannot take its settings. what() is a
// sentence for the user, with the detail in parentheses.
class LiveStreamError : public std::runtime_error {
public:
    enum class Kind {
        invalidVideoSettings, // a size, frame rate, bit rate or key-frame interval the encoder cannot take
        invalidAudioSettings, // a bit rate, channel count or sample rate the encoder cannot take
        encoderUnavailable,   // FFmpeg has no such encoder, or it refuses the settings
    };

    LiveStreamError(Kind kind, const QString& detail = {});

    Kind kind() const { return m_kind; }
    static QString description(Kind kind);

private:
    Kind m_kind;
};

} // namespace olvo
