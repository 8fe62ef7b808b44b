/*
 * Builds the Live workspace and steers the sheets, the camera preview and the keep-awake hold from
 * the controller's signals. What is open is held in one route, and setRoute() swaps the sheet when
 * the route's identity changes. The answers of the finished-stream sheet start coroutines that
 * move recordings into draft folders. These can outlast both sheet and workspace, so they check a
 * QPointer after waiting and find their sheet again by the route's identity. When a finished sheet
 * goes away its recording is let go, and the next left recording is offered from the event loop.
 */
#include "live/workspace/LiveWorkspace.h"

#include "engine/Theme.h"
#include "live/workspace/FinishedStreamSheet.h"
#include "live/sheets/BeautySheet.h"
#include "live/sheets/LiveOverlaysSheet.h"
#include "live/sheets/SourcePropertiesSheet.h"
#include "live/sheets/WindowPickerSheet.h"
#include "streaming/session/LiveController.h"
#include "live/momentviews/MomentStrip.h"
#include "streaming/moments/SessionMoments.h"
#include "streaming/scenes/SceneEngine.h"
#include "live/workspace/DestinationListSheet.h"
#include "live/workspace/LiveStage.h"
#include "live/workspace/StreamStatusBar.h"
#include "live/docks/AudioDock.h"
#include "live/docks/LiveDock.h"
#include "live/docks/OutputsDock.h"
#include "live/docks/ScenesAndSourcesDock.h"
#include "live/docks/ScenesDock.h"
#include "live/rail/AudienceRail.h"
#include "document/ProjectStore.h"
#include "engine/WorkerTask.h"
#include "platform/system/KeepAwake.h"
#include "streaming/session/RecordingFiles.h"
#include "studio/LiveRecordingProject.h"
#include "studio/StudioModel.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

namespace olvo {

namespace {

// What the finished-stream sheet shows of a recording.
FinishedRecording offered(const LiveController::Recording& recording)
{
    FinishedRecording shown;
    shown.url = recording.url;
    shown.duration = recording.duration;
    shown.startedAt = recording.startedAt;
    shown.verticalURL = recording.verticalURL;
    return shown;
}

} // namespace

LiveWorkspace::LiveWorkspace(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("liveWorkspace"));
    LiveController& live = m_model.live();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Collapsing is off, so dragging a handle stops at the rows' minimum heights of 280 and 210;
    // the dock row also stops growing at 520.
    auto* rows = new QSplitter(Qt::Vertical, this);
    rows->setChildrenCollapsible(false);
    rows->setHandleWidth(1);

    auto* stageRow = new QSplitter(Qt::Horizontal, rows);
    stageRow->setChildrenCollapsible(false);
    stageRow->setHandleWidth(1);
    stageRow->setMinimumHeight(280);
    m_stage = new LiveStage(live, m_model.scenes(), m_model.session(),
                            [this](const QUuid& id) { openProperties(id); }, stageRow);
    m_momentStripSlot = m_stage->momentStripSlot();
    stageRow->addWidget(m_stage);
    auto* rail = new AudienceRail(live, stageRow);
    // Filled once by hand, because the signal connected next tells of later changes only.
    rail->setChatMessages(live.chatMessages());
    connect(&live, &LiveController::chatMessagesChanged, rail,
            [rail, &live] { rail->setChatMessages(live.chatMessages()); });
    rail->setMinimumWidth(190);
    rail->setMaximumWidth(460);
    stageRow->addWidget(rail);
    // Extra width goes to the stage, while the rail stays within its 190 to 460.
    stageRow->setStretchFactor(0, 1);

