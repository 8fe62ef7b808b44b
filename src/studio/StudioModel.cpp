#include "studio/StudioModel.h"
#include "studio/import/MediaImport.h"

#include "studio/PlaybackPreviewPlayer.h"

#include "analysis/CaptionGenerator.h"
#include "document/ProjectStore.h"
#include "document/ProjectStoreMedia.h"
#include "document/ShownName.h"
#include "document/StorageFiles.h"
#include "document/SyncFolder.h"
#include "engine/AssetLibrary.h"
#include "engine/VoiceFX.h"
#include "engine/WorkerTask.h"
#include "platform/media/MediaError.h"
#include "streaming/control/DestinationStore.h"
#include "streaming/session/LiveController.h"
#include "streaming/moments/SessionMoments.h"
#include "streaming/scenes/SceneEngine.h"

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QPointer>
#include <QTextBoundaryFinder>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

namespace olvo {

namespace {

// The media references of the project's clips, overlays and audio clips
// that name no file of this computer: such media reads as a missing file.
QStringList referencesToNoLocalFile(const Project& project)
{
    QStringList found = ProjectStore::mediaReferences(project);
    found.removeIf([](const QString& reference) { return AssetLibrary::namesLocalFile(reference); });
    return found;
}

bool hasItems(const Project& project)
{
    return !project.videoClips.isEmpty() || !project.overlays.isEmpty() || !project.audioClips.isEmpty()
        || !project.textOverlays.isEmpty() || !project.stickers.isEmpty();
}

// "“clip.mp4”", "“clip.mp4” and 1 other file" or "“clip.mp4” and 2 other
// files", for `count` files of which `fileName` is the first.
QString namedFiles(const QString& fileName, qsizetype count)
{
    QString text = QStringLiteral("“") + shownName(MediaImport::importedName(fileName)) + QStringLiteral("”");
    if (count == 2)
        text += QStringLiteral(" and 1 other file");
    else if (count > 2)
        text += QStringLiteral(" and ") + QString::number(count - 1) + QStringLiteral(" other files");
    return text;
}

void setUpTimer(QTimer& timer, int ms)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(ms);
}

} // namespace

StudioModel::StudioModel(QObject* parent)
    : StudioModel(StudioModelOptions(), parent)
{
}

StudioModel::StudioModel(StudioModelOptions options, QObject* parent)
    : QObject(parent)
    , m_chooseSyncFolder(std::move(options.chooseSyncFolder))
    , m_chooseMediaFiles(std::move(options.chooseMediaFiles))
    , m_chooseExportDestination(std::move(options.chooseExportDestination))
    , m_revealFile(std::move(options.revealFile))
    , m_momentRecordings(std::move(options.momentRecordings))
    , m_chooseFrameDestination(std::move(options.chooseFrameDestination))
    , m_exporterOptions(options.exporter)
{
    // The owned objects, in this order: store, player, live controller,
    // destinations, session moments; the plug-in host last, once the model
    // is wired.
    m_store = std::make_unique<EditorStore>(Project::makeNew());
    m_store->setAssetDurationLookup(
        [](const QString& assetID) { return AssetLibrary::shared().duration(assetID); });
    m_store->setTranscriber(options.transcriber ? std::move(options.transcriber) : CaptionGenerator::transcriber());
    m_playback = options.makePlayer ? options.makePlayer() : std::make_unique<PlaybackPreviewPlayer>();
    if (options.makeLive) {
        m_live = options.makeLive();
    } else {
        LiveController::Options live;
        live.scenes.chooseImageFile = std::move(options.chooseImageFile);
        m_live = std::make_unique<LiveController>(std::move(live));
    }
    m_destinations = std::make_unique<DestinationStore>();
    m_session = std::make_unique<SessionMoments>(*m_live);

    setUpTimer(m_rebuildTimer, rebuildDelayMs);
    setUpTimer(m_saveTimer, saveDelayMs);
    m_bannerTimer.setSingleShot(true);
    m_bannerTimer.setTimerType(Qt::PreciseTimer); // a coarse timer may end 5 % early
    connect(&m_rebuildTimer, &QTimer::timeout, this, &StudioModel::rebuildFromReload);
    connect(&m_saveTimer, &QTimer::timeout, this, &StudioModel::writeFromReload);
    connect(&m_bannerTimer, &QTimer::timeout, this, [this] { setBanner(std::nullopt); });

    installSubscriptions();
    if (options.makePlugins)
        m_plugins = options.makePlugins(*this);
}

