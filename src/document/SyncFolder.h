#pragma once

#include "document/ProjectStore.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The user's sync folder: any folder the user picks (one that another
// machine or a phone app also reads), remembered as a plain path in the
// settings. Projects then live in its "Projects" folder and stream
// recordings in its shared "Recordings" folder. The operations below also
// give every project document its whole-file reads and atomic writes.
//
// State: the folder in effect, worked out from the settings once per process
// on first use and changed only by enable and disable, under one lock.
namespace olvo::SyncFolder {

// The settings key that holds the sync folder's path; absent when off.
inline constexpr char kFolderSettingsKey[] = "olvo.sync.folderBookmark";

// The sync folder in effect, or none. Never fails. A stored folder that is
// missing, no folder, or lies inside the projects folder or a project counts
// as none for this process; its setting stays, so the next launch tries it
// again.
std::optional<QString> currentRoot();

// Whether a sync folder is in effect.
bool isEnabled();

// Makes `folder` the sync folder: stores it, puts it in effect at once and
// moves the projects of the local projects folder into it; returns the
// projects that could not be moved (they stay local). Throws
// StorageError (folderNotUsable, folderInsideProjects) when the folder is
// missing, is no folder, or lies inside the local projects folder or inside
// a project's folder; nothing has changed then.
QList<ProjectStore::MoveFailure> enable(const QString& folder);

// Forgets the sync folder. The projects in it stay where they are; from now
// on the local projects folder is used. Never fails.
void disable();

// Creates `folder` with any missing parents; a failure is ignored. Returns
// the folder.
QString ensureDirectory(const QString& folder);

// Replaces the file at `path` with `bytes` atomically (temporary file,
// flush, rename). Throws StorageError; the old file stays whole then.
void coordinatedWrite(const QByteArray& bytes, const QString& path);

// The content of the regular file at `path`, or its first `maxBytes` bytes
// when it is longer (a negative `maxBytes` reads it whole). Throws
// StorageError.
QByteArray coordinatedRead(const QString& path, qint64 maxBytes = -1);

// Whether the file still has to arrive from a cloud service. Files in a
// sync folder here are plain local files, so this is always false.
bool needsDownload(const QString& path);

// Waits until the given files have arrived, reporting the fraction present
// to `reportProgress` after every poll (from any thread). With nothing to
// download, which is always the case here, it reports nothing and the
// returned future is finished at once. Never fails.
QFuture<void> ensureDownloaded(const QList<QUrl>& files, std::function<void(double)> reportProgress,
                               double timeoutSeconds);

namespace detail {
// Makes the next currentRoot() read the settings again, as a new process
// would. For tests.
void forgetResolvedRoot();
} // namespace detail

} // namespace olvo::SyncFolder
