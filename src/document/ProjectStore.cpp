#include "document/ProjectStore.h"

#include "document/DocumentError.h"
#include "document/JsonValues.h"
#include "document/ProjectStoreMedia.h"
#include "document/StorageError.h"
#include "document/StorageFiles.h"
#include "document/SyncFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <exception>
#include <limits>
#include <string_view>

namespace olvo::ProjectStore {

namespace {

const QString kDocumentName = QStringLiteral("project.json");
const QString kMediaFolderName = QStringLiteral("media");
const QString kRecordingsFolderName = QStringLiteral("Recordings");
const QString kProjectsFolderName = QStringLiteral("Projects");

struct DeletedProjects {
    QMutex lock;
    QSet<QUuid> ids;
};

DeletedProjects& deletedProjects()
{
    static DeletedProjects deleted;
    return deleted;
}

bool wasDeleted(const QUuid& id)
{
    DeletedProjects& deleted = deletedProjects();
    QMutexLocker locker(&deleted.lock);
    return deleted.ids.contains(id);
}

// The shared "Recordings" folder of the sync folder, created when missing.
std::optional<QString> recordingsFolder()
{
    if (const auto sync = SyncFolder::currentRoot())
        return SyncFolder::ensureDirectory(*sync + u'/' + kRecordingsFolderName);
    return std::nullopt;
}

// The project folder for `id` below `root`: an existing one in either letter
// case, or the upper-case one, created when missing.
QString projectFolderIn(const QString& root, const QUuid& id)
{
    if (auto existing = storage::findUuidFolder(root, id))
        return *existing;
    return SyncFolder::ensureDirectory(root + u'/' + storage::folderName(id));
}

Project loadFromFolder(const QString& folder, const QUuid& id, const MediaRegistrar& registrar,
                       QStringList* warnings, const std::stop_token& stop = {})
{
    // One byte beyond the limit is enough to refuse a larger document.
    const QByteArray bytes =
        SyncFolder::coordinatedRead(folder + u'/' + kDocumentName, Project::maxDocumentBytes + 1);
    // The nesting is bounded before a tree is built from the text: each
    // level costs the parser far more than the two bytes it takes on disk.
    // A document past the size limit is refused by the decoder unread.
    if (bytes.size() <= Project::maxDocumentBytes
        && json::textExceeds(std::string_view(bytes.constData(), std::size_t(bytes.size())), maxDocumentDepth,
                             std::numeric_limits<std::size_t>::max()))
        throw DocumentError(DocumentError::Kind::tooLarge,
                            QStringLiteral("The project can't be opened: its document nests deeper than %1 levels.")
                                .arg(maxDocumentDepth));
    Project project = Project::decodeJSON(bytes, warnings, stop);
    // The folder names the project: a document copied from another project,
    // or one without an id, must not become a second draft of that project.
    project.id = id;

    QStringList searchFolders{folder + u'/' + kMediaFolderName};
    if (const auto recordings = recordingsFolder())
        searchFolders.append(*recordings);
    rewriteMediaReferences(project, [&searchFolders](const QString& reference) {
        return relinkMediaReference(reference, searchFolders);
    });
    registerMedia(project, registrar);
    return project;
}

QString describe(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

// Moves one project folder into `targetRoot`: the whole folder is copied
// under a hidden name there, the original is set aside under a hidden name,
// the copy takes its name, and only then is the original removed. Throws
// StorageError when any step fails; both sides are as they were then.
void moveProjectFolder(const QFileInfo& entry, const QUuid& id, const QString& targetRoot)
{
    if (entry.isSymLink() || !entry.isDir())
        throw StorageError(StorageError::Kind::notARegularFile, QStringLiteral("It isn't a project folder."));
    if (storage::findUuidFolder(targetRoot, id))
        throw StorageError(StorageError::Kind::writeFailed,
                           QStringLiteral("A project folder of that name is already there."));

    QTemporaryDir partial(targetRoot + QStringLiteral("/.olvo-moving-XXXXXX"));
    if (!partial.isValid())
        throw StorageError(StorageError::Kind::folderUnavailable, partial.errorString());
    storage::copyFolderContents(entry.filePath(), partial.path());
    QFile::setPermissions(partial.path(), entry.permissions());

    // The original leaves its name first, in one rename, so that no moment
    // has two projects of the same id and a half-removed original is never
    // listed.
    const QString setAside =
        entry.absolutePath() + QStringLiteral("/.olvo-moved-") + entry.fileName() + u'-' + QUuid::createUuid().toString(QUuid::Id128);
    if (!QDir().rename(entry.filePath(), setAside))
        throw StorageError(StorageError::Kind::writeFailed,
                           QStringLiteral("The project folder couldn't be moved away from where it is."));
    const QString target = targetRoot + u'/' + storage::folderName(id);
    if (!QDir().rename(partial.path(), target)) {
        QDir().rename(setAside, entry.filePath());
        throw StorageError(StorageError::Kind::writeFailed,
                           QStringLiteral("The copy couldn't be put in place."));
    }
    partial.setAutoRemove(false);
    storage::removeFolder(setAside);
}

// Moves every project folder of `sourceRoot` into `targetRoot`, one at a
// time; entries not named by a UUID stay. Each failure is printed as
// "Olvo: couldn't move <name> <direction> — <reason>" and returned.
QList<MoveFailure> moveProjectFolders(const QString& sourceRoot, const QString& targetRoot, const QString& direction)
{
    QList<MoveFailure> failures;
    // The same folder reached twice, or one inside the other: nothing could
    // be moved safely.
    const QString canonicalTarget = QFileInfo(targetRoot).canonicalFilePath();
    const QString canonicalSource = QFileInfo(sourceRoot).canonicalFilePath();
    if (canonicalTarget.isEmpty() || canonicalSource.isEmpty() || storage::isInside(canonicalTarget, canonicalSource)
        || storage::isInside(canonicalSource, canonicalTarget))
        return failures;

    const QFileInfoList entries = QDir(sourceRoot).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const std::optional<QUuid> id = storage::uuidFromFolderName(entry.fileName());
        if (!id)
            continue;
        try {
            moveProjectFolder(entry, *id, targetRoot);
        } catch (const StorageError& error) {
            storage::printDiagnostic(QStringLiteral("Olvo: couldn't move ") + entry.fileName() + u' ' + direction
                                     + QStringLiteral(" — ") + error.description());
            failures.append(MoveFailure{*id, error.description()});
        }
    }
    return failures;
}

} // namespace

QString localProjectsFolder()
{
    return SyncFolder::ensureDirectory(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u'/'
                                       + kProjectsFolderName);
}

QString projectsRoot()
{
    if (const auto sync = SyncFolder::currentRoot())
        return SyncFolder::ensureDirectory(*sync + u'/' + kProjectsFolderName);
    return localProjectsFolder();
}

QString projectFolder(const QUuid& id)
{
    return projectFolderIn(projectsRoot(), id);
}

SaveOutcome save(const Project& project, const MediaRegistrar& registrar, const MediaSweep* sweep, Project* written,
                 const AdoptedMedia* adopted)
{
    if (wasDeleted(project.id))
        return SaveOutcome::projectDeleted;

    Project copy = project;
    copy.modifiedAt = Date::now();
    // Whichever way a name came (a stored draft renamed, say), the document
    // keeps what the reader and the editor keep of it.
    Project::cutName(copy.name);

    const QString folder = projectFolder(copy.id);
    const QString media = folder + u'/' + kMediaFolderName;
    if (!QDir().mkpath(media))
        throw StorageError(StorageError::Kind::folderUnavailable,
                           QStringLiteral("The project's media folder couldn't be created."));
    // Copies made earlier are taken only while they are still there.
    const auto storedReference = [adopted](const QString& reference) {
        const auto found = adopted->constFind(reference);
        if (found == adopted->constEnd() || *found == reference)
            return reference;
        const std::optional<QString> path = storage::localFilePath(*found);
        return path && QFileInfo(*path).isFile() ? *found : reference;
    };
    if (adopted) {
        rewriteMediaReferences(copy, storedReference);
    } else {
        MediaAdopter adopter({folder, media, recordingsFolder()}, registrar);
        rewriteMediaReferences(copy, [&adopter](const QString& reference) { return adopter.adopt(reference); });
    }

    // Encoding comes before any write, so a project that cannot be encoded
    // never replaces the document on disk.
    const QByteArray bytes = copy.encodeJSON();
    SyncFolder::coordinatedWrite(bytes, folder + u'/' + kDocumentName);
    if (sweep) {
        QList<Project> projects = sweep->reachable;
        projects.append(copy);
        removeUnreachableMedia(media, projects, sweep->released);
    }
    if (written)
        *written = std::move(copy);
    return SaveOutcome::saved;
}

AdoptedMedia adoptMedia(const Project& project, const MediaRegistrar& registrar, const AdoptedMedia& known,
                        const std::stop_token& stop)
{
    if (wasDeleted(project.id) || stop.stop_requested())
        return {};
    const QString folder = projectFolder(project.id);
    const QString media = folder + u'/' + kMediaFolderName;
    if (!QDir().mkpath(media))
        return {};
    MediaAdopter adopter({folder, media, recordingsFolder()}, registrar, stop);
    Project references = project;
    rewriteMediaReferences(references, [&](const QString& reference) {
        if (!known.contains(reference) && !stop.stop_requested())
            adopter.adopt(reference);
        return reference;
    });
    return adopter.settled();
}

Project load(const QUuid& id, const MediaRegistrar& registrar, QStringList* warnings)
{
    return loadFromFolder(projectFolder(id), id, registrar, warnings);
}

QList<Project> list(const MediaRegistrar& registrar, const ListOptions& options)
{
    const QString root = projectsRoot();
    const QFileInfoList entries =
        QDir(root).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);

