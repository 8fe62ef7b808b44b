#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace olvo {

// Makes a media file known to the media engine and returns the reference
// string that clips store for it (the URL's absolute string). Project storage
// calls it for every media file it adopts on save and for every file
// reference of a loaded project; the studio model wires it to the engine's
// asset library. Without one, nothing is registered and a reference is
// `mediaReference` of the file's URL.
using MediaRegistrar = std::function<QString(const QUrl& fileURL)>;

// The absolute string of a file URL: fully percent-encoded, so a path with a
// space reads "file:///a%20b.mp4".
inline QString mediaReference(const QUrl& fileURL)
{
    return fileURL.toString(QUrl::FullyEncoded);
}

} // namespace olvo
