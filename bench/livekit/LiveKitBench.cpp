// Going live in both formats at once: the two media mixers (horizontal and
// vertical), each on its own screen actor (--shared-actor: both on one),
// each compositing a scene of three
// sources (a colour, a moving picture, a text) at 30 frames/s and feeding a
// stream published over RTMP to a private nginx (1920 × 1080 and
// 1080 × 1920, 4.5 Mbit/s each), the horizontal one a local recording as
// well; then, in the same run, the ffmpeg command doing the same
// compositing (color, overlay, drawtext) and the same three encodes to the
// same nginx, read at the input's rate (-re).
//
//   olvo-bench-livekit [--seconds N] [--keep DIR] [--shared-actor]
//                      [--microphone] [--hog] [--no-ffmpeg]
//
// --seconds sets how long each side runs (60 by default); --keep DIR keeps
// the picture, both recordings and nginx's recordings of the four streams
// in DIR. --microphone takes the sound from a microphone of the test
// services' PulseAudio that a tone plays into (else the tone is appended to
// the mixers), with a plain ffmpeg capture of it running alongside as the
// reference; --hog keeps every processor busy with a busy loop while ours
// runs; --no-ffmpeg leaves out ffmpeg's side of the pictures.
//
// Prints for the sound: the silent runs over 10 ms (after the first sound)
// in each stream nginx recorded, in our recording and in the reference
// capture, how long after its end the mixer handed each block over, and
// where each stream's first sound lies against its first picture.
//
// Prints, for our side: the frames each mixer composited and dropped, the
// frames dropped by each stream's encoder and by the recorder, the bit rate
// each stream's adaptive strategy ended at (it falls when the publisher
// drops frames), the frames nginx recorded of each stream, the processor
// seconds the process used and where they went (by thread), and the thread
// counts; for ffmpeg: the same frames at nginx, its processor seconds and
// its speed; and both sides' processor time per frame that reached nginx,
// which compares their efficiency when one side dropped frames. The
// targets: on 8 processors real time with no frame dropped, and at most
// 1.5 × ffmpeg's processor seconds.

#include "platform/audio/AudioDevice.h"
#include "platform/gpu/SoftwareRenderer.h"
#include "platform/livekit/AdaptiveBitRateStrategy.h"
#include "platform/livekit/LiveStream.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/ScreenObject.h"
#include "platform/livekit/SessionBuilderFactory.h"
#include "platform/livekit/StreamRecorder.h"
#include "platform/livekit/StreamSession.h"
#include "platform/media/MediaWriter.h"
#include "platform/rtmp/RtmpSessionFactory.h"
#include "platform/system/ProcessorCount.h"
#include "support/BenchTiming.h"

#include "LiveKitSound.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace olvo;
using olvo::bench::processorSeconds;

