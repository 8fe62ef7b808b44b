#pragma once

#include "document/EditorStore.h"
#include "document/MediaRegistrar.h"
#include "document/Project.h"
#include "document/ProjectStore.h"
#include "document/TrimEdge.h"
#include "engine/Exporter.h"
#include "streaming/control/LiveFormat.h"
#include "streaming/moments/Moment.h"
#include "studio/LiveRecordingProject.h"
#include "studio/MediaAdoption.h"
#include "studio/PreviewPlayer.h"
#include "studio/Workspace.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QTimer>

#include <qcorotask.h>

#include <functional>
#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace olvo {

class DestinationStore;
class LiveController;
class SceneEngine;
class SessionMoments;
class StudioModel;

// What the export's save panel shows, and what the user picked in it.
struct ExportPanel {
    QString proposedFileName; // the project's name + ".mp4"
    QString message;          // "1080×1920 · 01:23"
};
// The stored projects as read from disk: every readable one, newest first,
// and by project id what the reader changed to open it (a text cut at its
// limit), in sentences for the banner.
struct StoredProjects {
    QList<Project> projects;
    QHash<QUuid, QStringList> warnings;
};

struct ExportChoice {
    QUrl destination;
    int qualityIndex = 1; // into exportQualityItems(); a negative index counts as 0
};

// Where clips of moments come from: the format clips are cut in, the
// session's finished recording of that format, and the file of the recording
// still being made.
struct MomentRecordings {
    LiveFormat format = LiveFormat::vertical;
    std::optional<QUrl> finished;
    std::optional<QUrl> inProgress;
    // Seconds of the files before the stream went live: a moment's time (on
    // the live clock) lies this much later in the files.
    double liveOffset = 0;
};

struct StudioModelOptions {
    // Makes the preview player; the engine's playback controller when unset.
    std::function<std::unique_ptr<PreviewPlayer>()> makePlayer;
    // Makes the plug-in host once the model is wired, given the model; the
    // program passes the automation server's. Without one, the model has no
    // plug-in host.
    std::function<std::unique_ptr<QObject>(StudioModel&)> makePlugins;
    // Asks the user for the sync folder; nothing when dismissed. Without
    // one, choosing a sync folder does nothing.
    std::function<std::optional<QString>()> chooseSyncFolder;
    // Asks the user for media files to import (movies, videos and images,
    // several at once); an empty list when dismissed. Without one, importing
    // from the menu does nothing.
    std::function<QList<QUrl>()> chooseMediaFiles;
    // The export's save panel; nothing when dismissed. Without one, nothing
    // is exported.
    std::function<std::optional<ExportChoice>(const ExportPanel&)> chooseExportDestination;
    // The save-frame panel, given the proposed file name; nothing when
    // dismissed. Without one, no frame is saved.
    std::function<std::optional<QUrl>(const QString&)> chooseFrameDestination;
    // Asks the user for one image file for an image source ("Add Image");
    // nothing when dismissed. Without one, adding an image does nothing.
    std::function<std::optional<QString>()> chooseImageFile;
    // Makes the live controller (tests give it their recordings folder,
    // stream keys and chat servers); without one, the controller with the
    // keyring, the user's recordings folder, the chat services and
    // chooseImageFile.
    std::function<std::unique_ptr<LiveController>()> makeLive;
    // Shows a written file in the desktop's file manager.
    std::function<void(const QUrl&)> revealFile;
    Exporter::Options exporter;
    // The recordings moments are resolved against; the live session's when
    // unset.
    std::function<MomentRecordings()> momentRecordings;
    // Transcribes the timeline for the editing store; the caption
    // generator's, on this computer, when unset.
    TimelineTranscriber transcriber;
};

// The root object of the application: creates and owns the editing store,
// the preview player, the live controller, the destination store, the
// plug-in host and the session moments, wires them together, rebuilds the
// preview and autosaves after every edit, and carries the window-wide state
// (workspace, banner, export and download progress). Main thread only.
class StudioModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<double> downloadProgress READ downloadProgress WRITE setDownloadProgress NOTIFY
                   downloadProgressChanged)
    Q_PROPERTY(std::optional<QString> banner READ banner NOTIFY bannerChanged)

