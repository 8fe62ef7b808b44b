#pragma once

#include "platform/media/MediaAsset.h"
#include "platform/media/MediaTimeRange.h"

#include <QFuture>
#include <QString>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace olvo {

class TemporaryFiles;

// Copies the sound of a stretch of a media asset into a new audio file, so
// that a video clip's sound can live on as an audio clip of its own.
//
// The file: "extracted-<UUID>.m4a" in the program's temporary folder, one
// AAC track at 128 kbit/s with the source track's sample rate (44,100 Hz when
// it states none; the next rate AAC has when it is one AAC lacks) and one
// channel for a mono source, two for any other. Its time zero is the start
// of the range. The file stays for the clip that refers to it; only a failed
// extraction deletes what it wrote.
class AudioExtractor {
public:
    class Failure : public std::runtime_error {
    public:
        enum class Kind {
            noAudioTrack, // "That clip has no audio to extract."
            writeFailed,  // "Couldn't extract the audio."
        };

        explicit Failure(Kind kind);
        Kind kind() const { return m_kind; }
        static QString description(Kind kind);

    private:
        Kind m_kind;
    };

    // Runs on the calling thread (never the GUI thread: it decodes and
    // encodes the whole range). The range is of the asset's timeline and is
    // cut to the asset's length. Throws Failure (noAudioTrack; writeFailed
    // when nothing of the range lies in the media or the copy breaks off),
    // and passes on unchanged the errors of loading the asset (MediaError),
    // of creating the file (TemporaryFileError) and of opening the writer
    // (MediaWriterError).
    static QUrl extractNow(const std::shared_ptr<const MediaAsset>& asset, const MediaTimeRange& range,
        const TemporaryFiles& files);
    static QUrl extractNow(const std::shared_ptr<const MediaAsset>& asset, const MediaTimeRange& range);

    // The same on the shared pool of worker threads; the future carries the
    // file's URL or the error.
    static QFuture<QUrl> extract(std::shared_ptr<const MediaAsset> asset, MediaTimeRange range);
};

} // namespace olvo
