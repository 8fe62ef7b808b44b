/*
 * Opens, reads, writes, copies and compares files for project storage, and holds the rules for its
 * paths and folder names. Files to be read are opened through one function that accepts regular
 * files only, so folders, pipes and devices are refused in one place. New content is written under
 * a temporary name and gets its final one last, so no half-written file appears there. Most
 * failures are thrown as StorageError with a sentence naming the file; comparing answers false
 * instead, and the inner copy loop returns its reason as text for the caller to wrap.
 */
#include "document/StorageFiles.h"

#include "document/StorageError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo::storage {

namespace {

// 1,048,576 bytes, the most handled between two checks for a stop.
constexpr qint64 kCopyChunk = 1 << 20;

// Owns a file descriptor until it is handed to a QFile.
class UniqueFd {
public:
    // Takes the result of open() as it is; a negative value means there is nothing to close.
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Two owners would close the same number twice, and by then it could belong to another file.
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    // Leaves -1 behind, so the destructor does nothing.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

QString displayName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // A path that ends in a slash has an empty file name and is shown whole.
    return name.isEmpty() ? path : name;
}

StorageError readError(const QString& path, const QString& reason)
{
    // Both values go into one arg() call, so a "%2" inside a file name is not taken for a
    // placeholder.
    return StorageError(StorageError::Kind::readFailed,
                        QStringLiteral("The file “%1” couldn't be read: %2.").arg(displayName(path), reason));
}

StorageError writeError(const QString& path, const QString& reason)
{
    return StorageError(StorageError::Kind::writeFailed,
                        QStringLiteral("The file “%1” couldn't be saved: %2.").arg(displayName(path), reason));
}

StorageError notRegular(const QString& path)
{
    return StorageError(StorageError::Kind::notARegularFile,
                        QStringLiteral("“%1” is not a regular file.").arg(displayName(path)));
}

// Hashes from the file's current position to its end. An empty result means a stop or a read
// error; a real hash has 32 bytes, even for an empty file.
QByteArray sha256(QFile& file, const std::stop_token& stop)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    for (;;) {
        if (stop.stop_requested())
            return {};
        const qint64 n = file.read(buffer.data(), kCopyChunk);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    return hash.result();
}

// What tells a file being written from one at rest.
struct FileState {
    // Stays -1 when the state cannot be read; no copied length equals that, so the copy is
    // refused.
    qint64 size = -1;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

FileState stateOf(const QFile& file)
{
    struct stat status {};
    // Asks the open descriptor, not the path, so the answer is about the file being read even if
    // its name now leads elsewhere.
    if (::fstat(file.handle(), &status) != 0)
        return {};
    return {qint64(status.st_size), qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

QString cleanAbsolute(const QString& path)
{
    // Works on the text alone: "/a/../b" becomes "/b", links are not resolved and the path need
    // not exist.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isHexDigit(QChar c)
{
    // ASCII only; QChar::isDigit() would also accept the digits of other scripts.
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

std::unique_ptr<QFile> openRegularFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking, so that opening a pipe or a device cannot hang; the
    // flag makes no difference to reading a regular file.
    UniqueFd fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        // Saved at once, since a later call may overwrite errno.
        const int error = errno;
        throw readError(path, qt_error_string(error));
    }
    struct stat status {};
    // Checked on the open descriptor, so the file tested is the very file that is read afterwards.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw notRegular(path);
    auto file = std::make_unique<QFile>();
    if (!file->open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw readError(path, file->errorString());
    // The QFile closes the descriptor from here on. Until this point UniqueFd does, which covers
    // the throws above.
    fd.release();
    return file;
}

QByteArray readRegularFile(const QString& path, qint64 maxBytes)
{
    // A negative limit reads everything. Otherwise at most `maxBytes` come back, with no error if
    // the file holds more: with a limit of 100, a 10-byte file is read with min(100, 11) = 11.
    auto file = openRegularFile(path);
    // Never more than the file holds: a large limit allocates nothing.
    QByteArray bytes = maxBytes < 0 ? file->readAll() : file->read(std::min(maxBytes, file->size() + 1));
    // A failed read just returns fewer bytes, so the error state is what tells it from a short
    // file.
    if (file->error() != QFileDevice::NoError)
        throw readError(path, file->errorString());
    return bytes;
}

void writeFileAtomically(const QByteArray& bytes, const QString& path)
{
    const QFileInfo target(path);
    // A missing target is fine; a folder or device in its place is refused before anything is
    // written.
    if (target.exists() && !target.isFile())
        throw notRegular(path);
    QSaveFile file(path);
    // Unbuffered, so that a write the disk cuts short is seen here: a
    // buffered flush takes a short write for success and commits the stump.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw writeError(path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        // Taken first, because cancelWriting() sets an error text of its own.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw writeError(path, reason);
    }
    // The new bytes replace the old file only here; every earlier exit leaves it as it was.
    if (!file.commit())
        throw writeError(path, file.errorString());
}

void copyRegularFile(const QString& source, const QString& destination, const std::stop_token& stop)
{
    auto input = openRegularFile(source);
    // Taken before the first byte is read, so that any later change shows in the comparison below.
    const FileState before = stateOf(*input);
    const QFileInfo target(destination);
    // Created in the destination's folder, so the final rename stays within one file system. An
    // exit by exception removes it.
    QTemporaryFile output(target.absolutePath() + QStringLiteral("/.olvo-copy-XXXXXX"));
    if (!output.open())
        throw writeError(destination, output.errorString());
    if (const QString error = copyContents(input->handle(), output.handle(), before.size, stop); !error.isEmpty())
        throw writeError(destination, error);
    const qint64 copied = output.size();
    // The length catches a short copy; the second look at size and modification time catches a
    // source written to meanwhile.
    if (copied != before.size || stateOf(*input) != before)
        throw writeError(destination, QStringLiteral("the file changed while it was copied"));
    // The owner can read and write the copy even if the source is read-only: mode 0444 becomes
    // 0644.
    output.setPermissions(QFileInfo(source).permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The rename never replaces a file that appeared meanwhile.
    if (!output.rename(destination))
        throw writeError(destination, output.errorString());
    // Must follow the rename: earlier exits rely on the automatic removal, which would now delete
    // the finished copy.
    output.setAutoRemove(false);
}

// Returns an empty text on success. Holes are skipped, not written, so `to` must start empty or
// old bytes would remain there. A 10 MiB file with data only in its first and sixth MiB costs 2
// MiB of writes; the next search finds no data and the final length restores the rest.
QString copyContents(int from, int to, qint64 size, const std::stop_token& stop)
{
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    off_t position = 0;
    while (position < size) {
        // The next stretch of data; a file system that cannot tell holes
        // gives all of it as data.
        off_t data = ::lseek(from, position, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // only a hole is left
        if (data < 0)
            data = position;
        off_t hole = ::lseek(from, data, SEEK_HOLE);
        // Without hole support the stretch runs to the end; if the file has grown, it is cut at
        // the size noted at the start.
        if (hole < 0 || hole > size)
            hole = off_t(size);
        for (off_t offset = data; offset < hole;) {
            if (stop.stop_requested())
                return QStringLiteral("the copy was stopped");
            const ssize_t n = ::pread(from, buffer.data(), size_t(std::min<off_t>(kCopyChunk, hole - offset)), offset);
            // A signal interrupted the call before it read anything; the same offset is tried
            // again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return qt_error_string(errno);
            // Data was expected here, so the file was shortened during the copy.
            if (n == 0)
                return QStringLiteral("the file ended before its size");
            // pwrite() may take only part of the bytes; the loop goes on with the rest.
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::pwrite(to, buffer.constData() + written, size_t(n - written), offset + written);
                if (w < 0 && errno == EINTR)
                    continue;
                // Zero counts as a failure, since retrying without progress could loop forever.
                if (w <= 0)
                    return w < 0 ? qt_error_string(errno) : QStringLiteral("the copy is incomplete");
                written += w;
            }
            offset += n;
        }
        position = hole;
    }
    // The length, and with it a hole at the end.
    if (::ftruncate(to, off_t(size)) != 0)
        return qt_error_string(errno);
    return {};
}

bool isKernelFile(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // A missing file has no real path, so its cleaned text is tested. For an existing one the real
    // path is used, which catches links into these folders.
    const QString real = canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
    for (const QString& root : {QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev")}) {
        if (isInside(real, root))
            return true;
    }
    return false;
}

bool sameContent(const QString& first, const QString& second, const std::stop_token& stop)
{
    try {
        auto a = openRegularFile(first);
        auto b = openRegularFile(second);
        // Different sizes settle it without reading either file.
        if (a->size() != b->size())
            return false;
        const QByteArray hashA = sha256(*a, stop);
        // Without the emptiness test, two stopped or failed reads would compare equal and
        // different files would pass as the same.
        return !hashA.isEmpty() && hashA == sha256(*b, stop);
    } catch (const StorageError&) {
        // False therefore also covers files that could not be compared.
        return false;
    }
}

// `destination` must already exist. The first problem throws and leaves what was copied so far,
// for the caller to clear away.
void copyFolderContents(const QString& source, const QString& destination)
{
    const QFileInfo folder(source);
    // An unreadable folder would list as empty, and the copy would look complete.
    if (folder.isSymLink() || !folder.isDir() || !folder.isReadable() || !folder.isExecutable())
        throw StorageError(StorageError::Kind::readFailed,
                           QStringLiteral("The folder “%1” couldn't be read.").arg(displayName(source)));
    // Hidden and system entries are listed too, so that whatever cannot be copied raises an error
    // instead of being left out silently.
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString target = destination + u'/' + entry.fileName();
        // Tested first, because isDir() and isFile() follow links.
        if (entry.isSymLink()) {
            throw StorageError(StorageError::Kind::notARegularFile,
                               QStringLiteral("“%1” is a link, which can't be moved.").arg(entry.fileName()));
        } else if (entry.isDir()) {
            if (!QDir().mkdir(target))
                throw StorageError(StorageError::Kind::folderUnavailable,
                                   QStringLiteral("The folder “%1” couldn't be created.").arg(entry.fileName()));
            copyFolderContents(entry.filePath(), target);
        } else if (entry.isFile()) {
            copyRegularFile(entry.filePath(), target);
        } else {
            throw notRegular(entry.filePath());
        }
    }
}

void removeFolder(const QString& path)
{
    const QFileInfo info(path);
    // A link is removed itself; going on to isDir() would follow it and empty the folder it points
    // to. A plain file at `path` is left alone, and failures are not reported.
    if (info.isSymLink())
        QFile::remove(path);
    else if (info.isDir())
        QDir(path).removeRecursively();
}

bool isInside(const QString& path, const QString& folder)
{
    const QString p = cleanAbsolute(path);
    const QString f = cleanAbsolute(folder);
    // The folder counts as inside itself.
    if (p == f)
        return true;
    // The added slash keeps "/a/project2" out of "/a/project". The root already ends in one, and
    // "//" would match nothing.
    return p.startsWith(f.endsWith(u'/') ? f : f + u'/');
}

bool isSafeFileName(const QString& name)
{
    // Names are joined to a folder with a slash, so "..", or a slash inside, would lead out of it;
    // a NUL would cut the path short in system calls.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

std::optional<QString> localFilePath(const QString& reference)
{
    const QUrl url(reference);
    if (!url.isValid() || url.scheme() != QLatin1String("file") || !url.host().isEmpty())
        return std::nullopt;
    const QString path = url.toLocalFile();
    // Tested after decoding, because a NUL written as "%00" shows up only then.
    if (!path.startsWith(u'/') || path.contains(QChar(u'\0')))
        return std::nullopt;
    return QDir::cleanPath(path);
}

std::optional<QUuid> uuidFromFolderName(const QString& name)
{
    // 32 hex digits and 4 dashes, grouped 8-4-4-4-12. The strict check comes first because
    // QUuid::fromString() also accepts other forms, such as one in braces.
    if (name.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != u'-' : !isHexDigit(name[i]))
            return std::nullopt;
    }
    return QUuid::fromString(name);
}

QString folderName(const QUuid& id)
{
    // toString() gives lower-case digits.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QString> findUuidFolder(const QString& root, const QUuid& id)
{
    const QString exact = root + u'/' + folderName(id);
    const QFileInfo exactInfo(exact);
    // The usual upper-case name is found without listing the root. The result may be a link or a
    // plain file, so the caller has to check what it is.
    if (exactInfo.exists() || exactInfo.isSymLink())
        return exact;
    const QStringList names =
        QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QString& name : names) {
        // A name that is no UUID gives no value, which never equals `id`.
        if (uuidFromFolderName(name) == id)
            return root + u'/' + name;
    }
    return std::nullopt;
}

void printDiagnostic(const QString& line)
{
    const QByteArray text = line.toUtf8();
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    // Makes the line appear at once, also when the output goes to a file or a pipe.
    std::fflush(stdout);
}

} // namespace olvo::storage