public:
    // The waits of the reload loop: the player is rebuilt after the first,
    // the project written after the second. A write that fails says
    // "Couldn't save — …" once, until a write succeeds again; the edits stay
    // in the store and the next change writes them.
    static constexpr int rebuildDelayMs = 120;
    static constexpr int saveDelayMs = 600;

    // What saveNow did.
    struct SaveResult {
        bool wrote = false;            // a document was written
        std::optional<QString> error;  // why the write failed
        bool projectDeleted = false;   // the open project had been deleted; nothing was written
    };

    explicit StudioModel(QObject* parent = nullptr);
    explicit StudioModel(StudioModelOptions options, QObject* parent = nullptr);
    ~StudioModel() override;

    EditorStore& store() { return *m_store; }
    PreviewPlayer& playback() { return *m_playback; }
    LiveController& live() { return *m_live; }
    // The scene engine of the Live workspace, one for the process, owned by
    // the live controller, which hands it its mixers when the preview starts.
    SceneEngine& scenes();
    DestinationStore& destinations() { return *m_destinations; }
    // The plug-in host made by StudioModelOptions::makePlugins; null without one.
    QObject* plugins() const { return m_plugins.get(); }
    SessionMoments& session() { return *m_session; }

    // Registers a media file with the process-wide asset library; what the
    // project store is given when it reads and writes projects.
    static MediaRegistrar registrar();

    // ---- Window-wide state ----------------------------------------------

    Workspace workspace() const { return m_workspace; }
    void setWorkspace(Workspace workspace);

    // The status sentence. Each assignment of a text shows it for its own
    // full time: 4 s up to 60 characters, 9 s from 61, then it is cleared.
    const std::optional<QString>& banner() const { return m_banner; }
    void setBanner(std::optional<QString> banner);
    static int bannerDisplayMs(const QString& text);

    bool showsShortcuts() const { return m_showsShortcuts; }
    void setShowsShortcuts(bool shows);

    bool isExporting() const { return m_isExporting; }
    double exportProgress() const { return m_exportProgress; }
    // The running export's exporter, for its cancel button; null otherwise.
    Exporter* exporter() const { return m_exporter.get(); }

    qint64 syncRevision() const { return m_syncRevision; }

    // The moment whose clip project is open in the editor; set by
    // openMoment, cleared by a new or opened project.
    const std::optional<Moment>& currentMoment() const { return m_currentMoment; }

    // None while no download wait runs; otherwise a fraction from 0 to 1.
    std::optional<double> downloadProgress() const { return m_downloadProgress; }
    void setDownloadProgress(std::optional<double> progress);
    // Publishes `fraction` as downloadProgress from a task of its own on this
    // object's thread. Callable from any thread; returns at once.
    void reportDownloadProgress(double fraction);

    // ---- Projects ---------------------------------------------------------

    // Once per process: reads the stored projects on a worker thread and
    // then opens the most recently modified one that has a video clip (with
    // what the reader changed in the banner), else starts a new "Untitled"
    // project. Returns at once. An edit, open or new project made before
    // the read ends is kept: the launch then changes nothing.
    void openLaunchProject();
    bool isOpeningLaunchProject() const { return m_isOpeningLaunchProject; }
    // Reads every stored project (ProjectStore::list) on a worker thread, so
    // the window stays responsive whatever the store holds. A read still
    // running when the model goes away stops after the project it is reading
    // and is waited for.
    QFuture<StoredProjects> readStoredProjects();
    // Cancels the pending reload and writes the open project when it has a
    // video clip or changes not yet written (a never-saved project without
    // any item is skipped). Never reports by itself.
    SaveResult saveNow();
    // Quitting: stops the work in flight (transcriptions and the analyses
    // that wait on them, the export, voice-effect renders), so that no
    // worker keeps the program alive; writes the open project, then ends a
    // running stream (or a recording that outlived it) and waits until its
    // recordings are finished files, and stops the live preview. Last it
    // waits, for quitExportWaitMs at most, until the stopped export has
    // ended and deleted its partial file.
    QCoro::Task<> prepareToQuit();
    static constexpr int quitExportWaitMs = 1000;
    // The Save command: saveNow, then "Saved." or why it failed.
    void save();
    void newProject();
    // Opens `project` after saving the current one; stays on the current one
    // (and says why) when that save fails. `warnings` (what the reader
    // changed to open it) go to the banner once it is open.
    void open(const Project& project, const QStringList& warnings = {});

    // True while a rebuild or a write of the reload loop is pending.
    bool isReloadPending() const;

    // ---- Project and editing commands (StudioCommands.cpp) ------------------

    // The timeline's last laid-out width in points; 900 before the first
    // layout. Process-wide; read by the zoom commands.
    static double timelineWidth();
    static void setTimelineWidth(double width);

    void toggleSnapping();
    void zoomToFit();
    void zoom(double factor);
    // Moves an edge of the selected main-track clip, else of the clip under
    // the playhead, to the playhead.
    void trimToPlayhead(TrimEdge edge);
    void jumpToCut(bool forward);
    // Moves the playhead inside the project and seeks the player exactly there.
    void seek(double seconds);
    void renameProject(const QUuid& id, const QString& name);
    void chooseSyncFolder();
    void stopSyncing();

    // ---- Import (StudioImport.cpp) ------------------------------------------
    // Asks for files, then imports them.
    void importMedia();
    // Imports the files one after another in the list's order, then rebuilds
    // the player once; files that could not be imported are named in the
    // banner. Runs on the main thread; safe if the model goes away meanwhile.
    QCoro::Task<> importMedia(QList<QUrl> urls);

    // ---- Stream recordings and moments (StudioMoments.cpp) -----------------

    // Makes a draft of a finished stream recording and opens it in the
    // editor; "Couldn't open the stream recording." when no draft is made.
    // The draft takes `id` when one is given (makeLiveVODProject).
    QCoro::Task<> openRecording(QUrl url, QDateTime startedAt, QUuid id = {});
    // Opens a one-clip project of the moment in the editor.
    QCoro::Task<> openMoment(Moment moment);
    // Appends the moment's clip to the open project in one undoable edit and
    // moves the playhead to its start.
    QCoro::Task<> addMomentToEdit(Moment moment);
    // The same for the session's moment of that id; nothing when the
    // session has none.
    QCoro::Task<> addMomentToEdit(QUuid id);
    // Moments dropped together on the timeline, appended one after another
    // in the order given.
    QCoro::Task<> addMomentsToEdit(QList<QUuid> ids);
    // Where moments are resolved against now.
    MomentRecordings momentRecordings() const;

    // ---- Export (StudioExport.cpp) ------------------------------------------

    // The quality menu's items, in order, and the quality each gives.
    static QStringList exportQualityItems();
    static Exporter::Quality exportQuality(int index);
    static ExportPanel exportPanel(const Project& project);
    // Exports the open project (saved first) or, when given, a stored one.
    void exportProject(std::optional<Project> project = std::nullopt);
    // Runs one export and reports its outcome in the banner.
    void runExport(const Project& project, const QUrl& destination, Exporter::Quality quality);

    // ---- Save frame (StudioFrame.cpp) ---------------------------------------

    // "<name> 01.23.png" for the playhead at 83.4 s.
    static QString frameFileName(const QString& projectName, double seconds);
    // Writes the open project's frame at the playhead as a PNG file.
    void saveFrame();
    // Renders the frame of `project` at exactly `seconds` and writes it to
    // `destination` atomically; the outcome goes to the banner.
    void writeFrame(const Project& project, double seconds, const QUrl& destination);

