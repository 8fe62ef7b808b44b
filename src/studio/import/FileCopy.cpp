#include "studio/import/FileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo {

namespace {

using Kind = FileCopy::CopyError::Kind;

constexpr qint64 kCopyChunk = 1 << 20;
constexpr int kNameAttempts = 4;

// Copies `source` into a file that must not exist yet; removes what it
// wrote when anything fails. Returns the error text, empty on success.
QString copyInto(QFile& source, const QString& destination)
{
    QFile target(destination);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return target.errorString();
    target.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QString error;
    while (error.isEmpty()) {
        const QByteArray buffer = source.read(kCopyChunk);
        if (buffer.isEmpty()) {
            if (source.error() != QFileDevice::NoError)
                error = source.errorString();
            break;
        }
        if (target.write(buffer) != buffer.size())
            error = target.errorString();
    }
    if (error.isEmpty() && !target.flush())
        error = target.errorString();
    target.close();
    if (error.isEmpty() && target.error() != QFileDevice::NoError)
        error = target.errorString();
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
        source.seek(0);
        error = copyInto(source, destination);
        if (error.isEmpty())
            return destination;
    }
    throw CopyError(Kind::failed, error);
}

} // namespace olvo
