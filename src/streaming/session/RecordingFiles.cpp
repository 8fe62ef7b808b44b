#include "streaming/session/RecordingFiles.h"

#include "platform/media/MediaAsset.h"
#include "platform/system/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>
#include <QUuid>

#include <algorithm>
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

QList<RecordingFiles::Leftover> RecordingFiles::leftovers(const QSet<QString>& busy, const QDateTime& now) const
{
    const QString verticalSuffix = QStringLiteral("-vertical.mp4");
    QMap<QString, Leftover> streams; // by the main file's path
    QStringList verticals;
    const QFileInfoList files = QDir(m_folder).entryInfoList({QStringLiteral("live-*.mp4")}, QDir::Files);
    for (const QFileInfo& file : files) {
        const QString path = file.absoluteFilePath();
        if (busy.contains(path))
            continue;
        if (path.endsWith(verticalSuffix)) {
            verticals.append(path);
            continue;
        }
        streams.insert(path, Leftover{path, std::nullopt, file.lastModified()});
    }
    for (const QString& vertical : verticals) {
        const QString main = vertical.chopped(verticalSuffix.size()) + QStringLiteral(".mp4");
        if (auto found = streams.find(main); found != streams.end())
            found->vertical = vertical;
        else if (!busy.contains(main) && QFileInfo(vertical).lastModified().daysTo(now) > keepDays)
            remove(vertical);
    }
    QList<Leftover> kept;
    for (const Leftover& stream : std::as_const(streams)) {
        if (stream.writtenAt.daysTo(now) > keepDays) {
            remove(stream.main);
            if (stream.vertical)
                remove(*stream.vertical);
            continue;
        }
        kept.append(stream);
    }
    std::sort(kept.begin(), kept.end(),
              [](const Leftover& a, const Leftover& b) { return a.writtenAt > b.writtenAt; });
    return kept;
}

std::optional<QString> RecordingFiles::moveInto(const QString& path, const QString& folder,
                                                const std::function<void(double)>& progress)
{
    const QFileInfo source(path);
    if (!source.isFile() || !QDir().mkpath(folder))
        return std::nullopt;
    QString target = folder + u'/' + source.fileName();
    for (int number = 2; QFileInfo::exists(target); ++number) {
        if (number > 1000)
            return std::nullopt;
        target = folder + u'/' + source.completeBaseName() + u'-' + QString::number(number) + u'.' + source.suffix();
    }
    if (QFile::rename(path, target)) {
        if (progress)
            progress(1);
        return target;
    }
    // Another disk: copied piece by piece, the original deleted last.
    QFile in(path);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return std::nullopt;
    const qint64 total = in.size();
    qint64 done = 0;
    QByteArray chunk;
    bool whole = true;
    while (!in.atEnd()) {
        chunk = in.read(qint64(4) << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            whole = false;
            break;
        }
        done += chunk.size();
        if (progress && total > 0)
            progress(double(done) / double(total));
    }
    whole = whole && done == total && out.flush();
    out.close();
    if (!whole || out.error() != QFileDevice::NoError) {
        QFile::remove(target);
        return std::nullopt;
    }
    in.close();
    QFile::remove(path);
    return target;
}

} // namespace olvo
