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
//                      [--hog] [--cut-every S] [--restart-every S] [--as-before]
//
// --view sets the player's size in device pixels (540x960 by default), the
// size the preview composes at; --full-size composes at the render size
// and scales down in the sink instead, the reference (how the preview drew
// before it composed at the size it is shown);
// --keep DIR makes the sources in DIR and keeps them (the export bench's
// folder serves as well); --camera makes camera-like sources; --hog runs a
// busy loop on every usable processor (a loaded machine) while playing;
// --cut-every S lays the main track out as clips of S seconds taken in turn
// from the three sources (a hard cut every S seconds); --restart-every S
// pauses and plays again every S seconds. Also prints the longest freeze:
// the longest time the picture stood still while the clock ran on by more
// than a frame (at play starts, at cuts), then each freeze of 150 ms or more
// with the frame it stood on and whether that was a play start or a cut;
// and the longest wait between two display ticks, the longest the GUI thread
// was held up.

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
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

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

    // The longest stretch of wall time in which the picture stood still
    // while the clock ran past the frame after it.
    double longestFreeze = 0;
    double stillSince = -1;
    int64_t stillAt = -1; // the frame shown while the picture stood still

    // Each freeze of at least this long, by the frame it stood on.
    static constexpr double notedFreeze = 0.15;
    struct Freeze {
        int64_t index;   // the frame that stood still
        double started;  // wall seconds since play
        double seconds;
    };
    std::vector<Freeze> freezes;

    void watch(int64_t shownIndex, int64_t dueIndex, double now)
    {
        if (shownIndex >= 0 && dueIndex > shownIndex + 1) {
            if (stillSince < 0) {
                stillSince = now;
                stillAt = shownIndex;
            }
            longestFreeze = std::max(longestFreeze, now - stillSince);
        } else {
            endFreeze(now);
        }
    }

    void endFreeze(double now)
    {
        if (stillSince >= 0 && now - stillSince >= notedFreeze)
            freezes.push_back({stillAt, stillSince, now - stillSince});
        stillSince = -1;
    }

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
    double cutEvery = 0;
    double restartEvery = 0;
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
        else if (args[i] == u"--cut-every")
            cutEvery = std::clamp(args[i + 1].toDouble(), 0.2, 20.0);
        else if (args[i] == u"--restart-every")
            restartEvery = std::clamp(args[i + 1].toDouble(), 0.5, 60.0);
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
    Project project = bench::referenceProject(library, sources);
    if (cutEvery > 0) {
        // Clips of cutEvery seconds, from the three sources in turn, each
        // from where that source's previous one ended.
        const QList<VideoClip> three = project.videoClips;
        project.videoClips.clear();
        double sourceAt[3] = {0, 0, 0};
        for (int i = 0; cutEvery * i < 60 - 1e-9; ++i) {
            VideoClip clip = three[i % 3];
            clip.id = QUuid::createUuid();
            clip.transitionIn = {};
            clip.sourceStart = sourceAt[i % 3];
            clip.timelineRange = {cutEvery * i, std::min(cutEvery, 60 - cutEvery * i)};
            sourceAt[i % 3] += clip.timelineRange.duration;
            project.videoClips.append(clip);
        }
    }
    const bool hog = args.contains(QStringLiteral("--hog"));

    PlaybackController::Options options;
    options.library = &library;
    // --as-before: the clock starts at once at play and 4 frames are
    // rendered ahead, as the preview did before it prerolled.
    if (args.contains(QStringLiteral("--as-before"))) {
        options.player.prerollLimit = 0;
        options.player.framesAhead = 4;
    }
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
    QElapsedTimer wall;
    // The longest wait between two ticks of the display: the GUI thread was
    // held up that long (whatever the player's threads did).
    double lastTick = -1;
    double longestTickGap = 0;
    double longestTickGapAt = 0;
    QObject::connect(&display, &QTimer::timeout, [&] {
        const double now = double(wall.nsecsElapsed()) / 1e9;
        if (lastTick >= 0 && now - lastTick > longestTickGap) {
            longestTickGap = now - lastTick;
            longestTickGapAt = player.currentTime().seconds();
        }
        lastTick = now;
        if (player.rate() == 0)
            return;
        sink.present(player.currentFrame(), indexOf(player.currentFrameTime()));
        sink.watch(sink.lastIndex, indexOf(player.currentTime()), double(wall.nsecsElapsed()) / 1e9);
    });
    // The frames play started from.
    std::vector<int64_t> playStarts{0};
    QTimer restart;
    restart.setInterval(int(std::lround(restartEvery * 1000)));
    QObject::connect(&restart, &QTimer::timeout, [&] {
        // Paused for a moment, as a user would, then played again.
        controller.pause();
        sink.endFreeze(double(wall.nsecsElapsed()) / 1e9);
        QTimer::singleShot(300, &app, [&] {
            playStarts.push_back(int64_t(std::floor(player.currentTime().seconds() * project.frameRate + 1e-6)));
            controller.play();
        });
    });

    // The load: a busy loop on every usable processor, at the same priority.
    std::atomic<bool> hogging = hog;
    std::vector<std::thread> hogs;
    for (int i = 0; hog && i < usableProcessorCount(); ++i)
        hogs.emplace_back([&hogging] {
            volatile uint64_t spin = 0;
            while (hogging.load(std::memory_order_relaxed))
                spin = spin + 1;
        });

    const double processorsBefore = bench::processorSeconds();
    controller.play();
    wall.start();
    display.start();
    if (restartEvery > 0)
        restart.start();
    QTimer::singleShot(int(playSeconds * 1000), &app, &QCoreApplication::quit);
    app.exec();
    display.stop();
    restart.stop();
    hogging = false;
    for (std::thread& thread : hogs)
        thread.join();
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
    std::printf("longest freeze    %8.0f ms  (%s%s%s)\n", sink.longestFreeze * 1000, hog ? "CPU hog on every processor" : "no load",
                cutEvery > 0 ? qPrintable(QStringLiteral(", a cut every %1 s").arg(cutEvery)) : "",
                restartEvery > 0 ? qPrintable(QStringLiteral(", play again every %1 s").arg(restartEvery)) : "");
    std::printf("longest GUI wait  %8.0f ms  (between two display ticks, at %.2f s)\n", longestTickGap * 1000,
                longestTickGapAt);
    // Where each freeze stood: at a play start, at a cut (the frame before
    // one), or elsewhere.
    sink.endFreeze(elapsed);
    const int64_t cutFrames = cutEvery > 0 ? int64_t(std::lround(cutEvery * frameRate)) : 0;
    for (const Sink::Freeze& freeze : sink.freezes) {
        const bool atPlay = std::any_of(playStarts.begin(), playStarts.end(),
                                        [&](int64_t start) { return std::abs(freeze.index - start) <= 2; });
        const bool atCut = cutFrames > 0 && (freeze.index + 1) % cutFrames <= 2;
        std::printf("  freeze %5.0f ms on frame %lld (%.2f s), %.1f s into playing%s\n", freeze.seconds * 1000,
                    static_cast<long long>(freeze.index), double(freeze.index) / frameRate, freeze.started,
                    atPlay ? ", at a play start" : atCut ? ", at a cut" : "");
    }
    return 0;
}