namespace {

constexpr double frameRate = 30;
constexpr int64_t videoBitRate = 4'500'000;
constexpr int64_t audioBitRate = 128'000;
constexpr int recordingAudioBitRate = 160'000; // the recorder's
constexpr int pictureFrames = 30;              // the moving picture's loop: one second
const QSize pictureSize(640, 360);
const QColor backgroundColour(0x1d, 0x35, 0x57);
const QString caption = QStringLiteral("Olvo Studio live");
constexpr int captionPixels = 72;
constexpr int captionBottom = 80; // from the bottom edge to the text's box
const QString captionFont = QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf");
constexpr double toneAmplitude = 0.125; // ffmpeg's sine source's
const QString preset = QStringLiteral("veryfast");   // the stream's and the recorder's

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// Where the moving picture's top-left corner is at `t` seconds on a screen of
// `screen`: the expression ffmpeg's overlay evaluates below.
QPointF picturePosition(QSizeF screen, double t)
{
    return {(screen.width() - pictureSize.width()) / 2.0 * (1 + std::sin(0.9 * t)),
        (screen.height() - pictureSize.height()) / 2.0 * (1 + std::sin(0.7 * t))};
}
const QString overlayX = QStringLiteral("(W-w)/2*(1+sin(0.9*t))");
const QString overlayY = QStringLiteral("(H-h)/2*(1+sin(0.7*t))");

// The moving picture's frames: a gradient that turns, a bar that spins.
std::vector<QImage> makePictures()
{
    std::vector<QImage> frames;
    for (int i = 0; i < pictureFrames; ++i) {
        QImage image(pictureSize, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const double phase = double(i) / pictureFrames;
        QLinearGradient gradient(0, 0, pictureSize.width(), pictureSize.height());
        gradient.setColorAt(0, QColor::fromHsvF(phase, 0.8, 0.9));
        gradient.setColorAt(1, QColor::fromHsvF(std::fmod(phase + 0.5, 1.0), 0.8, 0.6));
        painter.fillRect(image.rect(), gradient);
        painter.translate(pictureSize.width() / 2.0, pictureSize.height() / 2.0);
        painter.rotate(360.0 * phase);
        painter.fillRect(QRectF(-140, -18, 280, 36), Qt::white);
        painter.setBrush(QColor(255, 200, 0));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(110, 0), 40, 40);
        painter.end();
        frames.push_back(std::move(image));
    }
    return frames;
}

// The caption drawn once, its box as tall as the font's line.
QImage makeCaption()
{
    const int id = QFontDatabase::addApplicationFont(captionFont);
    QFont font(id >= 0 ? QFontDatabase::applicationFontFamilies(id).value(0) : QStringLiteral("Sans"));
    font.setPixelSize(captionPixels);
    font.setBold(true);
    const QFontMetrics metrics(font);
    const QRect box = metrics.boundingRect(caption);
    QImage image(box.size() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(-box.left() + 1, -box.top() + 1, caption);
    return image;
}

// The background: one flat colour, handed in once.
class ColourObject : public ScreenObject {
public:
    explicit ColourObject(QColor colour)
        : m_colour(colour)
    {
    }

protected:
    std::optional<ScreenImage> makeImage(GpuContext&) override
    {
        if (m_handedIn)
            return std::nullopt;
        m_handedIn = true;
        return ScreenImage::fromColour(m_colour);
    }

private:
    QColor m_colour;
    bool m_handedIn = false;
};

// A picture handed in once: the caption.
class StillObject : public ScreenObject {
public:
    explicit StillObject(QImage image)
        : m_image(std::move(image))
    {
    }

protected:
    std::optional<ScreenImage> makeImage(GpuContext&) override
    {
        if (m_handedIn)
            return std::nullopt;
        m_handedIn = true;
        return ScreenImage::fromImage(m_image);
    }

private:
    QImage m_image;
    bool m_handedIn = false;
};

// The moving picture: a new frame of its loop whenever it is told to show
// one, as a camera's layer gets one (an upload every frame).
class MovingPicture : public ScreenObject {
public:
    explicit MovingPicture(const std::vector<QImage>& frames)
        : m_frames(frames)
    {
        setSize(QSizeF(pictureSize));
    }

    // On the screen actor: frame `index` at its place at `t` seconds.
    void show(int64_t index, double t, QSizeF screen)
    {
        m_index = index;
        const QPointF at = picturePosition(screen, t);
        setLayoutMargins({at.y(), at.x(), 0, 0});
        invalidateLayout();
    }

protected:
    std::optional<ScreenImage> makeImage(GpuContext&) override
    {
        return ScreenImage::fromImage(m_frames[std::size_t(m_index % int64_t(m_frames.size()))]);
    }

private:
    const std::vector<QImage>& m_frames;
    int64_t m_index = 0;
};

// One mixer with its scene.
struct Format {
    const char* name = "";
    QSize size;
    std::unique_ptr<MediaMixer> mixer;
    std::shared_ptr<MovingPicture> picture;
    std::unique_ptr<StreamSession> session;
    std::shared_ptr<LiveStream> stream;
    MediaMixer::Statistics statistics;
};

// The private nginx of the test services, stopped when this goes.
class Ingest {
public:
    explicit Ingest(const QString& stateDir)
        : m_script(QStringLiteral(OLVO_SOURCE_DIR "/scripts/test-services.sh"))
        , m_state(stateDir)
    {
    }
    ~Ingest()
    {
        if (m_started)
            QProcess::execute(m_script, {"stop", "rtmp", m_state});
    }

    bool start()
    {
        m_started = true;
        m_values = bench::startTestService(QStringLiteral("rtmp"), m_state);
        return !port().isEmpty();
    }

    QString port() const { return m_values.value(QStringLiteral("OLVO_TEST_RTMP_PORT")); }
    QString recordDir() const { return m_values.value(QStringLiteral("OLVO_TEST_RTMP_RECORD_DIR")); }
    // The application that records what is published to it, as FLV.
    QString url(const QString& stream) const
    {
        return QStringLiteral("rtmp://127.0.0.1:%1/record/%2").arg(port(), stream);
    }
    // nginx's recording of a stream (named <stream>-<unix time>.flv).
    QString recording(const QString& stream) const
    {
        const QStringList found = QDir(recordDir()).entryList({stream + QStringLiteral("-*.flv")}, QDir::Files, QDir::Time);
        return found.isEmpty() ? QString() : QDir(recordDir()).filePath(found.first());
    }

private:
    QString m_script;
    QString m_state;
    bool m_started = false;
    QMap<QString, QString> m_values;
};

// The video frames in a file and its picture size, by ffprobe (-1 when it
// cannot be read).
struct Probe {
    int64_t frames = -1;
    QSize size;
};

Probe probe(const QString& path)
{
    Probe out;
    if (path.isEmpty())
        return out;
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                                                 "stream=nb_read_packets,width,height", "-of", "csv=p=0", path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return out;
    const QStringList fields = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().split(QLatin1Char(','));
    if (fields.size() == 3) {
        out.size = QSize(fields[0].toInt(), fields[1].toInt());
        out.frames = fields[2].toLongLong();
    }
    return out;
}

// Processor seconds of this process's threads, summed by what started
// them and their name. Threads inherit their starter's name (x264's pool
// is named after the thread that opened the encoder), so each thread is
// also put under the phase of the run in which it first showed up.
class ThreadLedger {
public:
    // Every thread not seen before belongs to `phase`.
    void mark(const QString& phase)
    {
        for (const QString& tid : tasks().entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!m_phase.contains(tid))
                m_phase.insert(tid, phase);
        }
    }

    // Processor seconds so far by "phase: name".
    std::map<QString, double> processorSeconds() const
    {
        std::map<QString, double> out;
        const double tick = double(sysconf(_SC_CLK_TCK));
        for (const QString& tid : tasks().entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks().filePath(tid + QStringLiteral("/comm")));
            QFile stat(tasks().filePath(tid + QStringLiteral("/stat")));
            if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
                continue;
            QString name = QString::fromUtf8(comm.readAll()).trimmed();
            name.replace(QRegularExpression(QStringLiteral("[-:]?\\d+$")), QString()); // llvmpipe-3 and the like
            // After the name's closing parenthesis, utime and stime are the 12th and 13th fields.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12)
                out[m_phase.value(tid, QStringLiteral("running")) + QStringLiteral(": ") + name] +=
                    (fields[11].toDouble() + fields[12].toDouble()) / tick;
        }
        return out;
    }

private:
    static QDir tasks() { return QDir(QStringLiteral("/proc/self/task")); }