signals:
    void workspaceChanged();
    void bannerChanged();
    void showsShortcutsChanged();
    void isExportingChanged();
    void exportProgressChanged();
    void downloadProgressChanged();
    void syncRevisionChanged();
    void currentMomentChanged();

private:
    void installSubscriptions();
    void followLiveSession();
    void onRevisionChanged();
    void scheduleReload();
    void rebuildFromReload();
    void writeFromReload();
    void reportWriteFailure(const QString& error);
    // Whether the open project's undo and redo steps outlive a save.
    enum class History { kept, ending };
    SaveResult write(const Project& project, History history = History::kept);
    SaveResult saveNow(History history);
    // Before another project replaces the open one: the copying pauses, the
    // open project is saved, and one that never got a document leaves no
    // copies behind. resumeAdoption() goes on with the project then open.
    SaveResult leaveProject();
    void resumeAdoption();
    // Why the project `id` cannot be written where it is stored (a
    // read-only folder, say); none when it can.
    static std::optional<QString> unwritableReason(const QUuid& id);
    // Removes what an interrupted write left in the project's folder.
    void removeWriteLeftovers(const QUuid& id);
    void moveAwayFromDeletedProject();
    void loadNewProject();
    QCoro::Task<> openLaunchProjectWhenRead();
    void watchDownload(const Project& project);
    void bumpSyncRevision();
    void reopenMovedProject(const QList<ProjectStore::MoveFailure>& failures);
    void reportFailedMoves(const QList<ProjectStore::MoveFailure>& failures);
    void probeMedia(const Project& project);
    void saveAdoptedMedia(const QUuid& id);
    void reportUncopiedMedia(const QUuid& id, const QStringList& fileNames);
    void reportUnreadableMedia(const QList<std::pair<QString, QString>>& failures);
    void setCurrentMoment(std::optional<Moment> moment);
    QCoro::Task<std::optional<MomentClip>> resolveMoment(Moment moment);
    QCoro::Task<std::optional<MomentClip>> cutLiveMoment(Moment moment, QUrl file, LiveFormat format);
    void setExporting(bool exporting);
    void setExportProgress(double progress);
    void finishFrame(const QImage& image, const QString& error, double seconds, const QUrl& destination);

    // Set first thing in the destructor: work that ends afterwards leaves
    // the model alone.
    bool m_isClosing = false;
    Workspace m_workspace = Workspace::studio;
    bool m_isExporting = false;
    double m_exportProgress = 0;
    std::optional<QString> m_banner;
    bool m_showsShortcuts = false;
    std::optional<double> m_downloadProgress;

    std::unique_ptr<EditorStore> m_store;
    std::unique_ptr<PreviewPlayer> m_playback;
    std::unique_ptr<LiveController> m_live;
    std::unique_ptr<DestinationStore> m_destinations;
    std::unique_ptr<QObject> m_plugins;
    std::unique_ptr<SessionMoments> m_session;

    std::function<std::optional<QString>()> m_chooseSyncFolder;
    std::function<QList<QUrl>()> m_chooseMediaFiles;
    std::function<std::optional<ExportChoice>(const ExportPanel&)> m_chooseExportDestination;
    std::function<void(const QUrl&)> m_revealFile;
    std::function<MomentRecordings()> m_momentRecordings;
    std::optional<Moment> m_currentMoment;
    std::function<std::optional<QUrl>(const QString&)> m_chooseFrameDestination;
    Exporter::Options m_exporterOptions;
    std::unique_ptr<Exporter> m_exporter;
    bool m_hasOpenedLaunchProject = false;
    // Media being measured on a worker, and media already named in the
    // banner as unreadable (each is named once until it reads again).
    QSet<QString> m_probingMedia;
    // Set when the program quits: probes still queued on the shared pool end
    // at once, so that the pool, which the application waits for as it goes,
    // is not held by media nobody will look at.
    std::shared_ptr<std::atomic_bool> m_probesStopped = std::make_shared<std::atomic_bool>(false);
    QSet<QString> m_reportedMedia;
    // Files of the project m_uncopiedProject named as too large to copy.
    QUuid m_uncopiedProject;
    QSet<QString> m_reportedUncopied;
    bool m_isOpeningLaunchProject = false;
    qint64 m_syncRevision = 0;
    // Reads of the stored projects: stopped and waited for on destruction.
    std::stop_source m_stopReading;
    QList<QFuture<StoredProjects>> m_reads;

    // The reload loop: two single-shot timers on the monotonic clock.
    QTimer m_rebuildTimer;
    QTimer m_saveTimer;
    QTimer m_bannerTimer;
    bool m_changeQueued = false;
    // Edits not yet on disk, and whether the open project has a document.
    bool m_hasUnsavedChanges = false;
    bool m_isStored = false;
    // The open project as this model last read or wrote it: the media it
    // refers to are the only ones a save may remove once nothing uses them.
    std::optional<Project> m_lastStored;
    // A failed write was said in the banner and no write has succeeded since.
    bool m_hasReportedWriteFailure = false;
    // Copies the open project's outside media into its folder off this
    // thread; saves store the copies it made and copy nothing themselves.
    MediaAdoption m_adoption{registrar()};
};

} // namespace olvo
