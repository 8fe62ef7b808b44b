// The studio model's save-frame command: the open project's frame at the
// playhead, rendered through its video composition, written as PNG. Like an
// export it refuses a project whose media cannot be read, naming the file.
#include "studio/StudioModel.h"

#include "engine/CompositionBuilder.h"
#include "engine/GpuCompositor.h"
#include "engine/Theme.h"
#include "platform/media/CompositionVideoRenderer.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>

#include <exception>

namespace olvo {

// Saving runs in three steps: saveFrame fixes the project and time and asks for a destination,
// writeFrame renders on a pool thread, and finishFrame writes the file and sets the banner.
// Project, time and destination travel by value between the steps, so edits made meanwhile do not
// change the saved frame. A drawing failure travels as text beside a null image, which leaves all
// reporting to finishFrame.
QString StudioModel::frameFileName(const QString& projectName, double seconds)
{
    return projectName + QStringLiteral(" ") + formatClock(seconds).replace(QLatin1Char(':'), QLatin1Char('.'))
        + QStringLiteral(".png");
}

void StudioModel::saveFrame()
{
    // Copied before the destination is asked for, so the frame belongs to the moment of the
    // command, whatever changes while the user chooses.
    const Project project = m_store->project();
    if (project.videoClips.isEmpty())
        return;
    const double seconds = m_store->playhead();
    if (!m_chooseFrameDestination)
        return;
    const std::optional<QUrl> destination = m_chooseFrameDestination(frameFileName(project.name, seconds));
    if (!destination || destination->isEmpty())
        return;
    QPointer<StudioModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, project, seconds, url = *destination] {
            if (self)
                self->writeFrame(project, seconds, url);
        },
        Qt::QueuedConnection);
}

void StudioModel::writeFrame(const Project& project, double seconds, const QUrl& destination)
{
    // The composition is built and the frame drawn on a worker thread.
    QPointer<StudioModel> self(this);
    // The task can outlive this call and its reference parameters, so it captures copies of them.
    QThreadPool::globalInstance()->start([self, project, seconds, destination] {
        QImage image;
        QString error;
        // An exception must not leave the pool task; its text goes on to finishFrame instead.
        try {
            CompositionBuilder::Options options;
            options.compositor = GpuCompositor::factory({});
            const CompositionBuild build = CompositionBuilder::build(project, options);
            CompositionVideoRenderer renderer(build.composition, build.videoComposition);
            const VideoFrame frame = renderer.renderFrame(MediaTime::fromSeconds(seconds));
            // This QImage constructor only wraps the frame's pixels, which go away with frame at
            // the end of the block; copy gives the image its own. Passing bytesPerLine keeps rows
            // aligned when they are padded.
            image = QImage(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(), QImage::Format_ARGB32)
                        .copy();
        } catch (const std::exception& failure) {
            error = QString::fromUtf8(failure.what());
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, image, error, seconds, destination] {
                if (self)
                    self->finishFrame(image, error, seconds, destination);
            },
            Qt::QueuedConnection);
    });
}

void StudioModel::finishFrame(const QImage& image, const QString& error, double seconds, const QUrl& destination)
{
    const QString failed = QStringLiteral("Couldn't save the frame — ");
    // A null image without an error text also counts as a failure and gets a general sentence.
    if (!error.isEmpty() || image.isNull()) {
        setBanner(failed + (error.isEmpty() ? QStringLiteral("the frame could not be drawn") : error));
        return;
    }
    // Written next to the destination and moved into place complete.
    QSaveFile file(destination.toLocalFile());
    if (!file.open(QIODevice::WriteOnly)) {
        setBanner(failed + file.errorString());
        return;
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) {
        // Discards the partial data, so a file already at the destination keeps its content.
        file.cancelWriting();
        setBanner(failed + writer.errorString());
        return;
    }
    // The destination changes only here, so success may be reported and the file revealed only
    // after commit returns true.
    if (!file.commit()) {
        setBanner(failed + file.errorString());
        return;
    }
    setBanner(QStringLiteral("Saved frame ") + formatClock(seconds) + QStringLiteral("."));
    if (m_revealFile)
        m_revealFile(destination);
}

} // namespace olvo
