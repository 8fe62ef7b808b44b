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
        frameTooLarge,     // video frames beyond MediaAsset::maxFrameSide
    };

    MediaError(Kind kind, const QString& detail = {});

    Kind kind() const { return m_kind; }
    // What follows the kind's sentence: for frameTooLarge a clause that names
    // the size, such as "16000×16000, larger than the 8192×8192 this program
    // supports".
    const QString& detail() const { return m_detail; }
    static QString description(Kind kind);

private:
    Kind m_kind;
    QString m_detail;
};

} // namespace olvo