    auto* dockRow = new QSplitter(Qt::Horizontal, rows);
    dockRow->setChildrenCollapsible(false);
    dockRow->setHandleWidth(1);
    dockRow->setMinimumHeight(210);
    dockRow->setMaximumHeight(520);
    SourcesDock::Options sourceCalls;
    sourceCalls.onProperties = [this](const QUuid& id) { openProperties(id); };
    sourceCalls.onPickWindow = [this] { setRoute(LiveRoute::of(LiveRoute::Kind::windowPicker)); };
    sourceCalls.onFaceEffects = [this] { setRoute(LiveRoute::of(LiveRoute::Kind::beauty)); };
    sourceCalls.beauty = {[&live] { return live.beauty(); },
                          [&live](const BeautySettings& settings) { live.setBeauty(settings); }};
    auto* sceneColumn = new ScenesAndSourcesDock(m_model.scenes(), live, std::move(sourceCalls), dockRow);
    dockRow->addWidget(sceneColumn);
    m_docks.append(sceneColumn->scenesDock());
    m_docks.append(sceneColumn->sourcesDock());
    connect(&live, &LiveController::beautyChanged, sceneColumn->sourcesDock(), &SourcesDock::refresh);
    auto* audioDock = new AudioDock(live, live.audioSources(), dockRow);
    audioDock->setMinimumWidth(170);
    audioDock->setMaximumWidth(280);
    dockRow->addWidget(audioDock);
    m_docks.append(audioDock);
    // A null destination opens the sheet with none chosen, otherwise its id goes into the route.
    auto* outputsDock = new OutputsDock(live, m_model.destinations(),
                                        [this](const std::optional<StreamDestination>& destination) {
                                            setRoute(LiveRoute::destinations(
                                                destination ? std::optional<QUuid>(destination->id) : std::nullopt));
                                        },
                                        dockRow);
    outputsDock->setMinimumWidth(260);
    dockRow->addWidget(outputsDock);
    m_docks.append(outputsDock);
    // QSplitter scales these to the width it really has, so they act as proportions: 270 of 820
    // for the scene column, and so on. The stretch factor below then sends later growth to the
    // outputs dock.
    dockRow->setSizes({270, 210, 340});
    dockRow->setStretchFactor(2, 1);

    rows->addWidget(stageRow);
    rows->addWidget(dockRow);
    rows->setStretchFactor(0, 1);
    rows->setSizes({600, 250});
    column->addWidget(rows, 1);

    m_statusBar = new StreamStatusBar(live, m_model.session(), m_model.destinations(),
                                      [this](LiveRoute route) { setRoute(std::move(route)); }, this);
    column->addWidget(m_statusBar);

    connectMomentStrip();
    // Connected before the deferred search for left recordings below, so whatever that search
    // reports finds its receiver.
    connect(&live, &LiveController::finishedChanged, this, &LiveWorkspace::presentFinished);
    connect(&live, &LiveController::leftRecordingsChanged, this, &LiveWorkspace::presentLeftRecording);
    // A recording and a stream can end in either order. Both ends try to release the camera, and
    // the one that comes last succeeds.
    connect(&live, &LiveController::isRecordingChanged, this, &LiveWorkspace::releaseCameraIfIdle);
    connect(&live, &LiveController::phaseChanged, this, [this](LiveController::Phase phase) {
        if (phase == LiveController::Phase::idle)
            releaseCameraIfIdle();
    });
    // At most one of the two calls acts: the first returns unless Live is shown, the second
    // returns while it is.
    connect(&m_model, &StudioModel::workspaceChanged, this, [this] {
        ensureCamera();
        releaseCameraIfIdle();
    });
    // The first time the window shows: the camera only when Live is shown;
    // recordings of earlier runs nobody decided about are offered then,
    // whichever workspace the program opens in.
    QTimer::singleShot(0, this, [this] {
        m_model.live().findLeftRecordings();
        ensureCamera();
    });

    connect(&live, &LiveController::phaseChanged, this, &LiveWorkspace::updateKeepAwake);
    // Covers a stream already under way when the workspace is built, for which no phase signal
    // would come.
    updateKeepAwake();
}

// Defined here, where KeepAwake is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
LiveWorkspace::~LiveWorkspace() = default;

void LiveWorkspace::updateKeepAwake()
{
    // Held through stopping too: the recording is still being finished.
    const bool streaming = m_model.live().phase() != LiveController::Phase::idle;
    // The hold is taken once and kept over changes between phases other than idle, without being
    // dropped and taken again in between.
    if (streaming && !m_awake)
        m_awake = KeepAwake::hold(QStringLiteral("Streaming live"));
    else if (!streaming)
        m_awake.reset();
}

// Compares with the title exactly and returns the first match in the order the docks were added,
// or null.
LiveDock* LiveWorkspace::dock(const QString& title) const
{
    for (LiveDock* dock : m_docks)
        if (dock->title() == title)
            return dock;
    return nullptr;
}

