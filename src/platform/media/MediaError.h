#pragma once

#include <QString>

#include <stdexcept>

namespace olvo {

// What the media layer throws. Each kind has a sentence of its own; the
// detail (a path, FFmpeg's own words) follows it after a colon.
class MediaError : public std::runtime_error {
public:
    enum class Kind {
        notLocalFile,      // the URL does not name a file on this machine
        notRegularFile,    // a folder, FIFO, device or socket
        cannotOpen,        // missing, unreadable or not media
        noSuchTrack,       // a track ID the asset or composition does not have
        invalidTimeRange,  // a range that is not valid or empty where content is needed
        decodeFailed,      // the decoder refused the data
        noInstruction,     // no video composition instruction covers the time
        noCompositor,      // the video composition names no compositor
    };

    MediaError(Kind kind, const QString& detail = {});

    Kind kind() const { return m_kind; }
    static QString description(Kind kind);

private:
    Kind m_kind;
};

} // namespace olvo
