#pragma once

#include "document/MediaRegistrar.h"
#include "document/Project.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <stop_token>

// Project storage: every project is a folder named by its id (upper-case
// UUID) in the projects root, holding "project.json" and a "media" folder
// with copies of the media it uses. The projects root is the sync folder's
// "Projects" when a sync folder is set, otherwise the application data
// folder's "Projects"; it is worked out again on every call.
//
// The operations run on the caller's thread and block it during file work.
// The only state is the set of projects deleted in this process, under one
// lock: no save ever brings one of them back.
namespace olvo::ProjectStore {

enum class SaveOutcome {
    saved,           // the document was written
    projectDeleted,  // the project was deleted in this process; nothing was written
};

// Media references mapped to the references a project's document stores for
// them: those of their copies in its folder, or themselves (adoptMedia).
using AdoptedMedia = QHash<QString, QString>;

// Writes a copy of `project`, stamped with the current time, with its outside
// media copied into the project folder (recordings named "live-…" into the
// sync folder's "Recordings" when a sync folder is set) and its references
// pointing at the copies. With `adopted`, the save copies and reads no media
// file at all: a reference that `adopted` maps to a copy that is still a
// regular file is stored as the copy's reference, every other reference as
// it stands. The caller's value is not changed. A file of the
// same name already there is taken only when it holds the same bytes;
// otherwise the copy gets a name of its own. Throws StorageError when the
// media folder cannot be created or the document cannot be written, and
// DocumentError when the project cannot be encoded; the previous document
// stays whole then.
//
// With a `sweep`, the save then also removes files of the project's "media"
// folder that can no longer be reached, but only files that `sweep->released`
// refers to (the document the caller last read or wrote itself): a file
// neither the written document nor any of `sweep->reachable` (the open
// project's undo and redo snapshots) refers to, directly or, for a reference
// whose file is gone, by the file name that loading would find again.
// Files the caller never referred to (copied in by hand or by another
// device) stay, as do hidden entries, links and anything but regular files;
// the shared "Recordings" folder is never touched. Nothing is removed when
// the document was not written. `written`, when given, receives the
// document as written (its media references pointing into the folder).
struct MediaSweep {
    QList<Project> reachable;
    QList<Project> released;
};
[[nodiscard]] SaveOutcome save(const Project& project, const MediaRegistrar& registrar = {},
                               const MediaSweep* sweep = nullptr, Project* written = nullptr,
                               const AdoptedMedia* adopted = nullptr);

// Copies the outside media of `project` into its project folder as a save
// without `adopted` does, leaving the document alone, and returns each
// reference it examined with the reference to store for it: the copy's
// (registered with `registrar`), or the reference itself when it needs no
// copy (no local file, or already in the project or Recordings folder). A
// reference is mapped to a copy only once the copy is complete under its
// final name and the source did not change while it was copied; one whose
// copy failed is left out, so that a later run tries again. References in
// `known` are not examined again. Once `stop` is requested it returns soon
// with what is complete, and a copy under way leaves nothing behind. Nothing
// is done for a project deleted in this process. Runs on any thread.
AdoptedMedia adoptMedia(const Project& project, const MediaRegistrar& registrar, const AdoptedMedia& known = {},
                        const std::stop_token& stop = {});

// The deepest nesting of arrays and objects a stored document may have: far
// beyond what this program writes (about ten levels).
inline constexpr int maxDocumentDepth = 64;

// Reads the project stored under `id`, finds missing media again by file
// name in its "media" folder and the shared "Recordings" folder, and
// registers every media file. The project takes the id of its folder,
// whatever its document says. Throws StorageError when the document cannot
// be read and DocumentError when it cannot be decoded or is larger than the
// program opens (Project::maxDocumentBytes, Project::maxListLength; the
// document is not read whole then) or nests deeper than maxDocumentDepth
// (refused before it is parsed). What the reader changed to open it
// (Project::decodeJSON) is said in `warnings`.
//
// Storage keeps no state but the deleted set, so loading and listing may
// run on a worker thread.
Project load(const QUuid& id, const MediaRegistrar& registrar = {}, QStringList* warnings = nullptr);

struct ListOptions {
    // Receives, by project id, what the reader changed to open each listed
    // project.
    QHash<QUuid, QStringList>* warnings = nullptr;
    // Once a stop is requested, the listing returns the projects read so
    // far; a document being read then is given up part-way.
    std::stop_token stop;
};

// Every readable stored project, newest `modifiedAt` first (equal times in
// folder order). Entries not named by a UUID and folders without a document
// are skipped silently; a document that fails to load is skipped with the
// line "Olvo: couldn't load draft <ID> — <reason>". Never fails.
QList<Project> list(const MediaRegistrar& registrar = {}, const ListOptions& options = {});

// Removes the project's folder for good and remembers the id for the rest of
// the process. Never fails.
void deleteProject(const QUuid& id);

// The distinct media references of the main-track, overlay and audio clips
// of `project`, whatever they name, in that order.
QStringList mediaReferences(const Project& project);
// The distinct file URLs among them, in no particular order.
QList<QUrl> mediaURLs(const Project& project);

// A project folder that could not be moved, and why.
struct MoveFailure {
    QUuid id;
    QString reason;
};

// Moves every project folder of the local projects folder into the sync
// folder's "Projects", one folder at a time, document and media together:
// copied under a hidden name there, the original set aside under a hidden
// name, the copy renamed, and only then the original removed. A project
// already present there is left alone on both sides. Failures leave both
// sides as they were, are printed as "Olvo: couldn't move <name> into the
// sync folder — <reason>" and are returned.
QList<MoveFailure> moveProjectsIntoSyncFolder();

// The same the other way: every project folder of `syncFolder`'s "Projects"
// moves into the local projects folder. Failures are printed as "Olvo:
// couldn't move <name> out of the sync folder — <reason>" and returned.
QList<MoveFailure> moveProjectsOutOfSyncFolder(const QString& syncFolder);

// The folder that holds the projects now, created when missing.
QString projectsRoot();
// The application data folder's "Projects", created when missing.
QString localProjectsFolder();
// The folder of the project `id` in the projects root (matched in either
// letter case), created when missing.
QString projectFolder(const QUuid& id);

} // namespace olvo::ProjectStore