// The one way to open, replace or close a sheet from code. An empty identity stands for no route,
// so the comparison of before and after covers opening and closing as well.
void LiveWorkspace::setRoute(std::optional<LiveRoute> route)
{
    const QString before = m_route ? m_route->identity() : QString();
    const QString after = route ? route->identity() : QString();
    // Must run while m_route still holds the old route, as the recording is passed by reference
    // from it. With a route still set, presentLeftRecording() also returns at once if a controller
    // signal calls it meanwhile.
    if (before != after && m_route && m_route->kind == LiveRoute::Kind::finished)
        letRecordingGo(m_route->recording);
    // Taken over even when the identity is the same: the sheet then stays up, but route() gives
    // the new value.
    m_route = std::move(route);
    if (before != after) {
        if (m_sheet) {
            // The member is cleared and the connections to this are cut before close(), so the old
            // dialog's finished signal cannot run the handler for a user closing the sheet.
            // Deletion is put off to the event loop, because the call may come from inside the old
            // sheet's own callback.
            QDialog* old = m_sheet;
            m_sheet = nullptr;
            old->disconnect(this);
            old->close();
            old->deleteLater();
        }
        if (m_route) {
            m_sheet = qobject_cast<QDialog*>(makeSheet(*m_route));
            if (m_sheet) {
                // The handler keeps the identity it was opened for and does nothing if the route
                // has moved on since.
                const QString identity = after;
                connect(m_sheet, &QDialog::finished, this, [this, identity] {
                    if (m_route && m_route->identity() == identity) {
                        // A closed sheet lets its recording go, so the same
                        // stream never asks twice.
                        if (m_route->kind == LiveRoute::Kind::finished)
                            letRecordingGo(m_route->recording);
                        // Cleared directly and not through setRoute(), since the dialog is already
                        // closing and deletes itself through WA_DeleteOnClose. letRecordingGo()
                        // has to come first because it reads from this route.
                        m_route.reset();
                        m_sheet = nullptr;
                        emit routeChanged();
                    }
                });
                m_sheet->setAttribute(Qt::WA_DeleteOnClose);
                // Blocks the window below but returns at once from show(), so streaming and the
                // signals around it go on.
                m_sheet->setWindowModality(Qt::WindowModal);
                m_sheet->show();
            }
        }
    }
    emit routeChanged();
}

// Makes a sheet owned by the workspace and wires it, but does not show it; setRoute() does that. A
// null result leaves the route set without a sheet.
QWidget* LiveWorkspace::makeSheet(const LiveRoute& route)
{
    if (route.kind == LiveRoute::Kind::finished) {
        auto* sheet = new FinishedStreamSheet(route.recording, this);
        // Copied for the lambdas because route refers to m_route, which can be replaced or reset
        // later.
        const FinishedRecording recording = route.recording;
        connect(sheet, &FinishedStreamSheet::editChosen, this,
                [this, recording](const QUrl& edit, const std::optional<QUrl>& keep) {
                    // The returned task is not kept. QCoro runs the coroutine to its end all the
                    // same, which is why its parameters are taken by value.
                    editRecording(edit, keep, recording);
                });
        connect(sheet, &FinishedStreamSheet::keepChosen, this,
                [this, recording](const QList<QUrl>& files) { keepRecordings(files, recording); });
        return sheet;
    }
    if (route.kind == LiveRoute::Kind::destinations)
        return new DestinationListSheet(m_model.destinations(), m_model.live(), route.destination, this);
    // Capturing this reference by reference binds the lambdas to the controller itself, so they
    // stay valid after this method returns.
    LiveController& live = m_model.live();
    const ChatWidgetEditorSheet::Binding chatStyle {
        [&live] { return live.chatStyle(); },
        [&live](const ChatWidgetStyle& style) { live.setChatStyle(style); },
    };
    switch (route.kind) {
    case LiveRoute::Kind::source: {
        SourcePropertiesSheet::Options options;
        // Replaces the sheet the call comes from, which works because setRoute() only queues the
        // old sheet's deletion.
        options.onChatLook = [this] { setRoute(LiveRoute::of(LiveRoute::Kind::overlays)); };
        options.chatStyle = chatStyle;
        auto* sheet = new SourcePropertiesSheet(m_model.scenes(), live, route.source, std::move(options), this);
        // The style binding has no signal of its own.
        connect(&live, &LiveController::chatStyleChanged, sheet, &SourcePropertiesSheet::refresh);
        return sheet;
    }
    case LiveRoute::Kind::overlays:
        return new LiveOverlaysSheet({[&live] { return live.overlaySettings(); },
                                      [&live](const LiveOverlaySettings& settings) {
                                          live.setOverlaySettings(settings);
                                      }},
                                     chatStyle, m_model.destinations(), this);
    case LiveRoute::Kind::beauty: {
        SceneEngine& scenes = m_model.scenes();
        auto* sheet = new BeautySheet({[&live] { return live.beauty(); },
                                       [&live](const BeautySettings& settings) { live.setBeauty(settings); },
                                       [&live, &scenes]() -> std::optional<QString> {
                                           // Gives the reason why the effects would have nothing
                                           // to work on, or none when they apply. A connected
                                           // camera is not enough: the active scene must also have
                                           // a camera source that is visible, so a hidden one
                                           // leads to the second text.
                                           if (live.cameras().isEmpty())
                                               return QStringLiteral("No camera is connected, so there is no face "
                                                                     "to apply these to.");
                                           for (const LiveSource& source : scenes.activeScene().sources)
                                               if (source.kind == LiveSource::Kind::camera && source.isVisible)
                                                   return std::nullopt;
                                           return QStringLiteral("This scene has no camera to apply these to.");
                                       }},
                                      this);
        // The reason above depends on the connected cameras and on the scene's sources, so the
        // sheet refreshes on changes to either. The sheet is the receiver, so the connections end
        // with it.
        connect(&live, &LiveController::camerasChanged, sheet, &BeautySheet::refresh);
        connect(&scenes, &SceneEngine::collectionChanged, sheet, &BeautySheet::refresh);
        return sheet;
    }
    case LiveRoute::Kind::windowPicker:
        return new WindowPickerSheet(m_model.scenes(), this);
    // Both kinds have already returned above the switch.
    case LiveRoute::Kind::destinations:
    case LiveRoute::Kind::finished:
        break;
    }
    return nullptr;
}