    QList<Project> projects;
    QSet<QUuid> seen;
    for (const QFileInfo& entry : entries) {
        if (options.stop.stop_requested())
            break;
        const std::optional<QUuid> id = storage::uuidFromFolderName(entry.fileName());
        if (!id || seen.contains(*id))
            continue;
        seen.insert(*id);
        const QString folder = projectFolderIn(root, *id);
        const QFileInfo document(folder + u'/' + kDocumentName);
        if (!document.exists() || SyncFolder::needsDownload(document.filePath()))
            continue;
        try {
            QStringList warnings;
            projects.append(loadFromFolder(folder, *id, registrar, &warnings, options.stop));
            if (options.warnings && !warnings.isEmpty())
                options.warnings->insert(*id, warnings);
        } catch (const std::exception& error) {
            if (options.stop.stop_requested())
                break;
            storage::printDiagnostic(QStringLiteral("Olvo: couldn't load draft ") + storage::folderName(*id)
                                     + QStringLiteral(" — ") + describe(error));
        }
    }
    std::stable_sort(projects.begin(), projects.end(), [](const Project& a, const Project& b) {
        return a.modifiedAt.secondsSinceReferenceDate > b.modifiedAt.secondsSinceReferenceDate;
    });
    return projects;
}

void deleteProject(const QUuid& id)
{
    {
        DeletedProjects& deleted = deletedProjects();
        QMutexLocker locker(&deleted.lock);
        deleted.ids.insert(id);
    }
    if (const auto folder = storage::findUuidFolder(projectsRoot(), id))
        storage::removeFolder(*folder);
}

