/*
 * Ties media references, which are URL strings, to files on disk. One walk rewrites references in
 * place; another visits each distinct local file for registration and removal. The adopter
 * remembers its answer for each reference, so that a project rewritten through it copies a file
 * once however many clips share it. File names link the steps: a copy keeps its source's name
 * where it can, relinking searches by that name, and removal spares files that such a search would
 * still find.
 */
#include "document/ProjectStoreMedia.h"

#include "document/StorageError.h"
#include "document/StorageFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace olvo::ProjectStore {

namespace {

// Enough candidate names for any real clash; past it the file stays where it is.
constexpr int kMaxNameAttempts = 1000;

// "clip.mp4" → "clip-2.mp4"; a name without an extension gets the number at its end.
QString numberedName(const QString& name, int number)
{
    // Only the last dot counts: "a.tar.gz" becomes "a.tar-2.gz". A dot at position 0 starts a
    // hidden name, not an extension, so ".clip" becomes ".clip-2".
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name + u'-' + QString::number(number);
    return name.left(dot) + u'-' + QString::number(number) + name.mid(dot);
}

bool occupied(const QString& path)
{
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is gone; isSymLink() makes such a
    // name count as taken too.
    return info.exists() || info.isSymLink();
}

QString referenceFor(const QString& path, const MediaRegistrar& registrar)
{
    const QUrl url = QUrl::fromLocalFile(path);
    // With a registrar, the reference it returns is the one that gets stored.
    return registrar ? registrar(url) : mediaReference(url);
}

// Calls `visit` once with each distinct media reference of `projects` that
// names a local file, and its path; in the order of rewriteMediaReferences.
void forEachLocalMedia(const QList<Project>& projects,
                       const std::function<void(const QString& reference, const QString& path)>& visit)
{
    QSet<QString> seen;
    const auto consider = [&](const QString& reference) {
        if (seen.contains(reference))
            return;
        // Compared as text, before parsing: two spellings of one path are visited separately,
        // while a repeated reference that names no local file is parsed once.
        seen.insert(reference);
        if (const std::optional<QString> path = storage::localFilePath(reference))
            visit(reference, *path);
    };
    for (const Project& project : projects) {
        for (const VideoClip& clip : project.videoClips)
            consider(clip.assetID);
        for (const OverlayClip& overlay : project.overlays)
            consider(overlay.video.assetID);
        for (const AudioClip& clip : project.audioClips) {
            consider(clip.assetID);
            if (clip.originalAssetID)
                consider(*clip.originalAssetID);
        }
    }
}

} // namespace

void rewriteMediaReferences(Project& project, const std::function<QString(const QString&)>& transform)
{
    // `transform` runs for every occurrence, repeats included, so a costly one has to remember its
    // answers, as MediaAdopter::adopt does.
    for (VideoClip& clip : project.videoClips)
        clip.assetID = transform(clip.assetID);
    for (OverlayClip& overlay : project.overlays)
        overlay.video.assetID = transform(overlay.video.assetID);
    for (AudioClip& clip : project.audioClips) {
        clip.assetID = transform(clip.assetID);
        if (clip.originalAssetID)
            clip.originalAssetID = transform(*clip.originalAssetID);
    }
}

// The registrar is kept by reference and must outlive the adopter.
MediaAdopter::MediaAdopter(Folders folders, const MediaRegistrar& registrar, std::stop_token stop)
    : m_folders(std::move(folders))
    , m_registrar(registrar)
    , m_stop(std::move(stop))
{
    // A Recordings folder that does not exist is not created here; recordings then go into the
    // project's "media" folder like other files.
    if (m_folders.recordings && !QFileInfo(*m_folders.recordings).isDir())
        m_folders.recordings.reset();
}

QString MediaAdopter::adopt(const QString& reference)
{
    // Failed copies are answered from here too, so one run does not try the same reference twice.
    if (auto known = m_adopted.constFind(reference); known != m_adopted.constEnd())
        return *known;

    QString result = reference;
    const std::optional<QString> path = storage::localFilePath(reference);
    const bool alreadyAdopted = path
        && (storage::isInside(*path, m_folders.project)
            || (m_folders.recordings && storage::isInside(*path, *m_folders.recordings)));
    // Files under /proc can pass isFile() as regular ones, hence the separate kernel test.
    if (path && !alreadyAdopted && QFileInfo(*path).isFile() && !storage::isKernelFile(*path)) {
        const QString name = QFileInfo(*path).fileName();
        if (storage::isSafeFileName(name)) {
            const bool isRecording = name.startsWith(QLatin1String("live-")) && m_folders.recordings;
            const QString folder = isRecording ? *m_folders.recordings : m_folders.media;
            // On failure `result` is still the outside reference, so the clip keeps pointing at
            // its source.
            if (const auto copy = placeCopy(*path, folder, name))
                result = referenceFor(*copy, m_registrar);
            else
                m_failed.insert(reference);
        }
    }
    m_adopted.insert(reference, result);
    return result;
}

