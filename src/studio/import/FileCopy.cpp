#include "studio/import/FileCopy.h"

#include "document/StorageFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo {

namespace {

using Kind = FileCopy::CopyError::Kind;

constexpr int kNameAttempts = 4;

// Copies `source` into a new file of its own, created exclusively under a
// temporary name beside `destination`, and only once it is complete gives it
// the name `destination` (which must not exist yet): a reader never finds a
// half-written copy under the final name, and a copy cut short leaves only
// the temporary file, which is removed. Returns the error text, empty on
// success.
QString copyInto(QFile& source, const QString& destination)
{
    QFile target(QFileInfo(destination).dir().filePath(QStringLiteral(".partial-")
                                      + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".tmp")));
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return target.errorString();
    target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The holes of a sparse file stay holes in the copy.
    QString error = storage::copyContents(source.handle(), target.handle(), source.size());
    if (error.isEmpty() && !target.flush())
        error = target.errorString();
    target.close();
    if (error.isEmpty() && target.error() != QFileDevice::NoError)
        error = target.errorString();
    if (error.isEmpty()) {
        // Never over a file that took the name meanwhile (another name is
        // then tried).
        const QByteArray from = QFile::encodeName(target.fileName());
        const QByteArray to = QFile::encodeName(destination);
        int renamed = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        // A file system without that kind of rename: a hard link never
        // replaces a file either (the temporary name goes below).
        if (renamed != 0 && errno == EINVAL)
            renamed = ::link(from.constData(), to.constData());
        if (renamed != 0)
            error = QString::fromLocal8Bit(std::strerror(errno));
        else if (QFileInfo::exists(target.fileName()))
            target.remove();
    }
    if (!error.isEmpty())
        target.remove();
    return error;
}

} // namespace

FileCopy::CopyError::CopyError(Kind kind, const QString& detail)
    : std::runtime_error(detail.toStdString())
    , m_kind(kind)
    , m_detail(detail)
{
}

QString FileCopy::copy(const QUrl& url, const QString& folder, const std::function<QString()>& makeName)
{
    if (!url.isLocalFile())
        throw CopyError(Kind::notLocalFile, QStringLiteral("not a file on this computer"));
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.exists())
        throw CopyError(Kind::failed, QStringLiteral("the file isn't there."));
    if (!info.isFile())
        throw CopyError(Kind::notRegularFile, QStringLiteral("not a regular file"));

    // Opened without waiting: a FIFO put in the file's place meanwhile would
    // hold the open until some writer came. Anything but a regular file is
    // refused (a copy of a pipe or device might never end).
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw CopyError(Kind::failed, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw CopyError(Kind::notRegularFile, QStringLiteral("not a regular file"));
    }
    QFile source;
    if (!source.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw CopyError(Kind::failed, source.errorString());
    }

    QString error = QStringLiteral("no free name for the copy");
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString destination = QDir(folder).filePath(makeName());
        if (QFileInfo::exists(destination))
            continue;
        error = copyInto(source, destination);
        if (error.isEmpty())
            return destination;
    }
    throw CopyError(Kind::failed, error);
}

} // namespace olvo
