#include "streaming/session/RecordingFiles.h"

#include "platform/media/MediaAsset.h"
#include "platform/system/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>
#include <QUuid>

#include <cmath>

namespace olvo {

RecordingFiles::RecordingFiles(QString folder, qint64 minimumFreeBytes)
    : m_folder(std::move(folder))
    , m_minimumFreeBytes(minimumFreeBytes)
{
}

QString RecordingFiles::defaultFolder()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/olvo-studio/Recordings");
}

RecordingFiles::Names RecordingFiles::reserve() const
{
    // Made and checked (ours alone, mode 0700) as the temporary files' folder is.
    const QString folder = TemporaryFiles(m_folder).folder();
    const QStorageInfo storage(folder);
    const qint64 available = storage.bytesAvailable();
    if (available >= 0 && available < m_minimumFreeBytes) {
        throw SpaceError(QStringLiteral("There isn't enough free disk space for a recording (%1 MB free in %2).")
                             .arg(available / (1024 * 1024))
                             .arg(folder)
                             .toStdString());
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString stem = folder + QStringLiteral("/live-") + id;
    return {stem + QStringLiteral(".mp4"), stem + QStringLiteral("-vertical.mp4")};
}

std::optional<double> RecordingFiles::durationOf(const QString& path)
{
    try {
        MediaAsset asset(QUrl::fromLocalFile(path));
        const double seconds = asset.duration().seconds();
        if (std::isfinite(seconds))
            return seconds;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void RecordingFiles::remove(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace olvo
