#include "studio/import/FileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        throw CopyError(Kind::failed, source.errorString());
    if (source.isSequential()) // replaced by a pipe or device meanwhile: a copy might never end
        throw CopyError(Kind::notRegularFile, QStringLiteral("not a regular file"));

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