QHash<QString, QString> MediaAdopter::settled() const
{
    // The removals work on a copy, so adopt() still knows the failed references.
    QHash<QString, QString> settled = m_adopted;
    for (const QString& reference : m_failed)
        settled.remove(reference);
    return settled;
}

// The path of a file in `folder` that holds the bytes of `source`: an
// existing file of the same content under the name or a numbered variant of
// it, or a new copy under the first free one. None when copying fails.
std::optional<QString> MediaAdopter::placeCopy(const QString& source, const QString& folder,
                                               const QString& name) const
{
    // If "clip.mp4" is taken by other bytes and "clip-2.mp4" holds the same bytes as the source,
    // the second attempt returns "clip-2.mp4" without copying, so repeated saves do not pile up
    // copies.
    for (int attempt = 1; attempt <= kMaxNameAttempts && !m_stop.stop_requested(); ++attempt) {
        const QString candidate = folder + u'/' + (attempt == 1 ? name : numberedName(name, attempt));
        if (!occupied(candidate)) {
            try {
                storage::copyRegularFile(source, candidate, m_stop);
                return candidate;
            } catch (const StorageError&) {
                // Any failure ends the search, including a name that was taken while copying; the
                // caller records it so that a later run can try again.
                return std::nullopt;
            }
        }
        // A stop also makes this false; the loop condition then ends the search before another
        // name is tried.
        if (storage::sameContent(source, candidate, m_stop))
            return candidate;
    }
    return std::nullopt;
}

QString relinkMediaReference(const QString& reference, const QStringList& searchFolders)
{
    const std::optional<QString> path = storage::localFilePath(reference);
    // A link with a missing target counts as present here, so its reference is left as it stands.
    if (!path || occupied(*path))
        return reference;
    const QString name = QFileInfo(*path).fileName();
    if (!storage::isSafeFileName(name))
        return reference;
    for (const QString& folder : searchFolders) {
        const QString candidate = folder + u'/' + name;
        // Only the name decides, so the order of `searchFolders` settles which file wins when
        // several folders have it.
        if (QFileInfo(candidate).isFile())
            return mediaReference(QUrl::fromLocalFile(candidate));
    }
    return reference;
}

void registerMedia(const Project& project, const MediaRegistrar& registrar)
{
    if (!registrar)
        return;
    forEachLocalMedia({project}, [&](const QString& reference, const QString& path) {
        const QFileInfo info(path);
        // Only paths that exist are filtered: a missing file is still handed to the registrar.
        if (info.exists() && (!info.isFile() || storage::isKernelFile(path)))
            return;
        registrar(QUrl(reference));
    });
}

void removeUnreachableMedia(const QString& mediaFolder, const QList<Project>& projects,
                            const QList<Project>& released)
{
    // Only files the caller's own documents referred to may go.
    const QString folder = QFileInfo(mediaFolder).canonicalFilePath();
    QSet<QString> candidates;
    forEachLocalMedia(released, [&](const QString&, const QString& path) {
        const QFileInfo info(path);
        // Comparing real folder paths matches a media folder reached through a link, and leaves
        // out files in its subfolders.
        if (!info.isSymLink() && info.isFile() && info.canonicalPath() == folder)
            candidates.insert(info.canonicalFilePath());
    });
    if (candidates.isEmpty())
        return;

    // What the references reach: files by their real path, and the names
    // under which missing files would be found again.
    QSet<QString> reachedPaths;
    QSet<QString> missingNames;
    forEachLocalMedia(projects, [&](const QString&, const QString& path) {
        const QFileInfo info(path);
        if (occupied(path)) {
            const QString real = info.canonicalFilePath();
            // A link whose target is gone has no real path, so its own path is recorded instead.
            reachedPaths.insert(real.isEmpty() ? info.absoluteFilePath() : real);
        } else {
            // If "/old/clip.mp4" is gone, "clip.mp4" in the media folder must stay, because
            // relinking would find it there.
            missingNames.insert(info.fileName());
        }
    });

    const QFileInfoList entries = QDir(mediaFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || entry.fileName().startsWith(u'.'))
            continue;
        if (!candidates.contains(entry.canonicalFilePath()))
            continue;
        // Either match keeps the file; only a candidate that fails both is removed.
        if (reachedPaths.contains(entry.canonicalFilePath()) || missingNames.contains(entry.fileName()))
            continue;
        QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace olvo::ProjectStore