    QMap<QString, QString> m_phase; // thread id → phase
};

// What ffmpeg reported last on its -progress output.
struct FfmpegRun {
    bool ok = false;
    double wall = 0;
    double processor = 0;
    QString speed;
    int64_t frames = 0;
    int64_t dropped = 0;
};

FfmpegRun runFfmpeg(const QStringList& arguments)
{
    FfmpegRun run;
    QProcess process;
    const double before = processorSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("ffmpeg"), arguments);
    QByteArray progress;
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(1000);
        progress += process.readAllStandardOutput();
    }
    process.waitForFinished(-1);
    progress += process.readAllStandardOutput();
    run.wall = seconds(timer);
    run.processor = processorSeconds(RUSAGE_CHILDREN) - before;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", process.readAllStandardError().constData());
        return run;
    }
    for (const QByteArray& line : progress.split('\n')) {
        if (line.startsWith("speed="))
            run.speed = QString::fromUtf8(line.mid(6)).trimmed();
        else if (line.startsWith("frame="))
            run.frames = line.mid(6).trimmed().toLongLong();
        else if (line.startsWith("drop_frames="))
            run.dropped = line.mid(12).trimmed().toLongLong();
    }
    run.ok = true;
    return run;
}

// The same scene, encodes and destinations through ffmpeg's filters.
QStringList ffmpegCommand(const QString& pictureFile, const Ingest& ingest, const QString& recording, int duration)
{
    const QString colour = backgroundColour.name().replace(QLatin1Char('#'), QStringLiteral("0x"));
    const QString text = QStringLiteral("drawtext=fontfile=%1:text='%2':fontsize=%3:fontcolor=white:x=(w-tw)/2:y=h-th-%4")
                             .arg(captionFont, caption)
                             .arg(captionPixels)
                             .arg(captionBottom);
    const QString overlay = QStringLiteral("overlay=x='%1':y='%2'").arg(overlayX, overlayY);
    const QString graph = QStringLiteral(
        "[0:v]split=2[p1][p2];"
        "color=c=%1:s=1920x1080:r=30[bh];[bh][p1]%2,%3,split=2[h][hr];"
        "color=c=%1:s=1080x1920:r=30[bv];[bv][p2]%2,%3[v];"
        "[1:a]asplit=3[a1][a2][a3]")
                              .arg(colour, overlay, text);
    const QString t = QString::number(duration);
    const QStringList stream{"-c:v", "libx264", "-preset", preset, "-profile:v", "high", "-b:v",
        QString::number(videoBitRate), "-maxrate", QString::number(videoBitRate), "-bufsize", QString::number(videoBitRate),
        "-g", "60", "-bf", "0", "-forced-idr", "1", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
        QString::number(audioBitRate), "-ac", "2", "-t", t, "-f", "flv"};
    return QStringList{"-nostdin", "-v", "error", "-y", "-progress", "pipe:1", "-re", "-stream_loop", "-1", "-f", "rawvideo",
               "-pix_fmt", "bgra", "-video_size",
               QStringLiteral("%1x%2").arg(pictureSize.width()).arg(pictureSize.height()), "-framerate", "30", "-i",
               pictureFile, "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-filter_complex", graph,
               "-map", "[h]", "-map", "[a1]"}
        + stream + QStringList{ingest.url(QStringLiteral("ffmpeg-h")), "-map", "[v]", "-map", "[a2]"} + stream
        + QStringList{ingest.url(QStringLiteral("ffmpeg-v")), "-map", "[hr]", "-map", "[a3]", "-c:v", "libx264",
            "-preset", preset, "-profile:v", "high", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a",
            QString::number(recordingAudioBitRate), "-ac", "2", "-t", t, "-f", "mp4", "-movflags",
            "+empty_moov+default_base_moof", "-frag_duration", "10000000", recording};
}

