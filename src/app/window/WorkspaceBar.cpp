#include "app/window/WorkspaceBar.h"

#include "app/window/BarButton.h"
#include "app/window/OlvoMark.h"
#include "app/window/ProjectNameField.h"
#include "engine/Theme.h"
#include "studio/StudioModel.h"
#include "ui/StudioStyle.h"
#include "ui/SymbolIcons.h"
#include "ui/TextLabels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>

#include <cmath>

namespace olvo {

namespace {

QColor whiteAt(double opacity)
{
    QColor colour = Theme::white();
    colour.setAlphaF(opacity);
    return colour;
}

// The cancel glyph: a filled circle with a cross cut out of it.
QPixmap cancelGlyph(int size, const QColor& colour, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(QPen(Qt::black, size / 9.0, Qt::SolidLine, Qt::RoundCap));
    const qreal inset = size * 0.32;
    painter.drawLine(QPointF(inset, inset), QPointF(size - inset, size - inset));
    painter.drawLine(QPointF(size - inset, inset), QPointF(inset, size - inset));
    return pixmap;
}

} // namespace

WorkspaceBar::WorkspaceBar(StudioModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("workspaceBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 9, 14, 9 + 1); // and the 1-point line along the bottom
    row->setSpacing(14);

    row->addWidget(new OlvoMark(9, 3, this), 0, Qt::AlignVCenter);
    row->addWidget(makeToggle(), 0, Qt::AlignVCenter);

    auto* divider = new QWidget(this);
    divider->setFixedSize(1, 16);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 40);"));
    row->addWidget(divider, 0, Qt::AlignVCenter);

    m_nameField = new ProjectNameField(m_model, this);
    row->addWidget(m_nameField, 0, Qt::AlignVCenter);

    m_momentTag = makeTextLabel(QString(), monospacedFont(11), Theme::yellow(), this);
    m_momentTag->hide();
    row->addWidget(m_momentTag, 0, Qt::AlignVCenter);

    row->addStretch(1);
    row->addWidget(makeDownloadRow(), 0, Qt::AlignVCenter);
    row->addWidget(makeProgressRow(), 0, Qt::AlignVCenter);
    makeExportButton();
    row->addWidget(m_exportButton, 0, Qt::AlignVCenter);

    connect(&m_model, &StudioModel::workspaceChanged, this, [this] {
        updateToggle();
        updateExportArea();
    });
    connect(&m_model, &StudioModel::isExportingChanged, this, &WorkspaceBar::updateExportArea);
    const auto showMoment = [this] {
        const auto& moment = m_model.currentMoment();
        setMomentTimeLabel(moment ? std::optional<QString>(moment->timeLabel()) : std::nullopt);
    };
    showMoment();
    connect(&m_model, &StudioModel::currentMomentChanged, this, showMoment);
    connect(&m_model, &StudioModel::exportProgressChanged, this, &WorkspaceBar::updateExportArea);
    connect(&m_model, &StudioModel::downloadProgressChanged, this, &WorkspaceBar::updateDownload);
    connect(&m_model.store(), &EditorStore::projectChanged, this, &WorkspaceBar::updateExportArea);
    updateToggle();
    updateExportArea();
    updateDownload();
}

int WorkspaceBar::wholePercent(double fraction)
{
    if (!std::isfinite(fraction))
        return 0;
    return int(std::clamp(std::trunc(fraction * 100), 0.0, 100.0));
}

QWidget* WorkspaceBar::makeToggle()
{
    auto* toggle = new QWidget(this);
    auto* pair = new QHBoxLayout(toggle);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(3);
    m_liveButton = new BarButton(QStringLiteral("LIVE"), toggle);
    m_liveButton->setToolTip(QStringLiteral("Live console (Ctrl+1)"));
    m_studioButton = new BarButton(QStringLiteral("STUDIO"), toggle);
    m_studioButton->setToolTip(QStringLiteral("Editor (Ctrl+2)"));
    pair->addWidget(m_liveButton);
    pair->addWidget(m_studioButton);
    connect(m_liveButton, &BarButton::clicked, this, [this] {
        if (m_model.workspace() != Workspace::live)
            emit workspaceRequested(Workspace::live);
    });
    connect(m_studioButton, &BarButton::clicked, this, [this] {
        if (m_model.workspace() != Workspace::studio)
            emit workspaceRequested(Workspace::studio);
    });
    return toggle;
}

QWidget* WorkspaceBar::makeDownloadRow()
{
    m_downloadRow = new QWidget(this);
    m_downloadRow->setToolTip(QStringLiteral("This project's clips are coming down from the sync folder"));
    auto* items = new QHBoxLayout(m_downloadRow);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(6);
    const QFont font = monospacedFont(11, QFont::Medium);
    auto* symbol = new QLabel(m_downloadRow);
    symbol->setPixmap(symbolPixmap(QStringLiteral("icloud.and.arrow.down"), QFontMetrics(font).height(),
                                   Theme::secondaryText(), devicePixelRatioF()));
    items->addWidget(symbol);
    m_downloadLabel = makeTextLabel(QString(), font, Theme::secondaryText(), m_downloadRow);
    items->addWidget(m_downloadLabel);
    return m_downloadRow;
}

QWidget* WorkspaceBar::makeProgressRow()
{
    m_progressRow = new QWidget(this);
    auto* items = new QHBoxLayout(m_progressRow);
    items->setContentsMargins(0, 0, 0, 0);
    items->setSpacing(8);
    m_progressLabel = makeTextLabel(QString(), monospacedFont(11, QFont::Medium), Theme::secondaryText(), m_progressRow);
    items->addWidget(m_progressLabel);

    m_progressBar = new QProgressBar(m_progressRow);
    m_progressBar->setRange(0, 1000);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedSize(120, 4);
    m_progressBar->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255, 255, 255, 36); border: none;"
                                                " border-radius: 2px; } QProgressBar::chunk { background: %1;"
                                                " border-radius: 2px; }")
                                     .arg(Theme::accent().name()));
    items->addWidget(m_progressBar);

    m_cancelButton = new BarButton(QString(), m_progressRow);
    m_cancelButton->setLook({studioFont(13), Theme::secondaryText(), std::nullopt, QMargins(), 0});
    m_cancelButton->setToolTip(QStringLiteral("Cancel export"));
    m_cancelButton->setIconSize(QSize(14, 14));
    m_cancelButton->setIcon(QIcon(cancelGlyph(14, Theme::secondaryText(), devicePixelRatioF())));
    connect(m_cancelButton, &BarButton::clicked, this, [this] {
        if (Exporter* exporter = m_model.exporter())
            exporter->cancel();
    });
    items->addWidget(m_cancelButton);
    return m_progressRow;
}

