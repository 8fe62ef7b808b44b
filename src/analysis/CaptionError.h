#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// Why a transcription of the timeline failed. Each view that starts one
// words it itself; the text here is for logs.
class CaptionError : public std::runtime_error {
public:
    enum class Kind {
        failed,                // the recogniser failed, or the sound could not be read (`detail` says how)
        recognizerUnavailable, // no speech model for the language on this computer
        noAudio,               // the timeline has no sound, or its sound lasts no time
        cancelled,             // the caller asked the transcription to stop
    };

    explicit CaptionError(Kind kind, const QString& detail = {});

    Kind kind() const { return m_kind; }
    // The underlying error's text, for `failed`.
    const QString& detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_detail;
};

} // namespace olvo
