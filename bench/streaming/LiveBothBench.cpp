// Going live in Both format with a display capture: the scene a streamer
// builds (a colour, the whole 1920 × 1080 display captured while a picture
// moves on it, a camera-like moving picture fed at 30 frames/s, a caption)
// on the two stages of the live mixers (1920 × 1080 and 1080 × 1920), which
// share one screen actor as the Live workspace's do, each with its preview;
// the horizontal one feeds the local recording and a stream, the vertical
// one a stream. The streams encode as a live destination does and hand
// their packets to a transport that only counts them (no network).
//
//   olvo-bench-streaming-both [--seconds N]
//
// Runs on $DISPLAY (the test services' Xvfb: scripts/test-services.sh
// start x11 DIR, then DISPLAY and XAUTHORITY from DIR/x11.env). Prints,
// for each stage: frames composited and dropped by the mixer, where the
// screen actor's time went per frame (the layers' pictures, compositing,
// the read-back of a frame GL drew, the outputs); for each encode: the
// pictures it encoded and dropped; the conversions to YUV of all encodes (the encodes' libx264 preset follows the
// processors the process may use, see liveEncoderPreset); the display capture's frames; the
// processor time of the process, of the screen actor (the one thread both
// stages composite on) and by thread name. The targets: on an idle
// 8-processor machine 30 frames/s on both stages and every encode with no
// frame dropped; on two processors (taskset -c 0,1) as close to it as the
// machine allows.

#include "MovingDesktop.h"

#include "platform/livekit/LiveStream.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/MixerPreview.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/ScreenObjectContainer.h"
#include "platform/livekit/StreamRecorder.h"
#include "platform/media/SharedYuv420.h"
#include "platform/system/ProcessorCount.h"
#include "streaming/scenes/FrameBox.h"
#include "streaming/scenes/ScreenFeed.h"
#include "streaming/scenes/SceneStage.h"
#include "streaming/scenes/SourceLayer.h"
#include "support/BenchTiming.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

using namespace olvo;
using olvo::bench::MovingDesktop;

namespace {

constexpr double frameRate = 30;
const QSize pictureSize(640, 360);

// Counts what a stream hands over.
class CountingTransport : public StreamTransport {
public:
    void sendFormat(const StreamFormat&) override {}
    void send(EncodedPacket packet) override
    {
        if (packet.kind == EncodedPacket::Kind::video)
            ++videoPackets;
        bytes += packet.data.size();
    }
    TransportHealth health() const override { return {0, 0, 0, bytes.load()}; }

    std::atomic<int64_t> videoPackets {0};
    std::atomic<int64_t> bytes {0};
};

// The camera-like picture: a new frame of a turning gradient in its box at
// every frame period, as a camera's feed puts one.
std::vector<std::shared_ptr<const BgraImage>> makePictures()
{
    std::vector<std::shared_ptr<const BgraImage>> frames;
    for (int i = 0; i < 30; ++i) {
        QImage image(pictureSize, QImage::Format_RGB32);
        QPainter painter(&image);
        const double phase = i / 30.0;
        QLinearGradient gradient(0, 0, pictureSize.width(), pictureSize.height());
        gradient.setColorAt(0, QColor::fromHsvF(phase, 0.8, 0.9));
        gradient.setColorAt(1, QColor::fromHsvF(std::fmod(phase + 0.5, 1.0), 0.8, 0.6));
        painter.fillRect(image.rect(), gradient);
        painter.translate(pictureSize.width() / 2.0, pictureSize.height() / 2.0);
        painter.rotate(360.0 * phase);
        painter.fillRect(QRectF(-140, -18, 280, 36), Qt::white);
        painter.end();
        auto frame = std::make_shared<BgraImage>(image.width(), image.height());
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(frame->scanLine(y), image.constScanLine(y), std::size_t(image.width()) * 4);
        frames.push_back(std::move(frame));
    }
    return frames;
}

QImage makeCaption()
{
    QImage image(720, 96, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(64);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Olvo Studio live"));
    return image;
}

QImage colourTile(QColor colour)
{
    QImage tile(16, 16, QImage::Format_ARGB32_Premultiplied);
    tile.fill(colour);
    return tile;
}

// One stage: its mixer, its container, its layers, its preview.
struct Stage {
    const char* name = "";
    QSize canvas;
    std::shared_ptr<MediaMixer> mixer;
    std::shared_ptr<ScreenObjectContainer> container;
    std::vector<std::shared_ptr<SourceLayer>> layers;
    std::shared_ptr<MixerPreview> preview;
    std::shared_ptr<LiveStream> stream;
    std::shared_ptr<CountingTransport> transport;
};

struct Placement {
    SourceLayer::Content content;
    QRectF box;
    LiveSource::Fit fit = LiveSource::Fit::fill;
};

void build(Stage& stage, const std::vector<Placement>& placements)
{
    stage.mixer->screenActor()
        .run([&] {
            stage.mixer->screen().setSize(stage.canvas);
            stage.container = std::make_shared<ScreenObjectContainer>();
            for (const Placement& placement : placements) {
                auto layer = std::make_shared<SourceLayer>();
                layer->setContent(placement.content);
                layer->setFit(placement.fit);
                layer->place(placement.box, QSizeF(stage.canvas));
                stage.container->addChild(layer);
                stage.layers.push_back(std::move(layer));
            }
            stage.mixer->screen().addChild(stage.container);
        })
        .waitForFinished();
}

void startStream(Stage& stage)
{
    stage.stream = std::make_shared<LiveStream>();
    LiveVideoSettings video;
    video.size = stage.canvas;
    video.bitRate = 4'500'000;
    video.profile = LiveVideoSettings::Profile::h264HighAutoLevel;
    video.maxKeyFrameIntervalSeconds = 2;
    video.expectedFrameRate = frameRate;
    stage.stream->setVideoSettings(video);
    LiveAudioSettings audio;
    audio.bitRate = 128'000;
    stage.stream->setAudioSettings(audio);
    stage.stream->setBitRateStrategy(std::make_shared<AdaptiveBitRateStrategy>(video.bitRate));
    stage.transport = std::make_shared<CountingTransport>();
    stage.stream->setTransport(stage.transport);
    stage.mixer->addOutput(stage.stream);
}

// Processor seconds of one thread of this process.
double threadSecondsOf(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK)) : 0;
}