StudioModel::~StudioModel()
{
    // No event loop turns from here on, and nothing that still arrives
    // reaches the model: a probe that ends now finds it closing.
    m_isClosing = true;
    m_probesStopped->store(true);
    m_rebuildTimer.stop();
    m_saveTimer.stop();
    m_bannerTimer.stop();
    // The reads register media with the shared asset library and report to
    // this model: they end before it does.
    m_stopReading.request_stop();
    for (QFuture<StoredProjects>& read : m_reads)
        read.waitForFinished();
    // The owned objects that work with the live controller go first, then
    // the controller itself (which ends its preview), all while the rest of
    // the model is still here.
    m_plugins.reset();
    m_session.reset();
    if (m_live)
        m_live->disconnect(this);
    m_live.reset();
}

MediaRegistrar StudioModel::registrar()
{
    return [](const QUrl& url) { return AssetLibrary::shared().registerAsset(url); };
}

void StudioModel::installSubscriptions()
{
    // Revision changes: one reload per batch of changes made in one turn.
    connect(m_store.get(), &EditorStore::revisionChanged, this, &StudioModel::onRevisionChanged);

    // The player's time moves the playhead while it plays.
    connect(m_playback.get(), &PreviewPlayer::currentTimeChanged, this, [this](double time) {
        if (m_playback->isPlaying())
            m_store->setPlayhead(time);
    });

    // A seek request of the store seeks the player exactly to the playhead.
    connect(
        m_store.get(), &EditorStore::seekRequestChanged, this,
        [this] {
            const double playhead = m_store->playhead();
            m_playback->seek(std::isfinite(playhead) ? std::max(playhead, 0.0) : 0.0);
        },
        Qt::QueuedConnection);

    // The player's playing state is copied into the store.
    connect(m_playback.get(), &PreviewPlayer::isPlayingChanged, this, [this](bool playing) {
        if (m_store->isPlaying() != playing)
            m_store->setIsPlaying(playing);
    });

    // The live controller's sentence becomes the banner and is then cleared there.
    connect(m_live.get(), &LiveController::messageChanged, this, [this](const std::optional<QString>& message) {
        if (!message)
            return;
        setBanner(*message);
        m_live->setMessage(std::nullopt);
    });
    followLiveSession();
    connect(&m_adoption, &MediaAdoption::copied, this, &StudioModel::saveAdoptedMedia);
    connect(&m_adoption, &MediaAdoption::lackedSpace, this, &StudioModel::reportUncopiedMedia);
}

void StudioModel::reportUncopiedMedia(const QUuid& id, const QStringList& fileNames)
{
    if (id != m_store->project().id)
        return;
    // Each file is named once while its project stays open.
    if (id != m_uncopiedProject) {
        m_uncopiedProject = id;
        m_reportedUncopied.clear();
    }
    QStringList fresh;
    for (const QString& name : fileNames) {
        if (!m_reportedUncopied.contains(name))
            fresh.append(name);
    }
    if (fresh.isEmpty())
        return;
    m_reportedUncopied.unite(QSet<QString>(fresh.begin(), fresh.end()));
    setBanner(QStringLiteral("Couldn't copy ") + namedFiles(fresh.first(), fresh.size())
              + QStringLiteral(" into the project — the disk is too full. The project uses the file where it is."));
}

void StudioModel::followLiveSession()
{
    // Every chat message that arrives counts once towards the session's
    // chat spikes.
    connect(m_live.get(), &LiveController::chatMessagesChanged, this,
            [this] { m_session->noteChatMessages(m_live->chatMessages()); });
}

SceneEngine& StudioModel::scenes()
{
    return m_live->scenes();
}

// ---- Window-wide state ------------------------------------------------------

void StudioModel::setWorkspace(Workspace workspace)
{
    if (workspace == m_workspace)
        return;
    m_workspace = workspace;
    emit workspaceChanged();
}

int StudioModel::bannerDisplayMs(const QString& text)
{
    // Characters as the user sees them: a letter with its accents or an
    // emoji sequence counts once.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() > 0)
        ++count;
    return count <= 60 ? 4000 : 9000;
}

