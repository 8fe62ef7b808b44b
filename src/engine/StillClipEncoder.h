#pragma once

#include <QFuture>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <stdexcept>

namespace olvo {

class TemporaryFiles;

// Turns a still image into a short H.264 video, so that an imported picture
// goes onto the timeline and through the compositor like any video clip.
//
// The file: "still-<UUID>.mp4" in the program's temporary folder, one H.264
// track (the encoder's default quality) of exactly two pictures of the
// image, at time zero and at the requested duration, the image stretched
// over opaque black. The frame: the image's size in points scaled down so
// that its longer side is at most 1,080 (never up), each side floored, at
// least 2 and made even. The last picture lasts one frame, so the clip runs
// one frame past the duration. A failed encoding leaves no file behind.
class StillClipEncoder {
public:
    class EncodeError : public std::runtime_error {
    public:
        enum class Kind {
            writerFailed,      // writing did not start or did not complete
            pixelBufferFailed, // the image could not be drawn into a picture
        };

        // `writerError`: the writer's own words, when there are any.
        EncodeError(Kind kind, const QString& writerError = {});
        Kind kind() const { return m_kind; }
        const QString& writerError() const { return m_writerError; }
        static QString description(Kind kind);

    private:
        Kind m_kind;
        QString m_writerError;
    };

    // The frame size for an image of this size in points.
    static QSize frameSize(const QSizeF& imageSize);

    // Runs on the calling thread (never the GUI thread). The image's size in
    // points is its device-independent size. `fps` is the time scale of the
    // second picture's time. Throws EncodeError (writerFailed also for a
    // duration that is not a positive number, or a frame rate below 1), and
    // passes on unchanged the errors of creating the file
    // (TemporaryFileError) and of creating the writer (MediaWriterError).
    static QUrl encodeNow(const QImage& image, double duration, int fps, const TemporaryFiles& files);
    static QUrl encodeNow(const QImage& image, double duration, int fps);

    // The same on the shared pool of worker threads.
    static QFuture<QUrl> encode(QImage image, double duration, int fps);
};

} // namespace olvo
