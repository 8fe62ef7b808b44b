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
#include "platform/system/KeepAwake.h"
#include "studio/LiveRecordingProject.h"
#include "studio/StudioModel.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace olvo {


LiveWorkspace::LiveWorkspace(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("liveWorkspace"));
    LiveController& live = m_model.live();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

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
    rail->setChatMessages(live.chatMessages());
    connect(&live, &LiveController::chatMessagesChanged, rail,
            [rail, &live] { rail->setChatMessages(live.chatMessages()); });
    rail->setMinimumWidth(190);
    rail->setMaximumWidth(460);
    stageRow->addWidget(rail);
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
    sceneColumn->setMinimumWidth(220);
    sceneColumn->setMaximumWidth(340);
    dockRow->addWidget(sceneColumn);
    m_docks.append(sceneColumn->scenesDock());
    m_docks.append(sceneColumn->sourcesDock());
    connect(&live, &LiveController::beautyChanged, sceneColumn->sourcesDock(), &SourcesDock::refresh);
    auto* audioDock = new AudioDock(live, live.audioSources(), dockRow);
    audioDock->setMinimumWidth(170);
    audioDock->setMaximumWidth(280);
    dockRow->addWidget(audioDock);
    m_docks.append(audioDock);
    auto* outputsDock = new OutputsDock(live, m_model.destinations(),
                                        [this](const std::optional<StreamDestination>& destination) {
                                            setRoute(LiveRoute::destinations(
                                                destination ? std::optional<QUuid>(destination->id) : std::nullopt));
                                        },
                                        dockRow);
    outputsDock->setMinimumWidth(260);
    dockRow->addWidget(outputsDock);
    m_docks.append(outputsDock);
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
    connect(&live, &LiveController::finishedChanged, this, &LiveWorkspace::presentFinished);
    connect(&live, &LiveController::isRecordingChanged, this, &LiveWorkspace::releaseCameraIfIdle);
    connect(&live, &LiveController::phaseChanged, this, [this](LiveController::Phase phase) {
        if (phase == LiveController::Phase::idle)
            releaseCameraIfIdle();
    });
    connect(&m_model, &StudioModel::workspaceChanged, this, [this] {
        ensureCamera();
        releaseCameraIfIdle();
    });
    // The first time the window shows: the camera only when Live is shown.
    QTimer::singleShot(0, this, &LiveWorkspace::ensureCamera);

    connect(&live, &LiveController::phaseChanged, this, &LiveWorkspace::updateKeepAwake);
    updateKeepAwake();
}

LiveWorkspace::~LiveWorkspace() = default;

void LiveWorkspace::updateKeepAwake()
{
    // Held through stopping too: the recording is still being finished.
    const bool streaming = m_model.live().phase() != LiveController::Phase::idle;
    if (streaming && !m_awake)
        m_awake = KeepAwake::hold(QStringLiteral("Streaming live"));
    else if (!streaming)
        m_awake.reset();
}

LiveDock* LiveWorkspace::dock(const QString& title) const
{
    for (LiveDock* dock : m_docks)
        if (dock->title() == title)
            return dock;
    return nullptr;
}

void LiveWorkspace::setRoute(std::optional<LiveRoute> route)
{
    const QString before = m_route ? m_route->identity() : QString();
    const QString after = route ? route->identity() : QString();
    m_route = std::move(route);
    if (before != after) {
        if (m_sheet) {
            QDialog* old = m_sheet;
            m_sheet = nullptr;
            old->disconnect(this);
            old->close();
            old->deleteLater();
        }
        if (m_route) {
            m_sheet = qobject_cast<QDialog*>(makeSheet(*m_route));
            if (m_sheet) {
                const QString identity = after;
                connect(m_sheet, &QDialog::finished, this, [this, identity] {
                    // A closed sheet lets the finished recording go, so the
                    // same stream never asks twice.
                    m_model.live().clearFinished();
                    if (m_route && m_route->identity() == identity) {
                        m_route.reset();
                        m_sheet = nullptr;
                        emit routeChanged();
                    }
                });
                m_sheet->setAttribute(Qt::WA_DeleteOnClose);
                m_sheet->setWindowModality(Qt::WindowModal);
                m_sheet->show();
            }
        }
    }
    emit routeChanged();
}