void StudioModel::setBanner(std::optional<QString> banner)
{
    // The text already shown keeps its running wait.
    const bool sameText = banner && banner == m_banner && m_bannerTimer.isActive();
    m_banner = std::move(banner);
    if (m_banner && !sameText)
        m_bannerTimer.start(bannerDisplayMs(*m_banner));
    else if (!m_banner)
        m_bannerTimer.stop();
    emit bannerChanged();
}

void StudioModel::setShowsShortcuts(bool shows)
{
    if (shows == m_showsShortcuts)
        return;
    m_showsShortcuts = shows;
    emit showsShortcutsChanged();
}

void StudioModel::setDownloadProgress(std::optional<double> progress)
{
    if (progress == m_downloadProgress)
        return;
    m_downloadProgress = progress;
    emit downloadProgressChanged();
}

void StudioModel::reportDownloadProgress(double fraction)
{
    QMetaObject::invokeMethod(
        this, [this, fraction] { setDownloadProgress(fraction); }, Qt::QueuedConnection);
}

// ---- Reload and autosave ------------------------------------------------------

void StudioModel::onRevisionChanged()
{
    m_hasUnsavedChanges = true;
    if (m_changeQueued)
        return;
    m_changeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_changeQueued = false;
            scheduleReload();
        },
        Qt::QueuedConnection);
}

void StudioModel::scheduleReload()
{
    m_saveTimer.stop();
    m_rebuildTimer.start();
}

bool StudioModel::isReloadPending() const
{
    return m_rebuildTimer.isActive() || m_saveTimer.isActive();
}

void StudioModel::rebuildFromReload()
{
    std::optional<double> at;
    if (!m_store->isPlaying())
        at = m_store->playhead();
    m_playback->rebuild(m_store->project(), at);
    probeMedia(m_store->project());
    m_adoption.adopt(m_store->project());
    m_saveTimer.start();
}

void StudioModel::writeFromReload()
{
    // The project as it is now, whatever it holds. A failure is said once,
    // the edits stay in the store, and the next change writes again; the
    // write that then succeeds says nothing.
    const SaveResult result = write(m_store->project());
    if (result.projectDeleted)
        moveAwayFromDeletedProject();
    else if (result.error && !m_hasReportedWriteFailure)
        reportWriteFailure(*result.error);
}

void StudioModel::reportWriteFailure(const QString& error)
{
    m_hasReportedWriteFailure = true;
    setBanner(QStringLiteral("Couldn't save — ") + error);
}

namespace {

// A project whose clips name `references`: what a media sweep is given to
// consider files that no document named.
Project naming(const QSet<QString>& references)
{
    Project project;
    for (const QString& reference : references) {
        VideoClip clip;
        clip.assetID = reference;
        project.videoClips.append(clip);
    }
    return project;
}

} // namespace

