// Playing the export benchmark's reference project in the editor's preview:
// the playback controller's item (built by the composition builder, its
// frames rendered by the GPU compositor on the compositor's render thread)
// played for 60 s, the newest frame presented at the display rate (60 Hz) to
// an offscreen sink of the player's size, drawn into it the way the player
// view draws it (scaled smoothly into the view's rectangle). Prints the
// frames presented, the frames dropped (frames of the played span that were
// never presented) and the frames presented per second; the target is 30
// frames/s with none dropped in a 540 × 960 player on 2 processors
// (`taskset -c 0,1`).
//
//   olvo-bench-preview [--seconds N] [--view WxH] [--full-size] [--keep DIR] [--camera]
//
// --view sets the player's size in device pixels (540x960 by default), the
// size the preview composes at; --full-size composes at the render size
// and scales down in the sink instead, the reference (how the preview drew
// before it composed at the size it is shown);
// --keep DIR makes the sources in DIR and keeps them (the export bench's
// folder serves as well); --camera makes camera-like sources.

#include "ReferenceProject.h"
#include "engine/PlaybackController.h"
#include "platform/gpu/SoftwareRenderer.h"
#include "platform/system/ProcessorCount.h"
#include "support/BenchTiming.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

using namespace olvo;

namespace {

// The sink the frames are presented to: a picture of the player's size.
struct Sink {
    QImage picture;
    int64_t lastIndex = -1;  // the frame index last presented
    int64_t firstIndex = -1; // the first presented while playing
    int64_t presented = 0;
    int64_t dropped = 0;
    QSize composed; // the size of the frames the compositor wrote
    int64_t framesPerSpan = 300; // 10 s of frames
    std::map<int64_t, int64_t> droppedBySpan; // by the 10 s of the timeline they fell in

    void present(const VideoFrame& frame, int64_t index)
    {
        if (frame.isNull() || index == lastIndex)
            return;
        for (int64_t missed = lastIndex + 1; lastIndex >= 0 && missed < index; ++missed) {
            ++dropped;
            ++droppedBySpan[missed / framesPerSpan];
        }
        if (firstIndex < 0)
            firstIndex = index;
        lastIndex = index;
        ++presented;
        composed = frame.size();
        const QImage image(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(),
                           QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF fitted = QSizeF(frame.size()).scaled(QSizeF(picture.size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((picture.width() - fitted.width()) / 2,
                                         (picture.height() - fitted.height()) / 2),
                                 fitted),
                          image);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    double playSeconds = 60;
    QSize view(540, 960);
    QString keep;
    const QStringList args = app.arguments();
    const bool camera = args.contains(QStringLiteral("--camera"));
    const bool fullSize = args.contains(QStringLiteral("--full-size"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--seconds")
            playSeconds = std::clamp(args[i + 1].toDouble(), 1.0, 60.0);
        else if (args[i] == u"--keep")
            keep = args[i + 1];
        else if (args[i] == u"--view") {
            const QStringList sides = args[i + 1].split(QLatin1Char('x'));
            if (sides.size() == 2 && sides[0].toInt() > 0 && sides[1].toInt() > 0)
                view = QSize(sides[0].toInt(), sides[1].toInt());
        }
    }

    QTemporaryDir scratch;
    const QDir dir(keep.isEmpty() ? scratch.path() : keep);
    QDir().mkpath(dir.path());
    bench::Sources sources;
    if (!bench::makeSources(dir, camera, sources))
        return 1;
    AssetLibrary library;
    const Project project = bench::referenceProject(library, sources);

    PlaybackController::Options options;
    options.library = &library;
    PlaybackController controller(options);
    MediaPlayer& player = controller.player();
    if (!fullSize)
        controller.setViewSize(view);
    controller.rebuild(project, 0.0);
    {
        QElapsedTimer waited;
        waited.start();
        while (player.currentFrame().isNull() && waited.elapsed() < 60000)
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (player.currentFrame().isNull()) {
            std::fprintf(stderr, "the preview showed no frame within 60 s\n");
            return 1;
        }
        // Play is pressed a moment after the first frame shows, as a user
        // would.
        QElapsedTimer still;
        still.start();
        while (still.elapsed() < 500)
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    }

    Sink sink;
    sink.picture = QImage(view, QImage::Format_ARGB32_Premultiplied);
    sink.picture.fill(Qt::black);
    const double frameRate = project.frameRate;
    sink.framesPerSpan = std::max<int64_t>(1, int64_t(std::lround(10 * frameRate)));
    const auto indexOf = [frameRate](const MediaTime& time) { return int64_t(std::floor(time.seconds() * frameRate + 1e-6)); };

    // The display's refresh: 60 Hz.
    QTimer display;
    display.setTimerType(Qt::PreciseTimer);
    display.setInterval(1000 / 60);
    QObject::connect(&display, &QTimer::timeout, [&] {
        if (player.rate() != 0)
            sink.present(player.currentFrame(), indexOf(player.currentFrameTime()));
    });

    QElapsedTimer wall;
    const double processorsBefore = bench::processorSeconds();
    controller.play();
    wall.start();
    display.start();
    QTimer::singleShot(int(playSeconds * 1000), &app, &QCoreApplication::quit);
    app.exec();
    display.stop();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double processors = bench::processorSeconds() - processorsBefore;
    // Frames the played span held after the last one presented count as
    // dropped too.
    const int64_t lastDue = std::min<int64_t>(indexOf(player.currentTime()), int64_t(std::ceil(60 * frameRate)) - 1);
    const int64_t droppedAtEnd = std::max<int64_t>(0, lastDue - sink.lastIndex);
    controller.pause();

    std::printf("reference project: 1080 x 1920, %g fps; played %.1f s (from 0.5 s after the first frame showed) in a %d x %d player; llvmpipe "
                "LP_NUM_THREADS=%s, %d usable processors\n",
                frameRate, elapsed, view.width(), view.height(), qPrintable(softwareRendererThreads()),
                usableProcessorCount());
    std::printf("frames composed at %d x %d\n", sink.composed.width(), sink.composed.height());
    std::printf("frames presented  %6lld  (frames %lld to %lld)\n", static_cast<long long>(sink.presented),
                static_cast<long long>(sink.firstIndex), static_cast<long long>(sink.lastIndex));
    std::printf("frames dropped    %6lld", static_cast<long long>(sink.dropped + droppedAtEnd));
    for (const auto& [span, count] : sink.droppedBySpan)
        std::printf("%s[%lld, %lld) s: %lld", span == sink.droppedBySpan.begin()->first ? "  (" : ", ",
                    static_cast<long long>(span * 10), static_cast<long long>(span * 10 + 10), static_cast<long long>(count));
    std::printf("%s\n", sink.droppedBySpan.empty() ? "" : ")");
    std::printf("frames/s          %8.1f  (target 30 with none dropped; processors %.1f s)\n",
                double(sink.presented) / elapsed, processors);
    return 0;
}
