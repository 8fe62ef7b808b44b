#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// What MediaWriter throws. Each kind has a sentence of its own; the detail
// (a path, FFmpeg's or the system's own words) follows it after a colon.
class MediaWriterError : public std::runtime_error {
public:
    enum class Kind {
        invalidSettings,     // a size, rate, channel count or file type the writer does not take
        cannotCreate,        // the output file cannot be created or is no regular file
        encoderUnavailable,  // FFmpeg has no such encoder, or it refuses the settings
        invalidInput,        // a frame of the wrong size, a time out of order, an input the file has no track for
        encodeFailed,        // the encoder refused the data
        writeFailed,         // the file could not be written (disk full, I/O error)
        notWriting,          // the writer has finished or been cancelled
    };

    MediaWriterError(Kind kind, const QString& detail = {});

    Kind kind() const { return m_kind; }
    static QString description(Kind kind);

private:
    Kind m_kind;
};

} // namespace olvo
