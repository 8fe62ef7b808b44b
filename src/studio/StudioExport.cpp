// The studio model's export command: the save panel's contents, the export
// task with its progress, and the outcome in the banner.
#include "studio/StudioModel.h"

#include "engine/Theme.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>

#include <cmath>
#include <exception>
#include <limits>

namespace olvo {

namespace {

// A render dimension as a whole number, its fraction dropped; 0 for one
// that is not a number or does not fit.
qint64 wholePoints(double value)
{
    if (!std::isfinite(value) || std::abs(value) >= double(std::numeric_limits<int>::max()))
        return 0;
    return static_cast<qint64>(std::trunc(value));
}

} // namespace

QStringList StudioModel::exportQualityItems()
{
    return {QStringLiteral("Standard — smaller file"), QStringLiteral("High — recommended"),
        QStringLiteral("Maximum — largest file")};
}

Exporter::Quality StudioModel::exportQuality(int index)
{
    switch (index) {
    case 1:
        return Exporter::Quality::high;
    case 2:
        return Exporter::Quality::max;
    default:
        return Exporter::Quality::standard;
    }
}

ExportPanel StudioModel::exportPanel(const Project& project)
{
    ExportPanel panel;
    panel.proposedFileName = project.name + QStringLiteral(".mp4");
    panel.message = QString::number(wholePoints(project.renderSize.width)) + QStringLiteral("×")
        + QString::number(wholePoints(project.renderSize.height)) + QStringLiteral(" · ")
        + formatClock(project.duration());
    return panel;
}

void StudioModel::setExporting(bool exporting)
{
    if (exporting == m_isExporting)
        return;
    m_isExporting = exporting;
    emit isExportingChanged();
}

void StudioModel::setExportProgress(double progress)
{
    if (progress == m_exportProgress)
        return;
    m_exportProgress = progress;
    emit exportProgressChanged();
}

void StudioModel::exportProject(std::optional<Project> given)
{
    if (!given)
        saveNow();
    const Project project = given ? *given : m_store->project();
    if (project.videoClips.isEmpty()) {
        setBanner(QStringLiteral("Nothing to export — add a clip first."));
        return;
    }
    if (m_isExporting) {
        setBanner(QStringLiteral("Already exporting — wait for it to finish or cancel it."));
        return;
    }
    if (!m_chooseExportDestination)
        return;
    const std::optional<ExportChoice> choice = m_chooseExportDestination(exportPanel(project));
    if (!choice || choice->destination.isEmpty())
        return;
    const Exporter::Quality quality = exportQuality(std::max(choice->qualityIndex, 0));
    QPointer<StudioModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, project, destination = choice->destination, quality] {
            if (self)
                self->runExport(project, destination, quality);
        },
        Qt::QueuedConnection);
}

void StudioModel::runExport(const Project& project, const QUrl& destination, Exporter::Quality quality)
{
    if (m_isExporting)
        return;
    setExporting(true);
    setExportProgress(0);
    m_exporter = std::make_unique<Exporter>(m_exporterOptions);

    QPointer<StudioModel> self(this);
    auto* watcher = new QFutureWatcher<QUrl>(this);
    connect(watcher, &QFutureWatcher<QUrl>::finished, this, [this, watcher, destination] {
        watcher->deleteLater();
        QString sentence;
        bool succeeded = false;
        try {
            (void)watcher->future().result(); // rethrows the export's error
            succeeded = true;
        } catch (const Exporter::ExportError& error) {
            if (error.kind() == Exporter::ExportError::Kind::cancelled || m_exporter->isCancelled())
                sentence = QStringLiteral("Export cancelled.");
            else
                sentence = QStringLiteral("Export failed — ") + QString::fromUtf8(error.what());
        } catch (const std::exception& error) {
            sentence = m_exporter->isCancelled() ? QStringLiteral("Export cancelled.")
                                                 : QStringLiteral("Export failed — ") + QString::fromUtf8(error.what());
        }
        if (succeeded) {
            setBanner(QStringLiteral("Exported ") + QFileInfo(destination.toLocalFile()).fileName() + QStringLiteral("."));
            if (m_revealFile)
                m_revealFile(destination);
        } else {
            QFile::remove(destination.toLocalFile());
            setBanner(sentence);
        }
        setExporting(false);
        m_exporter.reset();
    });
    watcher->setFuture(m_exporter->exportProject(project, destination, quality, [self](double fraction) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, fraction] {
                if (self)
                    self->setExportProgress(fraction);
            },
            Qt::QueuedConnection);
    }));
}

} // namespace olvo