// Lets a coroutine that ends late close its own sheet without touching one opened since.
void LiveWorkspace::closeSheetIfShowing(const QString& identity)
{
    if (m_route && m_route->identity() == identity)
        setRoute(std::nullopt);
}

FinishedStreamSheet* LiveWorkspace::finishedSheet(const QString& identity) const
{
    if (!m_route || m_route->identity() != identity)
        return nullptr;
    // The sheet pointer is a QPointer, so this is also null once the dialog is gone.
    return qobject_cast<FinishedStreamSheet*>(m_sheet.data());
}

void LiveWorkspace::unbusySheet(const QString& identity)
{
    if (FinishedStreamSheet* sheet = finishedSheet(identity))
        sheet->setBusy(false);
}

// Runs the move on a worker and waits for it without blocking the GUI thread. Nothing after the
// wait uses a member, so the check whether the workspace still exists is left to the callers.
QCoro::Task<std::optional<QUrl>> LiveWorkspace::moveIntoDraft(QUrl file, QUuid id, QString identity, int part,
                                                             int parts)
{
    const QPointer<LiveWorkspace> self(this);
    // Told on the worker; shown on the GUI thread while the sheet is up.
    const auto progress = [self, identity, part, parts](double share) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, identity, part, parts, share] {
                if (!self)
                    return;
                // Puts the file's own share into the whole: the second of two files (part 1) at
                // half gives (1 + 0.5) / 2 = 0.75. The max keeps a count of 0 from dividing by
                // zero. No sheet is found once the route has changed, and the progress is then
                // dropped.
                if (FinishedStreamSheet* sheet = self->finishedSheet(identity))
                    sheet->setProgress((part + share) / std::max(parts, 1));
            },
            Qt::QueuedConnection);
    };
    const QString path = file.toLocalFile();
    const QFuture<std::optional<QString>> moving = runOnWorker([path, id, progress] {
        return RecordingFiles::moveInto(path, ProjectStore::projectFolder(id) + QStringLiteral("/media"), progress);
    });
    const std::optional<QString> moved = co_await moving;
    if (!moved)
        co_return std::nullopt;
    co_return QUrl::fromLocalFile(*moved);
}