QWidget* LiveWorkspace::makeSheet(const LiveRoute& route)
{
    if (route.kind == LiveRoute::Kind::finished) {
        auto* sheet = new FinishedStreamSheet(route.recording, this);
        const FinishedRecording recording = route.recording;
        connect(sheet, &FinishedStreamSheet::editChosen, this,
                [this, recording](const QUrl& edit, const std::optional<QUrl>& keep) {
                    editRecording(edit, keep, recording);
                });
        connect(sheet, &FinishedStreamSheet::keepChosen, this,
                [this, recording](const QList<QUrl>& files) { keepRecordings(files, recording); });
        return sheet;
    }
    if (route.kind == LiveRoute::Kind::destinations)
        return new DestinationListSheet(m_model.destinations(), m_model.live(), route.destination, this);
    LiveController& live = m_model.live();
    const ChatWidgetEditorSheet::Binding chatStyle {
        [&live] { return live.chatStyle(); },
        [&live](const ChatWidgetStyle& style) { live.setChatStyle(style); },
    };
    switch (route.kind) {
    case LiveRoute::Kind::source: {
        SourcePropertiesSheet::Options options;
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
    case LiveRoute::Kind::beauty:
        return new BeautySheet({[&live] { return live.beauty(); },
                                [&live](const BeautySettings& settings) { live.setBeauty(settings); }},
                               this);
    case LiveRoute::Kind::windowPicker:
        return new WindowPickerSheet(m_model.scenes(), this);
    case LiveRoute::Kind::destinations:
    case LiveRoute::Kind::finished:
        break;
    }
    return nullptr;
}

void LiveWorkspace::closeSheetIfShowing(const QString& identity)
{
    if (m_route && m_route->identity() == identity)
        setRoute(std::nullopt);
}

QCoro::Task<bool> LiveWorkspace::keepRecording(QUrl file, QDateTime startedAt)
{
    const std::optional<Project> made = co_await makeLiveVODProject(file, startedAt);
    co_return made.has_value();
}

QCoro::Task<> LiveWorkspace::editRecording(QUrl edit, std::optional<QUrl> keep, FinishedRecording recording)
{
    const QPointer<LiveWorkspace> self(this);
    const QString identity = LiveRoute::finished(recording).identity();
    bool kept = true;
    if (keep) {
        const bool made = co_await keepRecording(*keep, recording.startedAt);
        kept = made;
    }
    if (!self)
        co_return;
    const QUuid before = m_model.store().project().id;
    co_await m_model.openRecording(edit, recording.startedAt);
    if (!self)
        co_return;
    const bool opened = m_model.store().project().id != before;
    if (!kept) {
        m_model.setBanner(QStringLiteral("Couldn't keep the stream recording."));
        co_return;
    }
    if (opened)
        closeSheetIfShowing(identity);
}

QCoro::Task<> LiveWorkspace::keepRecordings(QList<QUrl> files, FinishedRecording recording)
{
    const QPointer<LiveWorkspace> self(this);
    const QString identity = LiveRoute::finished(recording).identity();
    bool allKept = true;
    for (const QUrl& file : files) {
        const bool made = co_await keepRecording(file, recording.startedAt);
        allKept = allKept && made;
        if (!self)
            co_return;
    }
    if (!allKept) {
        m_model.setBanner(QStringLiteral("Couldn't keep the stream recording."));
        co_return;
    }
    closeSheetIfShowing(identity);
}

void LiveWorkspace::connectMomentStrip()
{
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
    setRoute(LiveRoute::sourceProperties(id));
}

void LiveWorkspace::ensureCamera()
{
    LiveController& live = m_model.live();
    if (m_model.workspace() != Workspace::live || live.isPreviewing())
        return;
    if (!m_hasRequestedCamera) {
        m_hasRequestedCamera = true;
        m_stage->setHasRequestedCamera(true);
    }
    // Not kept: a second request while one runs returns at once.
    live.startPreview();
}

void LiveWorkspace::releaseCameraIfIdle()
{
    LiveController& live = m_model.live();
    if (m_model.workspace() == Workspace::live || !live.isPreviewing())
        return;
    if (live.phase() != LiveController::Phase::idle || live.isRecording())
        return;
    live.stopPreview();
}

void LiveWorkspace::presentFinished()
{
    const std::optional<LiveController::Recording>& finished = m_model.live().finished();
    if (!finished)
        return;
    // Replaces whatever sheet is up; the sheet keeps its own copy.
    FinishedRecording recording;
    recording.url = finished->url;
    recording.duration = finished->duration;
    recording.startedAt = finished->startedAt;
    recording.verticalURL = finished->verticalURL;
    setRoute(LiveRoute::finished(recording));
}

void LiveWorkspace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::black());
}

} // namespace olvo