// Processor seconds of this process's threads by name (numbers at the end,
// as in llvmpipe-3, left out).
std::map<QString, double> threadSeconds()
{
    std::map<QString, double> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        QString name = QString::fromUtf8(comm.readAll()).trimmed();
        name.replace(QRegularExpression(QStringLiteral("[-:]?\\d+$")), QString());
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            out[name] += (fields[11].toDouble() + fields[12].toDouble()) / tick;
    }
    return out;
}

// The machine's load over the last minute, as the kernel counts it.
QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromUtf8(file.readAll()).section(QLatin1Char(' '), 0, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no DISPLAY: start an X server first, e.g. scripts/test-services.sh start x11 DIR "
                             "and set DISPLAY and XAUTHORITY from DIR/x11.env\n");
        return 1;
    }
    QTemporaryDir scratch;
    QGuiApplication app(argc, argv);
    int duration = 20;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == u"--seconds")
            duration = std::max(2, args[i + 1].toInt());

    MovingDesktop desktop(frameRate);
    if (!desktop.start()) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    std::printf("display %s, %d × %d; %d processors usable, load average %s\n", qgetenv("DISPLAY").constData(),
        desktop.width(), desktop.height(), usableProcessorCount(), qPrintable(loadAverage()));

    auto actor = std::make_shared<ScreenActor>();
    Stage stages[2];
    stages[0].name = "horizontal";
    stages[0].canvas = QSize(1920, 1080);
    stages[1].name = "vertical";
    stages[1].canvas = QSize(1080, 1920);
    for (Stage& stage : stages) {
        MediaMixer::Options options;
        options.label = QStringLiteral("mixer.%1").arg(QLatin1Char(stage.name[0]));
        options.screenActor = actor;
        stage.mixer = std::make_shared<MediaMixer>(options);
        stage.mixer->setFrameRate(frameRate);
        stage.mixer->setVideoMixerSettings({VideoMixerSettings::Mode::offscreen, false});
    }

    // The feeds: the display, and the moving picture.
    ScreenFeed display(ScreenFeed::Target::display(std::nullopt), frameRate);
    auto displayBox = std::shared_ptr<const FrameBox>(std::shared_ptr<ScreenFeed>(), &display.frames());
    auto pictureBox = std::make_shared<FrameBox>();
    auto poker = std::make_shared<CanvasPoker>();
    std::atomic<int64_t> displayFrames {0};
    display.setOnFrame([&] {
        ++displayFrames;
        poker->poke();
    });

    const QImage caption = makeCaption();
    using Content = SourceLayer::Content;
    build(stages[0], {{Content::still(colourTile(QColor(0x1d, 0x35, 0x57))), {0, 0, 1920, 1080}},
                         {Content::live(displayBox), {0, 0, 1920, 1080}, LiveSource::Fit::fit},
                         {Content::live(pictureBox), {1220, 660, 640, 360}},
                         {Content::still(caption), {600, 40, 720, 96}, LiveSource::Fit::fit}});
    build(stages[1], {{Content::still(colourTile(QColor(0x1d, 0x35, 0x57))), {0, 0, 1080, 1920}},
                         {Content::live(displayBox), {0, 300, 1080, 608}, LiveSource::Fit::fit},
                         {Content::live(pictureBox), {60, 1000, 960, 540}},
                         {Content::still(caption), {180, 120, 720, 96}, LiveSource::Fit::fit}});
    std::vector<CanvasPoker::Target> targets;
    for (Stage& stage : stages)
        targets.push_back({stage.mixer, stage.container});
    poker->setTargets(targets);

    try {
        QCoro::waitFor(display.start());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the display cannot be captured: %s\n", error.what());
        return 1;
    }

    for (Stage& stage : stages) {
        stage.preview = std::make_shared<MixerPreview>();
        stage.mixer->addOutput(stage.preview);
        startStream(stage);
    }
    auto recorder = std::make_shared<StreamRecorder>();
    recorder->startRecording(scratch.filePath(QStringLiteral("recording.mp4")));
    stages[0].mixer->addOutput(recorder);

    const pid_t actorThread = actor->run([] { return pid_t(syscall(SYS_gettid)); }).result();
    const double actorBefore = threadSecondsOf(actorThread);
    const std::map<QString, double> threadsBefore = threadSeconds();
    const double processorBefore = bench::processorSeconds();
    const int64_t conversionsBefore = SharedYuv420::conversionsMade();
    const auto startedAt = std::chrono::steady_clock::now();
    for (Stage& stage : stages)
        stage.mixer->start();
    std::atomic<bool> running {true};
    const std::vector<std::shared_ptr<const BgraImage>> pictures = makePictures();
    std::thread camera([&] {
        for (int64_t tick = 0; running; ++tick) {
            pictureBox->put(pictures[std::size_t(tick) % pictures.size()]);
            poker->poke();
            std::this_thread::sleep_until(startedAt + std::chrono::microseconds(int64_t(1e6 / frameRate) * (tick + 1)));
        }
    });
    for (int second = 0; second < duration; ++second) {
        std::this_thread::sleep_until(startedAt + std::chrono::seconds(second + 1));
        QCoreApplication::processEvents();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
    const double processor = bench::processorSeconds() - processorBefore;
    const std::map<QString, double> threadsAfter = threadSeconds();
    const double actorSeconds = threadSecondsOf(actorThread) - actorBefore;
    const int64_t conversions = SharedYuv420::conversionsMade() - conversionsBefore;
    MediaMixer::Statistics statistics[2];
    for (int i = 0; i < 2; ++i)
        statistics[i] = stages[i].mixer->statistics();
    running = false;
    camera.join();
    for (Stage& stage : stages)
        stage.mixer->stop();
    const int64_t displayCount = displayFrames.load();
    QCoro::waitFor(display.stop());
    int64_t streamPackets[2];
    for (int i = 0; i < 2; ++i) {
        stages[i].stream->setTransport(nullptr);
        streamPackets[i] = stages[i].transport->videoPackets.load();
    }
    recorder->stopRecording();

    std::printf("\n%.1f s of Both format at 30 frames/s with the display captured\n", wall);
    std::printf("display capture: %lld frames (%.1f/s)\n", static_cast<long long>(displayCount), double(displayCount) / wall);
    for (int i = 0; i < 2; ++i) {
        const MediaMixer::Statistics& s = statistics[i];
        const double frames = double(std::max<int64_t>(1, s.framesComposited));
        std::printf("%-10s %4d × %-4d: %lld frames composited (%.1f/s), %lld dropped by the mixer\n", stages[i].name,
            stages[i].canvas.width(), stages[i].canvas.height(), static_cast<long long>(s.framesComposited),
            double(s.framesComposited) / wall, static_cast<long long>(s.framesDropped));
        std::printf("           per frame on the screen actor: pictures %.2f ms, drawing %.2f ms, read-back %.2f ms, "
                    "outputs %.2f ms\n",
            1e3 * s.picturesSeconds / frames, 1e3 * s.drawingSeconds / frames, 1e3 * s.readbackSeconds / frames,
            1e3 * s.outputsSeconds / frames);
        std::printf("           stream: %lld pictures encoded (%.1f/s), %lld dropped by its encoder\n",
            static_cast<long long>(streamPackets[i]), double(streamPackets[i]) / wall,
            static_cast<long long>(stages[i].stream->droppedFrames()));
    }
    std::printf("recorder: %lld pictures dropped\n", static_cast<long long>(recorder->droppedFrames()));
    std::printf("conversions to YUV: %lld (the horizontal stream and the recording share theirs)\n",
        static_cast<long long>(conversions));
    const int64_t framePairs = std::max<int64_t>(1, std::min(statistics[0].framesComposited, statistics[1].framesComposited));
    std::printf("processor: %.1f s in %.1f s (%.0f %% of one processor), %.0f ms per frame of both stages; "
                "load average %s\n",
        processor, wall, 100 * processor / wall, 1e3 * processor / double(framePairs), qPrintable(loadAverage()));
    std::printf("screen actor (both stages' layers, compositing and hand-off): %.1f s of processor in %.1f s, "
                "%.1f ms per frame of both stages\n",
        actorSeconds, wall, 1e3 * actorSeconds / double(framePairs));
    std::vector<std::pair<double, QString>> byThread;
    for (const auto& [name, seconds] : threadsAfter)
        byThread.emplace_back(seconds - (threadsBefore.count(name) ? threadsBefore.at(name) : 0.0), name);
    std::sort(byThread.rbegin(), byThread.rend());
    for (const auto& [seconds, name] : byThread)
        if (seconds >= 0.05)
            std::printf("  %6.1f %%  %s\n", 100 * seconds / wall, qPrintable(name));
    return 0;
}