// Works on the calling thread, unlike the move into the draft. If the file cannot be moved back it
// stays in the draft's folder, and the folders stay with it.
void LiveWorkspace::moveBack(const QUrl& moved, const QUrl& original, const QUuid& id)
{
    const QString folder = QFileInfo(original.toLocalFile()).absolutePath();
    if (const std::optional<QString> back = RecordingFiles::moveInto(moved.toLocalFile(), folder)) {
        // Only the folders made for the draft, when nothing else is in them.
        QDir project(ProjectStore::projectFolder(id));
        // The inner folder goes first, as rmdir refuses a folder that is not empty; for the same
        // reason a folder with other files in it survives both calls.
        project.rmdir(QStringLiteral("media"));
        QDir().rmdir(project.absolutePath());
    }
}

// Makes one draft in two steps: the file is moved under a new id, then the project is made around
// it. The result tells whether the draft exists.
QCoro::Task<bool> LiveWorkspace::keepRecording(QUrl file, QDateTime startedAt, QString identity, int part, int parts)
{
    const QPointer<LiveWorkspace> self(this);
    const QUuid id = QUuid::createUuid();
    const std::optional<QUrl> moved = co_await moveIntoDraft(file, id, identity, part, parts);
    if (!moved || !self)
        co_return false;
    const std::optional<Project> made = co_await makeLiveVODProject(*moved, startedAt, id);
    if (!made) {
        moveBack(*moved, file, id);
        co_return false;
    }
    // The session learns the new place only after the draft is made, since a failed one sends the
    // file back to the old place. A workspace gone by now skips this step, but the draft still
    // counts as kept.
    if (self)
        m_model.session().relocateRecording(file, *moved);
    co_return true;
}

// Makes the draft of the other file first, then moves and opens the one to edit. A failure to keep
// does not stop the edit; it is remembered and reported at the end.
QCoro::Task<> LiveWorkspace::editRecording(QUrl edit, std::optional<QUrl> keep, FinishedRecording recording)
{
    const QPointer<LiveWorkspace> self(this);
    // Worked out from the recording and not read from m_route, which may show something else by
    // the time a wait ends.
    const QString identity = LiveRoute::finished(recording).identity();
    const int parts = keep ? 2 : 1;
    bool kept = true;
    if (keep) {
        const bool made = co_await keepRecording(*keep, recording.startedAt, identity, 1, parts);
        kept = made;
    }
    // Checked after the waits in this method, because the workspace may have been destroyed
    // meanwhile and the lines below use its members.
    if (!self)
        co_return;
    const QUuid id = QUuid::createUuid();
    const std::optional<QUrl> moved = co_await moveIntoDraft(edit, id, identity, 0, parts);
    if (!self)
        co_return;
    // The sheet becomes usable again for another try; a draft already made of the other file
    // stays.
    if (!moved) {
        unbusySheet(identity);
        m_model.setBanner(QStringLiteral("Couldn't open the stream recording."));
        co_return;
    }
    co_await m_model.openRecording(*moved, recording.startedAt, id);
    if (!self)
        co_return;
    // Whether the recording opened is judged by the store holding the new project's id. Whether
    // the draft exists is judged separately below, by its project.json on disk.
    const bool opened = m_model.store().project().id == id;
    // Without a project file the folder is no draft, so the recording goes back. Otherwise it
    // stays there even if the project did not open, and the session is told its new place.
    if (!QFileInfo::exists(ProjectStore::projectFolder(id) + QStringLiteral("/project.json")))
        moveBack(*moved, edit, id);
    else
        m_model.session().relocateRecording(edit, *moved);
    // The sheet stays up with the banner even if the edit did open, because the other file still
    // has no draft.
    if (!kept) {
        unbusySheet(identity);
        m_model.setBanner(QStringLiteral("Couldn't keep the stream recording."));
        co_return;
    }
    // Closing goes through setRoute(), which also lets the recording go, so it is not offered
    // again.
    if (opened)
        closeSheetIfShowing(identity);
    else
        unbusySheet(identity);
}

// Handles the files one after another, so their progress adds up in order. An empty list goes
// straight to closing the sheet.
QCoro::Task<> LiveWorkspace::keepRecordings(QList<QUrl> files, FinishedRecording recording)
{
    const QPointer<LiveWorkspace> self(this);
    const QString identity = LiveRoute::finished(recording).identity();
    bool allKept = true;
    for (int part = 0; part < files.size(); ++part) {
        const bool made = co_await keepRecording(files[part], recording.startedAt, identity, part, int(files.size()));
        // One failure is enough for the banner at the end, but the remaining files are still
        // tried.
        allKept = allKept && made;
        if (!self)
            co_return;
    }
    if (!allKept) {
        unbusySheet(identity);
        m_model.setBanner(QStringLiteral("Couldn't keep the stream recording."));
        co_return;
    }
    closeSheetIfShowing(identity);
}