QStringList mediaReferences(const Project& project)
{
    QSet<QString> seen;
    QStringList references;
    const auto consider = [&](const QString& reference) {
        if (seen.contains(reference))
            return;
        seen.insert(reference);
        references.append(reference);
    };
    for (const VideoClip& clip : project.videoClips)
        consider(clip.assetID);
    for (const OverlayClip& overlay : project.overlays)
        consider(overlay.video.assetID);
    for (const AudioClip& clip : project.audioClips)
        consider(clip.assetID);
    return references;
}

QList<QUrl> mediaURLs(const Project& project)
{
    QList<QUrl> urls;
    for (const QString& reference : mediaReferences(project)) {
        if (storage::localFilePath(reference))
            urls.append(QUrl(reference));
    }
    return urls;
}

QList<MoveFailure> moveProjectsIntoSyncFolder()
{
    const auto sync = SyncFolder::currentRoot();
    if (!sync)
        return {};
    const QString targetRoot = SyncFolder::ensureDirectory(*sync + u'/' + kProjectsFolderName);
    return moveProjectFolders(localProjectsFolder(), targetRoot, QStringLiteral("into the sync folder"));
}

QList<MoveFailure> moveProjectsOutOfSyncFolder(const QString& syncFolder)
{
    const QString sourceRoot = syncFolder + u'/' + kProjectsFolderName;
    if (!QFileInfo(sourceRoot).isDir())
        return {};
    return moveProjectFolders(sourceRoot, localProjectsFolder(), QStringLiteral("out of the sync folder"));
}

} // namespace olvo::ProjectStore