void WorkspaceBar::makeExportButton()
{
    m_exportButton = new BarButton(QStringLiteral("Export"), this);
    m_exportButton->setLook({studioFont(12, QFont::DemiBold), Theme::white(), Theme::accent(), QMargins(12, 5, 12, 5), 6});
    m_exportButton->setSymbol(QStringLiteral("square.and.arrow.up"));
    m_exportButton->setToolTip(QStringLiteral("Export this project as a video (Ctrl+E)"));
    connect(m_exportButton, &BarButton::clicked, this, [this] { m_model.exportProject(); });
}

void WorkspaceBar::setMomentTimeLabel(const std::optional<QString>& timeLabel)
{
    m_momentTag->setText(timeLabel ? QStringLiteral("· moment ") + *timeLabel : QString());
    m_momentTag->setVisible(timeLabel.has_value());
}

void WorkspaceBar::setRecording(bool recording)
{
    m_recording = recording;
    updateToggle();
}

void WorkspaceBar::updateToggle()
{
    const Workspace shown = m_model.workspace();
    for (BarButton* button : {m_liveButton, m_studioButton}) {
        const bool selected = (button == m_liveButton) == (shown == Workspace::live);
        BarButton::Look look{monospacedFont(11, QFont::Bold), selected ? Theme::white() : Theme::secondaryText(),
                             selected ? std::optional<QColor>(Theme::accent()) : std::nullopt,
                             QMargins(13, 5, 13, 5), 6};
        button->setLook(look);
    }
    const bool dot = m_recording && shown == Workspace::studio;
    m_liveButton->setDot(dot ? std::optional<QColor>(Theme::accent()) : std::nullopt);
}

void WorkspaceBar::updateExportArea()
{
    const bool exporting = m_model.isExporting();
    m_progressRow->setVisible(exporting);
    if (exporting) {
        const double progress = m_model.exportProgress();
        m_progressLabel->setText(QStringLiteral("Exporting %1%").arg(wholePercent(progress)));
        m_progressBar->setValue(std::isfinite(progress) ? int(std::clamp(progress, 0.0, 1.0) * 1000) : 0);
    }
    m_exportButton->setVisible(!exporting && m_model.workspace() == Workspace::studio);
    m_exportButton->setEnabled(!m_model.store().project().videoClips.isEmpty());
}

void WorkspaceBar::updateDownload()
{
    const std::optional<double> progress = m_model.downloadProgress();
    m_downloadRow->setVisible(progress.has_value());
    if (progress)
        m_downloadLabel->setText(QStringLiteral("Downloading media %1%").arg(wholePercent(*progress)));
}

void WorkspaceBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::surface());
    painter.fillRect(QRect(0, height() - 1, width(), 1), whiteAt(0.07));
}

} // namespace olvo