StudioModel::SaveResult StudioModel::write(const Project& project, History history)
{
    SaveResult result;
    try {
        // The copies made for the project, with the references they stand
        // for, as one picture (a copy completed later is neither named nor
        // swept by this save).
        const MediaAdoption::Settled settled = m_adoption.settled(project.id);
        // The open project's history decides which of its media may go: a
        // file that only an undo or redo step uses stays for that step,
        // unless the history ends with this save. Only files that the
        // document this model last read or wrote referred to, or copies made
        // for the project that nothing names any more, are considered at all.
        const bool isOpen = project.id == m_store->project().id;
        std::optional<ProjectStore::MediaSweep> sweep;
        if (isOpen) {
            ProjectStore::MediaSweep candidates;
            if (history == History::kept)
                candidates.reachable = m_store->undoStack() + m_store->redoStack();
            if (m_lastStored && m_lastStored->id == project.id)
                candidates.released.append(*m_lastStored);
            if (!settled.made.isEmpty())
                candidates.released.append(naming(settled.made));
            if (!candidates.released.isEmpty())
                sweep = std::move(candidates);
        }
        Project written;
        if (ProjectStore::save(project, registrar(), sweep ? &*sweep : nullptr, &written, &settled.adopted)
            == ProjectStore::SaveOutcome::projectDeleted) {
            result.projectDeleted = true;
            return result;
        }
        result.wrote = true;
        m_hasReportedWriteFailure = false;
        if (isOpen) {
            m_lastStored = std::move(written);
            m_isStored = true;
            m_hasUnsavedChanges = false;
        }
    } catch (const std::exception& error) {
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

void StudioModel::moveAwayFromDeletedProject()
{
    loadNewProject();
    setBanner(QStringLiteral("The open draft was deleted — started a new project."));
}

QCoro::Task<> StudioModel::prepareToQuit()
{
    CaptionGenerator::cancelAll();
    VoiceFX::cancelAll();
    if (m_exporter)
        m_exporter->cancel();
    m_probesStopped->store(true);
    leaveProject();
    m_adoption.stop();
    co_await m_live->shutDown();
    // The export stops at its next picture and deletes its partial file;
    // quitting waits for that (a while at most), so that the process never
    // ends while the export still writes.
    const QDeadlineTimer exportEnds{std::chrono::milliseconds(quitExportWaitMs)};
    while (m_isExporting && !exportEnds.hasExpired())
        co_await qCoro(this, &StudioModel::isExportingChanged, std::chrono::milliseconds(exportEnds.remainingTime()));
}

StudioModel::SaveResult StudioModel::saveNow()
{
    return saveNow(History::kept);
}

StudioModel::SaveResult StudioModel::saveNow(History history)
{
    m_rebuildTimer.stop();
    m_saveTimer.stop();

    const Project& project = m_store->project();
    const bool hasVideo = !project.videoClips.isEmpty();
    const bool pendingWorthKeeping = m_hasUnsavedChanges && (m_isStored || hasItems(project));
    // Media that only the ending history used go with a write.
    const bool releasesHistory = history == History::ending && m_isStored
        && (!m_store->undoStack().isEmpty() || !m_store->redoStack().isEmpty());
    if (!hasVideo && !pendingWorthKeeping && !releasesHistory)
        return {};
    SaveResult result = write(project, history);
    if (result.projectDeleted)
        moveAwayFromDeletedProject();
    return result;
}

void StudioModel::save()
{
    const SaveResult result = saveNow();
    if (result.projectDeleted)
        return; // the banner already says where the editor went
    if (result.error)
        reportWriteFailure(*result.error);
    else if (SyncFolder::isEnabled())
        setBanner(QStringLiteral("Saved — syncing to the sync folder."));
    else
        setBanner(QStringLiteral("Saved."));
}

// ---- Projects ------------------------------------------------------------------

void StudioModel::loadNewProject()
{
    m_store->loadProject(Project::makeNew());
    m_isStored = false;
    m_playback->rebuild(m_store->project(), std::nullopt);
}

StudioModel::SaveResult StudioModel::leaveProject()
{
    // What the copying finished by now is named by this save, and nothing
    // is copied into the folder while the project is left.
    m_adoption.pause();
    // Its undo and redo steps go with it: media only they used go too.
    const SaveResult result = saveNow(History::ending);
    // A project that never got a document keeps no copies either: nothing
    // would ever list or remove them.
    if (!result.wrote && !result.error && !result.projectDeleted && !m_isStored)
        m_adoption.discard(m_store->project().id);
    return result;
}

void StudioModel::resumeAdoption()
{
    m_adoption.adopt(m_store->project());
    m_adoption.resume();
}

void StudioModel::newProject()
{
    leaveProject();
    loadNewProject();
    resumeAdoption();
    setCurrentMoment(std::nullopt);
}

void StudioModel::open(const Project& project, const QStringList& warnings)
{
    const SaveResult saved = leaveProject();
    if (saved.error) {
        resumeAdoption();
        setBanner(QStringLiteral("Couldn't open “") + project.name + QStringLiteral("” — saving the current project failed: ")
            + *saved.error);
        return;
    }
    removeWriteLeftovers(project.id);
    m_store->loadProject(project);
    m_lastStored = project;
    setCurrentMoment(std::nullopt);
    // A project handed in from the store has a document; the load itself is
    // no change to write.
    m_isStored = true;
    m_playback->rebuild(m_store->project(), std::nullopt);
    m_reportedMedia.clear();
    probeMedia(m_store->project());
    resumeAdoption();
    if (!warnings.isEmpty())
        setBanner(warnings.join(QLatin1Char(' ')));
    if (const std::optional<QString> reason = unwritableReason(project.id)) {
        // Said now, not at the first edit; the autosave's failures then
        // add nothing.
        m_hasReportedWriteFailure = true;
        setBanner(QStringLiteral("“") + shownName(project.name) + QStringLiteral("” can't be saved — ") + *reason);
    }
    watchDownload(project);
}

std::optional<QString> StudioModel::unwritableReason(const QUuid& id)
{
    const QString folder =
        storage::findUuidFolder(ProjectStore::projectsRoot(), id).value_or(ProjectStore::projectsRoot());
    const QByteArray path = QFile::encodeName(folder);
    // A file without a name, which nothing else ever sees: the one test that
    // a read-only mount, permissions and access controls all answer alike.
    const int probe = ::open(path.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe >= 0) {
        ::close(probe);
        return std::nullopt;
    }
    int error = errno;
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
        // A file system without such files.
        if (::access(path.constData(), W_OK) == 0)
            return std::nullopt;
        error = errno;
    }
    if (error == ENOENT)
        return std::nullopt; // created by the first write, or that write says why not
    return qt_error_string(error);
}

void StudioModel::probeMedia(const Project& project)
{
    // Every local file the project plays whose length is not known yet:
    // imported files are known already; a reopened project's are measured
    // here, and trims keep its clips inside their media ranges meanwhile.
    AssetLibrary& library = AssetLibrary::shared();
    QStringList pending;
    for (const QUrl& url : ProjectStore::mediaURLs(project)) {
        const QString assetID = AssetLibrary::assetID(url);
        if (m_probingMedia.contains(assetID) || library.duration(assetID))
            continue;
        m_probingMedia.insert(assetID);
        pending.append(assetID);
    }
    // Media that names no local file needs no probe: it is named as a file
    // that cannot be found, together with those that the probes find missing.
    QList<std::pair<QString, QString>> unreadable;
    for (const QString& reference : referencesToNoLocalFile(project))
        unreadable.append({reference, MediaError::description(MediaError::Kind::cannotOpen)});
    if (pending.isEmpty()) {
        reportUnreadableMedia(unreadable);
        return;
    }
    using Outcome = QList<std::pair<QString, AssetLibrary::Probe>>;
    runOnWorker([pending, &library, stopped = m_probesStopped] {
        Outcome outcome;
        for (const QString& assetID : pending) {
            if (stopped->load())
                break;
            outcome.append({assetID, library.probe(assetID)});
        }
        return outcome;
    }).then(this, [this, unreadable](const Outcome& outcome) {
        if (m_isClosing)
            return;
        QList<std::pair<QString, QString>> failures = unreadable;
        for (const auto& [assetID, probe] : outcome) {
            m_probingMedia.remove(assetID);
            if (probe.seconds)
                m_reportedMedia.remove(assetID);
            else
                failures.append({assetID, probe.failure});
        }
        reportUnreadableMedia(failures);
    });
}

void StudioModel::reportUnreadableMedia(const QList<std::pair<QString, QString>>& failures)
{
    // Media the open project still uses, not named before.
    const QList<QUrl> used = ProjectStore::mediaURLs(m_store->project());
    const QStringList usedElsewhere = referencesToNoLocalFile(m_store->project());
    QList<std::pair<QString, QString>> fresh;
    for (const auto& failure : failures) {
        if (m_reportedMedia.contains(failure.first)
            || (!usedElsewhere.contains(failure.first)
                && !std::any_of(used.begin(), used.end(),
                                [&](const QUrl& url) { return AssetLibrary::assetID(url) == failure.first; })))
            continue;
        m_reportedMedia.insert(failure.first);
        fresh.append(failure);
    }
    if (fresh.isEmpty())
        return;
    setBanner(QStringLiteral("Couldn't find ")
              + namedFiles(QUrl(fresh.first().first).fileName(QUrl::PrettyDecoded), fresh.size())
              + QStringLiteral(" — ") + fresh.first().second);
}

void StudioModel::watchDownload(const Project& project)
{
    const QList<QUrl> files = ProjectStore::mediaURLs(project);
    bool waits = false;
    for (const QUrl& file : files) {
        if (SyncFolder::needsDownload(file.toLocalFile())) {
            waits = true;
            break;
        }
    }
    if (!waits)
        return;

    setDownloadProgress(0.0);
    QPointer<StudioModel> self(this);
    auto* watcher = new QFutureWatcher<void>(this);
    const QUuid id = project.id;
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        setDownloadProgress(std::nullopt);
        if (m_store->project().id == id)
            m_playback->rebuild(m_store->project(), std::nullopt);
    });
    watcher->setFuture(SyncFolder::ensureDownloaded(
        files,
        [self](double fraction) {
            if (self)
                self->reportDownloadProgress(fraction);
        },
        1800));
}

} // namespace olvo
