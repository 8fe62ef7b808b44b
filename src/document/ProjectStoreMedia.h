#pragma once

// The media side of project storage: adopting outside media into a project
// folder on save, finding moved media again on load, and registering media
// with the engine.

#include "document/MediaRegistrar.h"
#include "document/Project.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stop_token>

namespace olvo::ProjectStore {

// Applies `transform` to every media reference of `project`, in this order:
// main-track clips, overlay videos, then each audio clip's `assetID` and its
// `originalAssetID` when present.
void rewriteMediaReferences(Project& project, const std::function<QString(const QString&)>& transform);

// Copies the media files that one save, or one adoption run, meets into the
// project's folders. Each distinct reference is examined and copied once.
class MediaAdopter {
public:
    struct Folders {
        QString project;                   // the project folder
        QString media;                     // its "media" folder
        std::optional<QString> recordings; // the sync folder's "Recordings", when set
    };

    // Once `stop` is requested, no further file is copied or compared and a
    // copy under way is given up.
    MediaAdopter(Folders folders, const MediaRegistrar& registrar, std::stop_token stop = {});

    // The reference to store for `reference`: unchanged when it is no local
    // file URL, names no regular file (or a kernel file), or already lies in
    // the project folder or the Recordings folder; otherwise the reference
    // of the adopted copy, or unchanged when no copy could be made.
    QString adopt(const QString& reference);

    // Every reference examined so far with the reference to store for it,
    // leaving out those whose copy failed or was stopped (another try may
    // still adopt them).
    QHash<QString, QString> settled() const;

private:
    std::optional<QString> placeCopy(const QString& source, const QString& folder, const QString& name) const;

    Folders m_folders;
    const MediaRegistrar& m_registrar;
    std::stop_token m_stop;
    QHash<QString, QString> m_adopted;
    QSet<QString> m_failed;
};

// `reference` itself when it is no local file URL or its file exists;
// otherwise the reference of the first regular file of the same name in
// `searchFolders`, or `reference` when there is none.
QString relinkMediaReference(const QString& reference, const QStringList& searchFolders);

// Removes the regular files directly in `mediaFolder` that `released`
// refers to and no reference of `projects` can reach: neither by its path
// nor, for a reference whose file is missing, by its file name (loading
// relinks such a reference by name). Files `released` does not name,
// hidden entries, links and folders stay. Failures are ignored.
void removeUnreachableMedia(const QString& mediaFolder, const QList<Project>& projects,
                            const QList<Project>& released);

// Hands each distinct local media file of `project` to `registrar`. Paths
// that exist but are no regular file, or are kernel files, are left alone.
void registerMedia(const Project& project, const MediaRegistrar& registrar);

} // namespace olvo::ProjectStore
