#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// What the audio layer throws. Each kind has a sentence of its own; the
// detail (a device name, the sound server's own words) follows it.
class AudioError : public std::runtime_error {
public:
    enum class Kind {
        noServer,         // no sound server answers, or the connection was lost
        noSuchDevice,     // the named sink or source does not exist
        streamFailed,     // the server refused or ended a stream
        timedOut,         // the server did not answer in time
        invalidFormat,    // a sample rate or channel count the layer does not accept
        invalidArgument,  // a malformed buffer or an effect parameter out of range
        processingFailed, // an offline effect could not run (no memory, library failure)
    };

    AudioError(Kind kind, const QString& detail = {});

    Kind kind() const { return m_kind; }
    // The reason alone, without the sentence that names the kind.
    const QString& detail() const { return m_detail; }
    static QString description(Kind kind);

private:
    Kind m_kind;
    QString m_detail;
};

} // namespace olvo