// Sets up a mixer's scene on the screen actor.
void buildScene(Format& format, const QImage& captionImage, const std::vector<QImage>& pictures)
{
    format.mixer->screenActor()
        .run([&] {
            Screen& screen = format.mixer->screen();
            screen.setSize(format.size);
            screen.addChild(std::make_shared<ColourObject>(backgroundColour)); // size 0: the whole screen
            format.picture = std::make_shared<MovingPicture>(pictures);
            format.picture->show(0, 0, QSizeF(format.size));
            screen.addChild(format.picture);
            auto text = std::make_shared<StillObject>(captionImage);
            text->setSize(QSizeF(captionImage.size()));
            text->setHorizontalAlignment(HorizontalAlignment::center);
            text->setVerticalAlignment(VerticalAlignment::bottom);
            text->setLayoutMargins({0, 0, double(captionBottom), 0});
            screen.addChild(text);
        })
        .waitForFinished();
}

bool publish(Format& format, const Ingest& ingest, const QString& name)
{
    try {
        SessionBuilder builder = SessionBuilderFactory::shared().makeBuilder(QUrl(ingest.url(name)));
        builder.setMode(SessionMode::publish);
        format.session = builder.build();
        if (!format.session) {
            std::fprintf(stderr, "no session for rtmp\n");
            return false;
        }
        format.stream = format.session->stream();
        LiveVideoSettings video;
        video.size = format.size;
        video.bitRate = videoBitRate;
        video.profile = LiveVideoSettings::Profile::h264HighAutoLevel;
        video.maxKeyFrameIntervalSeconds = 2;
        video.expectedFrameRate = frameRate;
        video.scalingMode = VideoScalingMode::trim;
        format.stream->setVideoSettings(video);
        LiveAudioSettings audio;
        audio.bitRate = audioBitRate;
        format.stream->setAudioSettings(audio);
        format.stream->setBitRateStrategy(std::make_shared<AdaptiveBitRateStrategy>(videoBitRate));
        QFuture<void> connected = format.session->connect([name] { std::fprintf(stderr, "%s: the connection dropped\n", qPrintable(name)); });
        connected.waitForFinished();
        format.mixer->addOutput(format.stream);
        return true;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "publishing %s failed: %s\n", qPrintable(name), error.what());
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int duration = 60;
    QString keep;
    const QStringList args = app.arguments();
    const bool sharedActor = args.contains(QStringLiteral("--shared-actor"));
    const bool microphone = args.contains(QStringLiteral("--microphone"));
    const bool hogging = args.contains(QStringLiteral("--hog"));
    const bool withFfmpeg = !args.contains(QStringLiteral("--no-ffmpeg"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--seconds")
            duration = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--keep")
            keep = args[i + 1];
    }
    QTemporaryDir scratch;
    const QDir dir(keep.isEmpty() ? scratch.path() : QDir(keep).absolutePath());
    QDir().mkpath(dir.path());
    const QString state = scratch.filePath(QStringLiteral("services"));
    QDir().mkpath(state);

    const std::vector<QImage> pictures = makePictures();
    const QImage captionImage = makeCaption();
    const QString pictureFile = dir.filePath(QStringLiteral("picture.bgra"));
    {
        QFile raw(pictureFile);
        if (!raw.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        for (const QImage& picture : pictures)
            raw.write(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes());
    }
    const QString ourRecording = dir.filePath(QStringLiteral("olvo-recording.mp4"));
    const QString ffmpegRecording = dir.filePath(QStringLiteral("ffmpeg-recording.mp4"));
    QFile::remove(ourRecording);
    QFile::remove(ffmpegRecording);

    Ingest ingest(state);
    if (!ingest.start())
        return 1;
    // Before any sound connection: the program's go to this server.
    bench::ToneMicrophone tone(QDir(state).filePath(QStringLiteral("pulse")));
    if (microphone) {
        QDir().mkpath(QDir(state).filePath(QStringLiteral("pulse")));
        if (!tone.start())
            return 1;
    }
    const QString referenceCapture = dir.filePath(QStringLiteral("reference-capture.wav"));
    std::printf("nginx on 127.0.0.1:%s, recording into %s\n", qPrintable(ingest.port()), qPrintable(ingest.recordDir()));
    std::fflush(stdout);
    SessionBuilderFactory::shared().registerFactory(std::make_shared<RtmpSessionFactory>());

    // ------------------------------------------------------------------ ours
    ThreadLedger ledger;
    ledger.mark(QStringLiteral("main"));
    const double processorBefore = processorSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    auto actor = sharedActor ? std::make_shared<ScreenActor>(QStringLiteral("screen")) : nullptr;
    Format formats[2];
    formats[0].name = "horizontal";
    formats[0].size = QSize(1920, 1080);
    formats[1].name = "vertical";
    formats[1].size = QSize(1080, 1920);
    for (Format& format : formats) {
        MediaMixer::Options options;
        options.label = QStringLiteral("mixer.%1").arg(QLatin1Char(format.name[0]));
        options.screenActor = actor;
        format.mixer = std::make_unique<MediaMixer>(options);
        format.mixer->setFrameRate(frameRate);
        format.mixer->setVideoMixerSettings({VideoMixerSettings::Mode::offscreen, false});
        buildScene(format, captionImage, pictures);
        if (microphone) {
            AudioDevice device;
            device.name = bench::ToneMicrophone::source();
            device.kind = AudioDevice::Kind::source;
            try {
                format.mixer->attachAudio(device, 0);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "the microphone cannot be recorded: %s\n", error.what());
                return 1;
            }
        }
    }
    auto lagProbe = std::make_shared<bench::AudioLagProbe>();
    formats[0].mixer->addOutput(lagProbe);
    ledger.mark(QStringLiteral("mixers"));
    if (!publish(formats[0], ingest, QStringLiteral("olvo-h")))
        return 1;
    ledger.mark(QStringLiteral("stream h"));
    if (!publish(formats[1], ingest, QStringLiteral("olvo-v")))
        return 1;
    ledger.mark(QStringLiteral("stream v"));
    auto recorder = std::make_shared<StreamRecorder>();
    recorder->startRecording(ourRecording);
    ledger.mark(QStringLiteral("recorder"));
    formats[0].mixer->addOutput(recorder);
    const double setUpSeconds = seconds(wall);

    // The sources: the picture moves and shows its next frame at every frame
    // period, and a tone reaches track 0 of both mixers every 10 ms, both on
    // the wall clock from when the mixers start.
    std::atomic<bool> running{true};
    std::optional<bench::CpuHog> hog;
    if (hogging)
        hog.emplace(usableProcessorCount());
    bench::ReferenceCapture captureReference;
    if (microphone)
        captureReference.start(bench::ToneMicrophone::source(), duration, referenceCapture);
    lagProbe->markStart();
    for (Format& format : formats)
        format.mixer->start();
    const auto startedAt = std::chrono::steady_clock::now();
    std::thread sources([&] {
        constexpr std::size_t block = MediaMixer::sampleRate / 100;
        std::vector<float> tone(block * MediaMixer::channels);
        int64_t samples = 0;
        int64_t shown = 0;
        for (int64_t tick = 1; running.load(); ++tick) {
            for (std::size_t i = 0; i < block; ++i) {
                const auto value = float(toneAmplitude * std::sin(2 * M_PI * 440 * double(samples + int64_t(i)) / MediaMixer::sampleRate));
                tone[2 * i] = value;
                tone[2 * i + 1] = value;
            }
            samples += int64_t(block);
            for (Format& format : formats) {
                if (!microphone)
                    format.mixer->appendAudio(0, tone.data(), block);
            }
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
            const auto frame = int64_t(t * frameRate);
            if (frame > shown) {
                shown = frame;
                // Each picture on the actor of its own mixer's screen.
                for (Format& format : formats)
                    format.mixer->screenActor().post([&format, frame] {
                        format.picture->show(frame, double(frame) / frameRate, QSizeF(format.size));
                    });
            }
            std::this_thread::sleep_until(startedAt + std::chrono::milliseconds(10 * tick));
        }
    });
    const double runProcessorBefore = processorSeconds(RUSAGE_SELF);
    std::this_thread::sleep_until(startedAt + std::chrono::seconds(duration));
    const double runProcessor = processorSeconds(RUSAGE_SELF) - runProcessorBefore;
    const std::map<QString, double> byThread = ledger.processorSeconds();
    for (Format& format : formats) {
        format.mixer->stop();
        format.statistics = format.mixer->statistics();
    }
    running = false;
    sources.join();
    hog.reset();
    const bool referenceDone = microphone && captureReference.finish();
    int64_t currentBitRate[2] = {};
    for (int i = 0; i < 2; ++i) {
        Format& format = formats[i];
        currentBitRate[i] = format.stream->currentVideoSettings().bitRate;
        format.mixer->removeOutput(format.stream);
        format.session->close().waitForFinished();
    }
    formats[0].mixer->removeOutput(recorder);
    try {
        recorder->stopRecording();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the recording failed: %s\n", error.what());
    }
    const double ourWall = seconds(wall);
    const double ourProcessor = processorSeconds(RUSAGE_SELF) - processorBefore;
    const int64_t streamDropped[2] = {formats[0].stream->droppedFrames(), formats[1].stream->droppedFrames()};
    const int64_t recorderDropped = recorder->droppedFrames();
    for (Format& format : formats) {
        format.session.reset();
        format.mixer.reset();
    }
    actor.reset();

    // ------------------------------------------------------------------ ffmpeg
    const QStringList command = ffmpegCommand(pictureFile, ingest, ffmpegRecording, duration);
    FfmpegRun reference;
    if (withFfmpeg) {
        std::printf("ours done; ffmpeg ...\n");
        std::fflush(stdout);
        reference = runFfmpeg(command);
        if (!reference.ok)
            return 1;
    }
    // nginx closes a recording when its stream unpublishes: give it a moment.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // ------------------------------------------------------------------ figures
    const double expected = duration * frameRate;
    std::printf("\n%d s at %.0f frames/s (%.0f frames a format); x264 preset %s, High, key frame every 2 s, "
                "streams %lld bit/s constrained, no B-frames, AAC %lld bit/s; recording 1920 x 1080 constant quality, AAC %d bit/s\n",
        duration, frameRate, expected, qPrintable(preset), static_cast<long long>(videoBitRate),
        static_cast<long long>(audioBitRate), recordingAudioBitRate);
    std::printf("threads for %d usable processors: llvmpipe LP_NUM_THREADS=%s, libx264 %d per encoder (3 encoders), "
                "%s\n",
        usableProcessorCount(), qPrintable(softwareRendererThreads()), MediaWriter::videoEncoderThreads(),
        sharedActor ? "one screen actor for both mixers" : "a screen actor per mixer");
    std::printf("\nolvo\n");
    const char* streamNames[2] = {"olvo-h", "olvo-v"};
    int64_t ourAtNginx[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Format& format = formats[i];
        const Probe atNginx = probe(ingest.recording(QString::fromLatin1(streamNames[i])));
        ourAtNginx[i] = atNginx.frames;
        std::printf("  %-10s mixer: %lld composited, %lld dropped; stream: %lld dropped by the encoder, bit rate at the end "
                    "%lld; nginx recorded %lld frames (%dx%d) = %.3f of real time\n",
            format.name, static_cast<long long>(format.statistics.framesComposited),
            static_cast<long long>(format.statistics.framesDropped), static_cast<long long>(streamDropped[i]),
            static_cast<long long>(currentBitRate[i]), static_cast<long long>(atNginx.frames), atNginx.size.width(),
            atNginx.size.height(), double(atNginx.frames) / expected);
    }
    const Probe ourFile = probe(ourRecording);
    std::printf("  recording: %lld dropped by the recorder, %lld frames in the file (%dx%d)\n",
        static_cast<long long>(recorderDropped), static_cast<long long>(ourFile.frames), ourFile.size.width(),
        ourFile.size.height());
    std::printf("  processor seconds %.1f (%.1f while running %d s, %.2f processors; setting up %.1f s wall), wall %.1f s\n",
        ourProcessor, runProcessor, duration, runProcessor / duration, setUpSeconds, ourWall);
    std::printf("  processor seconds by thread up to the end of the run, by the phase it started in "
                "(threads started later: running):\n");
    for (const auto& [name, used] : byThread) {
        if (used >= 0.05)
            std::printf("    %-36s %6.1f\n", qPrintable(name), used);
    }

    const auto keepRecordings = [&] {
        if (keep.isEmpty())
            return;
        for (const char* name : {"olvo-h", "olvo-v", "ffmpeg-h", "ffmpeg-v"}) {
            const QString from = ingest.recording(QString::fromLatin1(name));
            QFile::remove(dir.filePath(QString::fromLatin1(name) + QStringLiteral(".flv")));
            QFile::copy(from, dir.filePath(QString::fromLatin1(name) + QStringLiteral(".flv")));
        }
    };

    // ------------------------------------------------------------------ sound
    std::printf("\nsound (%s%s): silent runs over 10 ms from the first sound on\n",
        microphone ? "a tone played into the PulseAudio microphone" : "a tone appended to the mixers",
        hogging ? QStringLiteral(", a busy loop on each of %1 processors").arg(usableProcessorCount()).toUtf8().constData() : "");
    const auto printSilences = [](const char* label, const QString& path) {
        const bench::Silences silences = bench::silencesIn(path);
        if (!silences.ok) {
            std::printf("  %-22s no sound could be read\n", label);
            return;
        }
        std::printf("  %-22s %d silent runs, longest %.0f ms (at %.2f s), %.0f ms in all, over %.1f s (first sound at %.3f s)\n",
            label, silences.runs, 1000 * silences.longest, silences.longestAt, 1000 * silences.total, silences.sounding,
            silences.firstSound);
    };
    printSilences("olvo-h at nginx", ingest.recording(QStringLiteral("olvo-h")));
    printSilences("olvo-v at nginx", ingest.recording(QStringLiteral("olvo-v")));
    printSilences("olvo recording", ourRecording);
    if (referenceDone)
        printSilences("ffmpeg -f pulse", referenceCapture);
    const bench::AudioLagProbe::Figures lag = lagProbe->figures();
    std::printf("  the mix handed over after its end: median %.1f ms, 99th percentile %.1f ms, longest %.1f ms (%zu blocks)\n",
        1000 * lag.median, 1000 * lag.p99, 1000 * lag.longest, lag.blocks);
    for (const char* name : {"olvo-h", "olvo-v"}) {
        const bench::StreamStarts starts = bench::streamStarts(ingest.recording(QString::fromLatin1(name)));
        std::printf("  %s at nginx: first picture at %.3f s, first sound at %.3f s\n", name, starts.video, starts.audio);
    }
    const bench::StreamStarts fileStarts = bench::streamStarts(ourRecording);
    std::printf("  olvo recording: first picture at %.3f s, first sound at %.3f s\n", fileStarts.video, fileStarts.audio);
    if (!withFfmpeg) {
        keepRecordings();
        return 0;
    }

    std::printf("\nffmpeg\n");
    int64_t theirAtNginx[2] = {};
    const char* ffmpegNames[2] = {"ffmpeg-h", "ffmpeg-v"};
    for (int i = 0; i < 2; ++i) {
        const char* name = ffmpegNames[i];
        const Probe atNginx = probe(ingest.recording(QString::fromLatin1(name)));
        theirAtNginx[i] = atNginx.frames;
        std::printf("  %s: nginx recorded %lld frames (%dx%d) = %.3f of real time\n", name,
            static_cast<long long>(atNginx.frames), atNginx.size.width(), atNginx.size.height(),
            double(atNginx.frames) / expected);
    }
    const Probe theirFile = probe(ffmpegRecording);
    std::printf("  recording: %lld frames in the file (%dx%d)\n", static_cast<long long>(theirFile.frames),
        theirFile.size.width(), theirFile.size.height());
    std::printf("  processor seconds %.1f (%.2f processors), wall %.1f s, speed %s, %lld frames out, %lld dropped\n",
        reference.processor, reference.processor / reference.wall, reference.wall, qPrintable(reference.speed),
        static_cast<long long>(reference.frames), static_cast<long long>(reference.dropped));
    std::printf("  command: %s\n", qPrintable(bench::ffmpegCommandLine(command)));

    std::printf("\nprocessor seconds olvo / ffmpeg: %.2f (target <= 1.5; on 8 processors real time, no frame dropped)\n",
        ourProcessor / reference.processor);
    // A side that drops frames also encodes fewer: the cost of each frame
    // that reached nginx (both streams' mean) tells their efficiency apart.
    const double ourFrames = (double(ourAtNginx[0]) + double(ourAtNginx[1])) / 2;
    const double theirFrames = (double(theirAtNginx[0]) + double(theirAtNginx[1])) / 2;
    if (ourFrames > 0 && theirFrames > 0) {
        std::printf("processor milliseconds per frame at nginx (the scene in both formats, three encodes): olvo %.1f, "
                    "ffmpeg %.1f, ratio %.2f\n",
            1000 * ourProcessor / ourFrames, 1000 * reference.processor / theirFrames,
            (ourProcessor / ourFrames) / (reference.processor / theirFrames));
    }
    keepRecordings();
    return 0;
}
