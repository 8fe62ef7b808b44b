#pragma once

#include <QUrl>

#include <optional>

class QMimeData;

namespace olvo {

class TemporaryFiles;

// A video file handed from one place to another by drag and drop or a
// picker: the overlay and replace panels receive picked videos as these.
// Sending hands over the file itself (a file URL in the drag data); the
// receiver works on a copy of its own, so it never depends on the sender's
// file staying where it is.
struct VideoFile {
    QUrl url; // a local file

    // Drag data that carries the file.
    QMimeData* toMimeData() const;

    // Copies the received file into `files`' folder as "<UUID>.<extension>"
    // (the extension as it was, case kept; no dot without one) and names the
    // copy. Throws FileCopy::CopyError with the file system's words when the
    // file cannot be copied. Blocking: not for the GUI thread.
    static VideoFile receive(const QUrl& received, const TemporaryFiles& files);

    // The first local video file that drag data carries, received as above;
    // nothing when it carries none. Throws like receive.
    static std::optional<VideoFile> receive(const QMimeData* data, const TemporaryFiles& files);

    // The name a received copy gets.
    static QString copyName(const QString& receivedFileName, const QString& uuidText);
};

} // namespace olvo
