/*
 * Names, lists, expires and moves the recordings in one folder. reserve() only hands out names;
 * leftovers() later pairs the files by those names and deletes streams whose note in the store is
 * too old. noteShown() writes that note and so starts the clock. Each public method that uses the
 * notes holds one process-wide mutex from reading to writing, while readShown() and writeShown()
 * take no lock themselves and rely on their caller for it.
 */
#include "streaming/session/RecordingFiles.h"

#include "platform/media/MediaAsset.h"
#include "platform/system/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QMap>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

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
    // QStorageInfo gives -1 when it knows nothing of the volume; that passes, so only a known
    // shortage stops a recording.
    if (available >= 0 && available < m_minimumFreeBytes) {
        throw SpaceError(QStringLiteral("There isn't enough free disk space for a recording (%1 MB free in %2).")
                             .arg(available / (1024 * 1024))
                             .arg(folder)
                             .toStdString());
    }
    // leftovers() recognises files by this "live-" prefix and the "-vertical.mp4" ending, so the
    // names here and the patterns there must change together.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString stem = folder + QStringLiteral("/live-") + id;
    return {stem + QStringLiteral(".mp4"), stem + QStringLiteral("-vertical.mp4")};
}

std::optional<double> RecordingFiles::durationOf(const QString& path)
{
    try {
        MediaAsset asset(QUrl::fromLocalFile(path));
        const double seconds = asset.duration().seconds();
        // An infinite or NaN length counts as unreadable, like an exception.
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

namespace {

const QString shownStore = QStringLiteral("shown.json");
// The notes are read, changed and written on the GUI thread and the
// workers that look through the folder: one at a time.
std::mutex shownLock;

} // namespace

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
        // A vertical name also matches "live-*.mp4", so it must be sorted out here or it would be
        // listed as a stream of its own.
        if (path.endsWith(verticalSuffix)) {
            verticals.append(path);
            continue;
        }
        streams.insert(path, Leftover{path, std::nullopt, file.lastModified()});
    }
    // Pairing waits until every main file is in `streams`, as a vertical file can be listed before
    // its main one: "live-A-vertical.mp4" looks for "live-A.mp4". A busy main file was left out of
    // `streams`, so `busy` is asked again before a vertical file counts as orphaned.
    for (const QString& vertical : verticals) {
        const QString main = vertical.chopped(verticalSuffix.size()) + QStringLiteral(".mp4");
        if (auto found = streams.find(main); found != streams.end())
            found->vertical = vertical;
        else if (!busy.contains(main) && QFileInfo(vertical).lastModified().daysTo(now) > keepDays)
            remove(vertical);
    }
    // Held to the end of the method. The mutex isn't recursive, so firstShown() and noteShown()
    // must not be called from here on.
    const std::lock_guard lock(shownLock);
    QMap<QString, QDateTime> shown = readShown();
    bool forgot = false;
    QList<Leftover> kept;
    for (const Leftover& stream : std::as_const(streams)) {
        const QString name = QFileInfo(stream.main).fileName();
        const auto first = shown.constFind(name);
        // daysTo() counts changes of date, not spans of 24 hours: a stream shown on the 1st stays
        // through the 8th and goes on the 9th. Without a note a stream has no age and is kept.
        if (first != shown.cend() && first->daysTo(now) > keepDays) {
            remove(stream.main);
            if (stream.vertical)
                remove(*stream.vertical);
            continue;
        }
        kept.append(stream);
    }
    // Notes of recordings no longer in the folder go.
    for (auto note = shown.begin(); note != shown.end();) {
        // This also drops the notes of the main files deleted just above. Where a deletion failed,
        // file and note both stay, and the next call tries again. Busy recordings keep their notes
        // because their files exist.
        if (!QFileInfo::exists(m_folder + u'/' + note.key())) {
            // erase() returns the next note, which is why the loop head doesn't advance.
            note = shown.erase(note);
            forgot = true;
        } else {
            ++note;
        }
    }
    if (forgot)
        writeShown(shown);
    // Until here the order is that of the map, by path.
    std::sort(kept.begin(), kept.end(),
              [](const Leftover& a, const Leftover& b) { return a.writtenAt > b.writtenAt; });
    return kept;
}


