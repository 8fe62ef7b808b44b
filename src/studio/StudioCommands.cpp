// The studio model's project and editing commands: snapping, zoom, trims to
// the playhead, jumps between cuts, seeking, renaming and the sync folder.
#include "studio/StudioModel.h"

#include "document/ProjectEdits.h"
#include "document/ProjectStore.h"
#include "document/SyncFolder.h"

#include <QDir>
#include <QHash>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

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

// The names of the stored projects, by id, as the projects root holds them now.
QHash<QUuid, QString> storedProjectNames()
{
    QHash<QUuid, QString> names;
    for (const Project& project : ProjectStore::list())
        names.insert(project.id, project.name);
    return names;
}

// "“A”" or "“A” and 2 more" for the projects that could not be moved.
QString namedProjects(const QList<ProjectStore::MoveFailure>& failures, const QHash<QUuid, QString>& names)
{
    const ProjectStore::MoveFailure& first = failures.first();
    QString text = QStringLiteral("“") + names.value(first.id, QStringLiteral("Untitled")) + QStringLiteral("”");
    if (failures.size() > 1)
        text += QStringLiteral(" and ") + QString::number(failures.size() - 1) + QStringLiteral(" more");
    return text;
}

bool includes(const QList<ProjectStore::MoveFailure>& failures, const QUuid& id)
{
    return std::any_of(failures.begin(), failures.end(),
                       [&id](const ProjectStore::MoveFailure& failure) { return failure.id == id; });
}

} // namespace

void StudioModel::reopenMovedProject(const QList<ProjectStore::MoveFailure>& failures)
{
    // The open project's media references name the folder it left; reading
    // it back from its new place points them at the moved copies.
    if (!m_isStored || includes(failures, m_store->project().id))
        return;
    try {
        const double playhead = m_store->playhead();
        Project moved = ProjectStore::load(m_store->project().id, registrar());
        m_store->loadProject(std::move(moved));
        m_lastStored = m_store->project();
        m_store->setPlayhead(playhead);
        m_playback->rebuild(m_store->project(), m_store->playhead());
        probeMedia(m_store->project());
    } catch (const std::exception&) {
        // The document stays where it was written; the next open finds it.
    }
}

void StudioModel::chooseSyncFolder()
{
    if (!m_chooseSyncFolder)
        return;
    const std::optional<QString> folder = m_chooseSyncFolder();
    if (!folder || folder->isEmpty())
        return;
    saveNow();
    const QHash<QUuid, QString> names = storedProjectNames();
    QList<ProjectStore::MoveFailure> failures;
    try {
        failures = SyncFolder::enable(*folder);
    } catch (const std::exception& error) {
        setBanner(QStringLiteral("Couldn't use that folder — ") + QString::fromUtf8(error.what()));
        return;
    }
    reopenMovedProject(failures);
    bumpSyncRevision();
    if (!failures.isEmpty()) {
        setBanner(QStringLiteral("Couldn't move ") + namedProjects(failures, names)
                  + QStringLiteral(" into the sync folder — ") + failures.first().reason
                  + QStringLiteral(" It stays on this computer."));
        return;
    }
    setBanner(QStringLiteral("Syncing projects with “") + QFileInfo(QDir::cleanPath(*folder)).fileName()
        + QStringLiteral("”. Pick the same folder on your other devices."));
}

void StudioModel::stopSyncing()
{
    saveNow();
    const std::optional<QString> root = SyncFolder::currentRoot();
    const QHash<QUuid, QString> names = root ? storedProjectNames() : QHash<QUuid, QString>();
    SyncFolder::disable();
    // The projects come back whole, document and media, so that they open
    // and export on this computer as they did in the sync folder.
    const QList<ProjectStore::MoveFailure> failures =
        root ? ProjectStore::moveProjectsOutOfSyncFolder(*root) : QList<ProjectStore::MoveFailure>();
    if (root)
        reopenMovedProject(failures);
    bumpSyncRevision();
    if (!failures.isEmpty()) {
        setBanner(QStringLiteral("Couldn't move ") + namedProjects(failures, names)
                  + QStringLiteral(" back to this computer — ") + failures.first().reason
                  + QStringLiteral(" It stays in the sync folder."));
        return;
    }
    setBanner(QStringLiteral("Projects are now kept on this computer only."));
}

} // namespace olvo
