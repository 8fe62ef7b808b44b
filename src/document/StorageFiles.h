#pragma once

// File helpers of project storage and the sync folder. Project documents and
// the media they name are outside input (a sync folder may be shared), so
// every file that is opened must be a regular file, and nothing here follows
// a name out of the folder it was meant for.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <stop_token>

namespace olvo::storage {

// Opens `path` for reading when it is a regular file (a link to one counts).
// A pipe, a device, a socket or a folder is refused without blocking.
// Throws StorageError (readFailed, notARegularFile).
std::unique_ptr<QFile> openRegularFile(const QString& path);

// The content of a regular file, or its first `maxBytes` bytes when it is
// longer (a negative `maxBytes` reads it whole). Throws StorageError.
QByteArray readRegularFile(const QString& path, qint64 maxBytes = -1);

// Replaces `path` with `bytes` through a temporary file that is flushed to
// disk and renamed over the target; the old file stays whole on failure.
// Throws StorageError(writeFailed).
void writeFileAtomically(const QByteArray& bytes, const QString& path);

// Copies the regular file `source` to `destination`, which must not exist:
// the bytes go to a temporary file beside the destination that is renamed
// into place only when complete, and never over an existing file. A source
// whose size or modification time changes while it is copied (a file still
// being written) fails the copy. Once `stop` is requested the copy ends
// within a chunk and fails. Throws StorageError; nothing is left behind then.
void copyRegularFile(const QString& source, const QString& destination, const std::stop_token& stop = {});

// Copies the first `size` bytes of the file open as `from` into the empty
// file open as `to`, at the same offsets, and makes `to` `size` bytes long:
// the holes of a sparse file stay holes and cost neither reading nor disk
// space. Once `stop` is requested it ends within a chunk. Returns what went
// wrong in words, empty on success.
QString copyContents(int from, int to, qint64 size, const std::stop_token& stop = {});

// Whether `path` leads (through links too) into the kernel's own file
// systems (/proc, /sys, /dev), whose "regular" files are generated on read
// and never media.
bool isKernelFile(const QString& path);

// True when both paths are regular files of the same size and SHA-256 hash.
// False once `stop` is requested (checked between chunks).
bool sameContent(const QString& first, const QString& second, const std::stop_token& stop = {});

// Copies the folder `source` with everything in it into the existing empty
// folder `destination`. Only folders and regular files are copied; links and
// other special entries make the copy fail. Throws StorageError.
void copyFolderContents(const QString& source, const QString& destination);

// Removes a folder and everything in it. A link is removed itself, never
// followed. Failures are ignored.
void removeFolder(const QString& path);

// Whether `path` is `folder` or lies below it, compared by path components
// of the cleaned absolute paths ("/a/bc" is not inside "/a/b").
bool isInside(const QString& path, const QString& folder);

// A file name from a document that may be joined to a folder: not empty,
// not "." or "..", and without "/" or NUL.
bool isSafeFileName(const QString& name);

// The cleaned absolute local path of a file URL reference; none when the
// reference is not a URL, not a file URL, names a host or is not absolute.
std::optional<QString> localFilePath(const QString& reference);

// The UUID that a folder name spells in the 36-character form, in either
// letter case; none for any other name.
std::optional<QUuid> uuidFromFolderName(const QString& name);

// The 36-character upper-case form of a UUID, the name of a project folder.
QString folderName(const QUuid& id);

// The folder below `root` whose name spells `id` in either letter case; the
// upper-case name wins when both exist. None when there is none.
std::optional<QString> findUuidFolder(const QString& root, const QUuid& id);

// Writes one diagnostic line ("Olvo: ...") to standard output.
void printDiagnostic(const QString& line);

} // namespace olvo::storage
