// The studio model's project and editing commands: snapping, zoom, trims to
// the playhead, jumps between cuts, seeking, renaming and the sync folder.
#include "studio/StudioModel.h"

#include "document/JsonValues.h"
#include "document/ProjectEdits.h"
#include "document/ProjectStore.h"
#include "document/StorageFiles.h"
#include "document/SyncFolder.h"
#include "engine/WorkerTask.h"

#include <QDir>
#include <QHash>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <set>
#include <string_view>

namespace olvo {

namespace {

double g_timelineWidth = 900;

// What the zoom commands store for a proposed zoom: at least the zoom at
// which the project fits, at most 400 points per second.
double clampedZoom(const EditorStore& store, double proposed)
{
    return store.zoomToFit(proposed, StudioModel::timelineWidth());
}

} // namespace

double StudioModel::timelineWidth()
{
    return g_timelineWidth;
}

void StudioModel::setTimelineWidth(double width)
{
    if (std::isfinite(width) && width >= 0)
        g_timelineWidth = width;
}

void StudioModel::toggleSnapping()
{
    m_store->setSnappingEnabled(!m_store->snappingEnabled());
    setBanner(m_store->snappingEnabled() ? QStringLiteral("Snapping on") : QStringLiteral("Snapping off"));
}

void StudioModel::zoomToFit()
{
    const double usable = std::max(100.0, timelineWidth() - 80);
    const double candidate = usable / std::max(1.0, m_store->project().duration());
    m_store->setZoom(clampedZoom(*m_store, candidate));
}

void StudioModel::zoom(double factor)
{
    if (!std::isfinite(factor) || factor <= 0)
        return;
    m_store->setZoom(clampedZoom(*m_store, m_store->zoom() * factor));
}

void StudioModel::trimToPlayhead(TrimEdge edge)
{
    const double playhead = m_store->playhead();
    std::optional<QUuid> clipID;
    const Selection& selection = m_store->selection();
    if (selection.kind() == Selection::Kind::videoClip)
        clipID = selection.id();
    else if (const std::optional<VideoClip> clip = m_store->project().clipAt(playhead))
        clipID = clip->id;
    if (!clipID)
        return;
    const AssetDurationLookup lookup = m_store->assetDurationLookup();
    m_store->mutate([&](Project& project) { trimClip(project, *clipID, edge, playhead, lookup); });
}

void StudioModel::jumpToCut(bool forward)
{
    const Project& project = m_store->project();
    // Each cut at the first frame that shows what starts there (the paused
    // preview shows the frame starting at or before the playhead).
    const double end = project.duration();
    std::set<double> times{0, end};
    auto add = [&times, &project, end](const TimeRange& range) {
        times.insert(std::min(project.frameStartAtOrAfter(range.start), end));
        times.insert(std::min(project.frameStartAtOrAfter(range.end()), end));
    };
    for (const VideoClip& clip : project.videoClips)
        add(clip.timelineRange);
    for (const OverlayClip& overlay : project.overlays)
        add(overlay.video.timelineRange);
    for (const TextOverlay& text : project.textOverlays)
        add(text.timelineRange);
    for (const AudioClip& audio : project.audioClips)
        add(audio.timelineRange);

    const double playhead = m_store->playhead();
    if (forward) {
        const auto next = times.upper_bound(playhead + 0.01);
        if (next != times.end())
            seek(*next);
    } else {
        const auto after = times.lower_bound(playhead - 0.01);
        if (after != times.begin())
            seek(*std::prev(after));
    }
}

void StudioModel::seek(double seconds)
{
    if (std::isnan(seconds))
        return;
    const double t = std::max(0.0, std::min(seconds, m_store->project().duration()));
    m_store->setPlayhead(t);
    m_playback->seek(t);
}

void StudioModel::bumpSyncRevision()
{
    ++m_syncRevision;
    emit syncRevisionChanged();
}

void StudioModel::renameProject(const QUuid& id, const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    if (id == m_store->project().id) {
        m_store->mutate([&trimmed](Project& project) { project.name = trimmed; });
        saveNow();
    } else {
        // A stored draft: failures leave it as it was, without a word.
        try {
            Project project = ProjectStore::load(id, registrar());
            project.name = trimmed;
            // Only the name changes: its media are copied when it is opened.
            const ProjectStore::AdoptedMedia noCopies;
            (void)ProjectStore::save(project, registrar(), nullptr, nullptr, &noCopies);
        } catch (const std::exception&) {
        }
    }
    bumpSyncRevision();
}

namespace {

const QString kUntitled = QStringLiteral("Untitled");

// The name in the document of the project `id` in the projects folder
// `root`; "Untitled" when it cannot be read. Blocking: for a worker.
QString storedName(const QString& root, const QUuid& id)
{
    try {
        const std::optional<QString> folder = storage::findUuidFolder(root, id);
        if (!folder)
            return kUntitled;
        const QByteArray bytes =
            storage::readRegularFile(*folder + QStringLiteral("/project.json"), Project::maxDocumentBytes + 1);
        // What the store would refuse to open is not read for a name either.
        if (bytes.size() > Project::maxDocumentBytes
            || json::textExceeds(std::string_view(bytes.constData(), std::size_t(bytes.size())),
                                 ProjectStore::maxDocumentDepth, std::numeric_limits<std::size_t>::max()))
            return kUntitled;
        const QString name = Project::decodeJSON(bytes).name;
        return name.isEmpty() ? kUntitled : name;
    } catch (const std::exception&) {
        return kUntitled;
    }
}

// The project folders in the sync folder `root`'s "Projects".
int projectsIn(const QString& root)
{
    const QStringList names = QDir(root + QStringLiteral("/Projects"))
                                  .entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    return int(std::count_if(names.begin(), names.end(),
                             [](const QString& name) { return storage::uuidFromFolderName(name).has_value(); }));
}

} // namespace

void StudioModel::reopenMovedProject(const QList<ProjectStore::MoveFailure>& failures)
{
    // The open project's media references name the folder it left; reading
    // it back from its new place points them at the moved copies.
    const QUuid id = m_store->project().id;
    const bool stayed = std::any_of(failures.begin(), failures.end(),
                                    [&id](const ProjectStore::MoveFailure& failure) { return failure.id == id; });
    if (!m_isStored || stayed)
        return;
    try {
        const double playhead = m_store->playhead();
        Project moved = ProjectStore::load(id, registrar());
        m_store->loadProject(std::move(moved));
        m_lastStored = m_store->project();
        m_store->setPlayhead(playhead);
        m_playback->rebuild(m_store->project(), m_store->playhead());
        probeMedia(m_store->project());
    } catch (const std::exception&) {
        // The document stays where it was written; the next open finds it.
    }
}

void StudioModel::reportFailedMoves(const QList<ProjectStore::MoveFailure>& failures)
{
    // "“A”" or "“A” and 2 more": the first project is named, from the store
    // when it is the open one, else from its document, read on a worker.
    const ProjectStore::MoveFailure first = failures.first();
    const QString more = failures.size() > 1
        ? QStringLiteral(" and ") + QString::number(failures.size() - 1) + QStringLiteral(" more")
        : QString();
    const auto report = [this, first, more](const QString& name) {
        setBanner(QStringLiteral("Couldn't move “") + name + QStringLiteral("”") + more
                  + QStringLiteral(" into the sync folder — ") + first.reason
                  + QStringLiteral(" It stays on this computer."));
    };
    if (first.id == m_store->project().id) {
        report(m_store->project().name);
        return;
    }
    runOnWorker([root = ProjectStore::localProjectsFolder(), id = first.id] { return storedName(root, id); })
        .then(this, report);
}

void StudioModel::chooseSyncFolder()
{
    if (!m_chooseSyncFolder)
        return;
    const std::optional<QString> folder = m_chooseSyncFolder();
    if (!folder || folder->isEmpty())
        return;
    // No copy into the project's folder runs while the folder moves; the
    // copying goes on in its new place.
    m_adoption.pause();
    saveNow();
    QList<ProjectStore::MoveFailure> failures;
    try {
        failures = SyncFolder::enable(*folder);
    } catch (const std::exception& error) {
        m_adoption.resume();
        setBanner(QStringLiteral("Couldn't use that folder — ") + QString::fromUtf8(error.what()));
        return;
    }
    reopenMovedProject(failures);
    m_adoption.forget(m_store->project().id);
    resumeAdoption();
    bumpSyncRevision();
    if (!failures.isEmpty()) {
        reportFailedMoves(failures);
        return;
    }
    setBanner(QStringLiteral("Syncing projects with “") + QFileInfo(QDir::cleanPath(*folder)).fileName()
        + QStringLiteral("”. Pick the same folder on your other devices."));
}

void StudioModel::stopSyncing()
{
    // Nothing is copied into the sync folder's project while the projects
    // folder changes under it.
    m_adoption.pause();
    saveNow();
    const std::optional<QString> root = SyncFolder::currentRoot();
    SyncFolder::disable();
    // The projects stay in the sync folder, where other devices read them,
    // and are listed again once it is chosen again. The open project is
    // written on this computer from now on, its media copied here.
    m_adoption.forget(m_store->project().id);
    resumeAdoption();
    bumpSyncRevision();
    QString text = QStringLiteral("Projects are now kept on this computer only.");
    if (root && projectsIn(*root) > 0)
        text += QStringLiteral(" Those in the sync folder stay there and come back when you choose it again.");
    setBanner(text);
}

} // namespace olvo
