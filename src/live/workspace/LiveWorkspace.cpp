#include "live/workspace/LiveWorkspace.h"

#include "engine/Theme.h"
#include "live/workspace/FinishedStreamSheet.h"
#include "live/session/LiveController.h"
#include "live/workspace/LiveDock.h"
#include "live/rail/AudienceRail.h"
#include "platform/system/KeepAwake.h"
#include "studio/LiveRecordingProject.h"
#include "studio/StudioModel.h"

#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QVBoxLayout>

namespace olvo {

namespace {

// The stage: the preview of the live canvas, with the moment strip's slot
// under it.
QWidget* makeStage(QWidget*& momentStripSlot, QWidget* parent)
{
    auto* stage = new QWidget(parent);
    stage->setObjectName(QStringLiteral("liveStage"));
    stage->setMinimumSize(420, 260);
    auto* column = new QVBoxLayout(stage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* preview = new QWidget(stage);
    preview->setObjectName(QStringLiteral("livePreview"));
    column->addWidget(preview, 1);
    momentStripSlot = new QWidget(stage);
    momentStripSlot->setObjectName(QStringLiteral("momentStripSlot"));
    auto* slotLayout = new QVBoxLayout(momentStripSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(momentStripSlot);
    return stage;
}

} // namespace

LiveWorkspace::LiveWorkspace(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("liveWorkspace"));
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
    stageRow->addWidget(makeStage(m_momentStripSlot, stageRow));
    auto* rail = new AudienceRail(m_model.live(), stageRow);
    rail->setMinimumWidth(190);
    rail->setMaximumWidth(460);
    stageRow->addWidget(rail);
    stageRow->setStretchFactor(0, 1);

    auto* dockRow = new QSplitter(Qt::Horizontal, rows);
    dockRow->setChildrenCollapsible(false);
    dockRow->setHandleWidth(1);
    dockRow->setMinimumHeight(210);
    dockRow->setMaximumHeight(520);
    struct DockPlace {
        const char* title;
        int minimum;
        int maximum;
    };
    for (const DockPlace& place : {DockPlace{"Scenes", 220, 340}, DockPlace{"Audio", 170, 280},
                                   DockPlace{"Outputs", 260, QWIDGETSIZE_MAX}}) {
        auto* dock = new LiveDock(QString::fromUtf8(place.title), dockRow);
        dock->setMinimumWidth(place.minimum);
        dock->setMaximumWidth(place.maximum);
        dockRow->addWidget(dock);
        m_docks.append(dock);
    }
    dockRow->setStretchFactor(2, 1);

    rows->addWidget(stageRow);
    rows->addWidget(dockRow);
    rows->setStretchFactor(0, 1);
    rows->setSizes({600, 250});
    column->addWidget(rows, 1);

    auto* statusBar = new QWidget(this);
    statusBar->setObjectName(QStringLiteral("streamStatusBar"));
    statusBar->setFixedHeight(44);
    statusBar->setAutoFillBackground(true);
    QPalette barPalette = statusBar->palette();
    barPalette.setColor(QPalette::Window, Theme::surface());
    statusBar->setPalette(barPalette);
    column->addWidget(statusBar);

    connect(&m_model.live(), &LiveController::phaseChanged, this, &LiveWorkspace::updateKeepAwake);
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
    // The other sheets are empty frames of their size until their content
    // is built.
    auto* sheet = new QDialog(this);
    sheet->setObjectName(route.identity());
    sheet->resize(520, 420);
    return sheet;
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

void LiveWorkspace::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::black());
}

} // namespace olvo
