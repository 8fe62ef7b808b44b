#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// What a StreamRecorder throws. what() is a sentence for the user, with the
// detail (a path, the system's words) in parentheses.
class StreamRecorderError : public std::runtime_error {
public:
    enum class Kind {
        invalidInterval,  // a fragment interval that is not a positive number of seconds
        alreadyRecording, // started while a recording runs
        notRecording,     // stopped without a recording
        fileExists,       // something already stands at the path
        cannotWrite,      // the file cannot be created or written, or the encoder failed
    };

    StreamRecorderError(Kind kind, const QString& detail = {});

    Kind kind() const { return m_kind; }
    static QString description(Kind kind);

private:
    Kind m_kind;
};

} // namespace olvo