void LiveWorkspace::connectMomentStrip()
{
    // Needs m_stage, so the constructor calls this after building the stage.
    MomentStrip& strip = m_stage->momentStrip();
    connect(&strip, &MomentStrip::openRequested, this, [this](const Moment& moment) { m_model.openMoment(moment); });
    connect(&strip, &MomentStrip::addToEditRequested, this,
            [this](const Moment& moment) { m_model.addMomentToEdit(moment); });
    connect(&strip, &MomentStrip::bannerRequested, this, [this](const QString& text) { m_model.setBanner(text); });
}

void LiveWorkspace::openProperties(const QUuid& id)
{
    // A face-effects source has no sheet of its own: its settings are the
    // face effects sheet.
    for (const LiveSource& source : m_model.scenes().activeScene().sources) {
        if (source.id == id) {
            if (source.kind == LiveSource::Kind::faceEffects) {
                setRoute(LiveRoute::of(LiveRoute::Kind::beauty));
                return;
            }
            break;
        }
    }
    // Also reached for an id that is not among the active scene's sources.
    setRoute(LiveRoute::sourceProperties(id));
}

void LiveWorkspace::ensureCamera()
{
    LiveController& live = m_model.live();
    if (m_model.workspace() != Workspace::live || live.isPreviewing())
        return;
    // Done for the first request only; the flag stays set, so later returns to Live just start the
    // preview again.
    if (!m_hasRequestedCamera) {
        m_hasRequestedCamera = true;
        m_stage->setHasRequestedCamera(true);
        // Looked for again: a recording left since the start is offered too.
        live.findLeftRecordings();
    }
    // Not kept: a second request while one runs returns at once.
    live.startPreview();
}

void LiveWorkspace::releaseCameraIfIdle()
{
    LiveController& live = m_model.live();
    // The opposite of the test in ensureCamera(), so the two do not undo each other's work.
    if (m_model.workspace() == Workspace::live || !live.isPreviewing())
        return;
    // A recording can run while the phase is idle, so both are asked before the camera stops.
    if (live.phase() != LiveController::Phase::idle || live.isRecording())
        return;
    live.stopPreview();
}

void LiveWorkspace::letRecordingGo(const FinishedRecording& recording)
{
    LiveController& live = m_model.live();
    // The url is compared because a newer recording may have finished while the old one's sheet
    // was up; that one must stay to be shown.
    if (live.finished() && live.finished()->url == recording.url)
        live.clearFinished();
    live.forgetLeftRecording(recording.url);
    // Put off to the event loop because the callers still have m_route set here, and
    // presentLeftRecording() would return at once. By the time it runs, the route has been cleared
    // or replaced.
    QTimer::singleShot(0, this, &LiveWorkspace::presentLeftRecording);
}

void LiveWorkspace::presentLeftRecording()
{
    // One sheet at a time: a left recording waits for the one shown.
    const LiveController& live = m_model.live();
    // A finished recording goes before the left ones. Those are offered one at a time from the
    // front of the list, the next one when letRecordingGo() calls here again.
    if (m_route || live.finished() || live.leftRecordings().isEmpty())
        return;
    m_model.live().noteRecordingShown(live.leftRecordings().first().url);
    setRoute(LiveRoute::finished(offered(live.leftRecordings().first())));
}

void LiveWorkspace::presentFinished()
{
    const std::optional<LiveController::Recording>& finished = m_model.live().finished();
    // The signal may also come when the finished recording is cleared, as letRecordingGo() does;
    // there is nothing to show then.
    if (!finished)
        return;
    // Replaces whatever sheet is up; the sheet keeps its own copy.
    m_model.live().noteRecordingShown(finished->url);
    setRoute(LiveRoute::finished(offered(*finished)));
}

void LiveWorkspace::paintEvent(QPaintEvent*)
{
    // Gives a black ground wherever the child widgets leave the workspace uncovered.
    QPainter painter(this);
    painter.fillRect(rect(), Theme::black());
}

} // namespace olvo