// Call with shownLock held. Text that isn't a JSON object gives an empty map, and an entry whose
// time doesn't parse is left out, so it disappears from the store at the next write.
QMap<QString, QDateTime> RecordingFiles::readShown() const
{
    QMap<QString, QDateTime> shown;
    QFile file(m_folder + u'/' + shownStore);
    if (!file.open(QIODevice::ReadOnly))
        return shown;
    const QJsonObject notes = QJsonDocument::fromJson(file.readAll()).object();
    for (auto note = notes.begin(); note != notes.end(); ++note) {
        const QDateTime when = QDateTime::fromString(note.value().toString(), Qt::ISODate);
        if (when.isValid())
            shown.insert(note.key(), when);
    }
    return shown;
}

// Call with shownLock held. The map replaces the whole store, so it must hold each note that is to
// survive. QSaveFile writes to a temporary file and renames it in commit(), so a failed write
// leaves the earlier notes as they were.
void RecordingFiles::writeShown(const QMap<QString, QDateTime>& shown) const
{
    QJsonObject notes;
    // Written in UTC, the text ends in "Z" and means the same moment after the computer's time
    // zone changes.
    for (auto note = shown.begin(); note != shown.end(); ++note)
        notes.insert(note.key(), note.value().toUTC().toString(Qt::ISODate));
    QSaveFile file(m_folder + u'/' + shownStore);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stdout, "Olvo: couldn't note the recordings shown — %s\n", qPrintable(file.errorString()));
        return;
    }
    file.write(QJsonDocument(notes).toJson(QJsonDocument::Compact));
    if (!file.commit())
        std::fprintf(stdout, "Olvo: couldn't note the recordings shown — %s\n", qPrintable(file.errorString()));
}

// Only the file name in `path` counts; its folder is not compared with this one.
std::optional<QDateTime> RecordingFiles::firstShown(const QString& path) const
{
    const std::lock_guard lock(shownLock);
    const QMap<QString, QDateTime> shown = readShown();
    const auto found = shown.constFind(QFileInfo(path).fileName());
    if (found == shown.cend())
        return std::nullopt;
    return *found;
}

void RecordingFiles::noteShown(const QString& path, const QDateTime& when) const
{
    const std::lock_guard lock(shownLock);
    QMap<QString, QDateTime> shown = readShown();
    const QString name = QFileInfo(path).fileName();
    // Overwriting an earlier time would restart the keepDays clock at each showing, and the
    // recording would never expire. A note for a file that isn't in the folder would be dropped by
    // the next leftovers() anyway.
    if (shown.contains(name) || !QFileInfo::exists(m_folder + u'/' + name))
        return;
    shown.insert(name, when);
    writeShown(shown);
}

std::optional<QString> RecordingFiles::moveInto(const QString& path, const QString& folder,
                                                const std::function<void(double)>& progress)
{
    const QFileInfo source(path);
    if (!source.isFile() || !QDir().mkpath(folder))
        return std::nullopt;
    QString target = folder + u'/' + source.fileName();
    // With "live-A.mp4" taken, "live-A-2.mp4" is tried, then "live-A-3.mp4", up to "-1000"; if
    // that is taken too, nothing is moved.
    for (int number = 2; QFileInfo::exists(target); ++number) {
        if (number > 1000)
            return std::nullopt;
        target = folder + u'/' + source.completeBaseName() + u'-' + QString::number(number) + u'.' + source.suffix();
    }
    // QFile::rename() doesn't replace an existing file, and NewOnly below refuses one too, so a
    // file that appears at `target` after the search isn't overwritten.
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
    // The size at the start is what the copy is measured against: if the source grows or shrinks
    // meanwhile, `done` differs from it and the copy is thrown away.
    const qint64 total = in.size();
    qint64 done = 0;
    QByteArray chunk;
    bool whole = true;
    while (!in.atEnd()) {
        // Pieces of 4 MiB: a 10 MiB file reports 0.4, 0.8 and 1. An empty piece before the end
        // means that reading failed.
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
    // Closing can fail as well, so the error is looked at after close(). `whole` is kept apart
    // because a successful close() clears an earlier error.
    if (!whole || out.error() != QFileDevice::NoError) {
        QFile::remove(target);
        return std::nullopt;
    }
    in.close();
    QFile::remove(path);
    return target;
}

} // namespace olvo
