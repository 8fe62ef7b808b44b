/*
 * Puts a candidate folder through the same checks whether it comes from the user or from the
 * settings, and caches the outcome for the whole process. Reading the current folder fills that
 * cache on demand, while enabling and disabling write the settings first and the cache second.
 * Enabling then hands over to the project store, with the lock already released. The file
 * operations at the end hold no state and pass their work to Qt or the storage helpers.
 */
#include "document/SyncFolder.h"

#include "document/ProjectStore.h"
#include "document/StorageError.h"
#include "document/StorageFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

namespace olvo::SyncFolder {

namespace {

// An empty `root` with `resolved` set means the lookup found no usable folder, so a failed lookup
// is cached too and the disk is not checked again.
struct RootState {
    QMutex lock;
    std::optional<QString> root;
    bool resolved = false;
};

RootState& rootState()
{
    static RootState state;
    return state;
}

// Whether `path` or one of its parents is a project's folder: a folder named
// by a UUID that holds a document or sits in a "Projects" folder.
bool liesInsideProjectFolder(const QString& path)
{
    QDir dir(path);
    for (;;) {
        if (storage::uuidFromFolderName(dir.dirName())) {
            // For ".../Projects/<uuid>/media" the walk fails on "media", goes up to the UUID
            // folder and matches on the parent's name, even if no project.json exists there yet.
            const QString parentName = QFileInfo(dir.absolutePath()).dir().dirName();
            if (QFileInfo::exists(dir.filePath(QStringLiteral("project.json")))
                || parentName == QLatin1String("Projects"))
                return true;
        }
        if (dir.isRoot() || !dir.cdUp())
            return false;
    }
}

// The cleaned absolute path of a folder that may serve as the sync folder.
// Throws StorageError when it may not.
QString requireUsableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isAbsolute() || !info.isDir())
        throw StorageError(StorageError::Kind::folderNotUsable,
                           QStringLiteral("The folder doesn't exist or isn't a folder."));
    // Links are resolved before the checks, so a link placed elsewhere that leads into a project
    // is refused as well.
    const QString canonical = info.canonicalFilePath();
    // This is empty while the local projects folder doesn't exist; nothing can lie inside it then,
    // so that check is skipped.
    const QString local = QFileInfo(ProjectStore::localProjectsFolder()).canonicalFilePath();
    if (!local.isEmpty() && storage::isInside(canonical, local))
        throw StorageError(StorageError::Kind::folderInsideProjects,
                           QStringLiteral("The folder lies inside the projects folder."));
    if (liesInsideProjectFolder(canonical))
        throw StorageError(StorageError::Kind::folderInsideProjects,
                           QStringLiteral("The folder lies inside a project's folder."));
    // The path is returned with its links unresolved, so the setting keeps the route the user
    // picked.
    return QDir::cleanPath(info.absoluteFilePath());
}

std::optional<QString> resolveStoredFolder()
{
    const QString stored = QSettings().value(QLatin1String(kFolderSettingsKey)).toString();
    if (stored.isEmpty())
        return std::nullopt;
    try {
        return requireUsableFolder(stored);
    } catch (const StorageError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QString> currentRoot()
{
    RootState& state = rootState();
    // The lock is held during the lookup, so threads that ask first at the same time wait and
    // share one result.
    QMutexLocker locker(&state.lock);
    if (!state.resolved) {
        state.resolved = true;
        state.root = resolveStoredFolder();
    }
    return state.root;
}

bool isEnabled()
{
    return currentRoot().has_value();
}

QList<ProjectStore::MoveFailure> enable(const QString& folder)
{
    // Validation comes before any write, which is why a throw leaves both settings and cache
    // untouched.
    const QString path = requireUsableFolder(folder);
    {
        QSettings settings;
        settings.setValue(QLatin1String(kFolderSettingsKey), path);
        settings.sync();
    }
    {
        // This scope ends before the projects are moved: the mutex is not recursive, so a
        // currentRoot() call on this thread while it is held would deadlock.
        RootState& state = rootState();
        QMutexLocker locker(&state.lock);
        state.root = resolveStoredFolder();
        state.resolved = true;
    }
    return ProjectStore::moveProjectsIntoSyncFolder();
}

void disable()
{
    {
        QSettings settings;
        settings.remove(QLatin1String(kFolderSettingsKey));
        settings.sync();
    }
    RootState& state = rootState();
    QMutexLocker locker(&state.lock);
    state.root.reset();
    // Staying resolved makes the empty root final, without another look at the settings.
    state.resolved = true;
}

QString ensureDirectory(const QString& folder)
{
    QDir().mkpath(folder);
    return folder;
}

void coordinatedWrite(const QByteArray& bytes, const QString& path)
{
    storage::writeFileAtomically(bytes, path);
}

QByteArray coordinatedRead(const QString& path, qint64 maxBytes)
{
    return storage::readRegularFile(path, maxBytes);
}

bool needsDownload(const QString&)
{
    return false;
}

QFuture<void> ensureDownloaded(const QList<QUrl>&, std::function<void(double)>, double)
{
    // Every file of a sync folder is already on this machine: nothing is
    // pending, so the wait ends before its first poll.
    return QtFuture::makeReadyFuture();
}

namespace detail {

void forgetResolvedRoot()
{
    RootState& state = rootState();
    QMutexLocker locker(&state.lock);
    state.root.reset();
    // Clearing this flag, not the root, is what triggers the new lookup.
    state.resolved = false;
}

} // namespace detail

} // namespace olvo::SyncFolder
