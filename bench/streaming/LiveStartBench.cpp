// The first seconds of a stream, as a streamer goes live: the live
// controller previewing a display capture (the whole display, kept moving)
// in the Both format at 1080p and 30 frames/s, then going live to two
// destinations of the test services' nginx, one horizontal and one vertical,
// with the local recording on (or off), for some seconds.
//
//   olvo-bench-streaming-start [--seconds N] [--no-recording] [--calm]
//
// With --calm only a box moves on the display (libx264 then sees no scene
// cuts and makes key frames only where they are due or asked for).
//
// Runs on the test services (scripts/test-services.sh start x11 DIR and
// start rtmp DIR, then the variables of DIR/x11.env and DIR/rtmp.env;
// DIR/pulse.env too for the microphone). The destinations publish to the
// ingest's "record" application, which keeps every stream as a file.
//
// Prints, every second while live, each output's tile (frames a second and
// pictures lost) and the recording's; then, for each file (the two ingests'
// and the local recordings), the pictures it holds in each of its first ten
// seconds; and the lines libx264 wrote that a key frame asked for was
// changed ("forced frame type"). The target: on an idle machine every file
// holds 30 pictures in each of its seconds from the first one on, and no
// such line.

#include "MovingDesktop.h"

#include "streaming/control/LiveSettings.h"
#include "streaming/control/StreamDestination.h"
#include "streaming/scenes/LiveScene.h"
#include "streaming/scenes/SceneEngine.h"
#include "streaming/session/LiveController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace olvo;

namespace {

constexpr double frameRate = 30;
constexpr int binnedSeconds = 10;

// Passes this process's standard output on and counts the lines that hold
// `needle` (the program's FFmpeg lines go there).
class OutputTap {
public:
    explicit OutputTap(std::string needle)
        : m_needle(std::move(needle))
    {
        std::fflush(stdout);
        int ends[2];
        if (pipe(ends) != 0)
            return;
        m_saved = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        m_thread = std::thread([this, in = ends[0]] { pass(in); });
    }
    ~OutputTap()
    {
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO); // the pipe's last writer goes: the thread ends
        m_thread.join();
        close(m_saved);
    }
    int count() const { return m_count; }

private:
    void pass(int in)
    {
        std::string line;
        char buffer[4096];
        for (ssize_t n; (n = read(in, buffer, sizeof buffer)) > 0;) {
            (void)!write(m_saved, buffer, std::size_t(n));
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '\n') {
                    line += buffer[i];
                    continue;
                }
                if (line.find(m_needle) != std::string::npos)
                    ++m_count;
                line.clear();
            }
        }
        close(in);
    }

    std::string m_needle;
    int m_saved = -1;
    std::atomic<int> m_count {0};
    std::thread m_thread;
};

void runFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// The pictures of the file's video in each of its first seconds, counted
// from its first picture.
std::vector<int> picturesPerSecond(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                                            "-of", "csv=p=0", path});
    probe.waitForFinished(-1);
    std::vector<double> times;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        bool ok = false;
        const double time = line.trimmed().toDouble(&ok);
        if (ok)
            times.push_back(time);
    }
    std::vector<int> bins(binnedSeconds, 0);
    if (times.empty())
        return bins;
    const double first = *std::min_element(times.begin(), times.end());
    for (const double time : times) {
        const auto bin = std::size_t(std::floor(time - first));
        if (bin < bins.size())
            ++bins[bin];
    }
    return bins;
}

void printBins(const char* name, const QString& path)
{
    std::printf("  %-22s", name);
    if (path.isEmpty()) {
        std::printf(" (no file)\n");
        return;
    }
    for (const int count : picturesPerSecond(path))
        std::printf(" %3d", count);
    std::printf("\n");
}

// The ingest's file of the stream with `key`, once nginx has closed it.
QString ingestFile(const QString& folder, const QString& key)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const QFileInfoList found = QDir(folder).entryInfoList({key + QStringLiteral("*.flv")}, QDir::Files, QDir::Time);
        if (!found.isEmpty() && found.first().size() > 0)
            return found.first().absoluteFilePath();
        runFor(100);
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OlvoBench"));
    QCoreApplication::setApplicationName(QStringLiteral("olvo-bench-streaming-start"));
    int seconds = 12;
    bool recording = true;
    auto motion = bench::MovingDesktop::Motion::everything;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--seconds" && i + 1 < args.size())
            seconds = std::max(1, args[++i].toInt());
        else if (args[i] == u"--no-recording")
            recording = false;
        else if (args[i] == u"--calm")
            motion = bench::MovingDesktop::Motion::boxOnly;
    }
    const quint16 port = quint16(qEnvironmentVariable("OLVO_TEST_RTMP_PORT").toUInt());
    const QString ingestFolder = qEnvironmentVariable("OLVO_TEST_RTMP_RECORD_DIR");
    if (!port || ingestFolder.isEmpty()) {
        std::fprintf(stderr, "needs OLVO_TEST_RTMP_PORT and OLVO_TEST_RTMP_RECORD_DIR (scripts/test-services.sh start rtmp DIR)\n");
        return 2;
    }
    bench::MovingDesktop desktop(frameRate, motion);
    if (!desktop.start()) {
        std::fprintf(stderr, "needs an X display (scripts/test-services.sh start x11 DIR)\n");
        return 2;
    }

    OutputTap tap("forced frame type");
    const QString run = QString::number(getpid()) + u'-' + QString::number(QDateTime::currentSecsSinceEpoch());
    std::map<QUuid, QString> keys;
    auto destination = [&](const QString& name, LiveFormat format) {
        StreamDestination made = StreamDestination::make(StreamDestination::Platform::custom);
        made.name = name;
        made.url = QStringLiteral("rtmp://127.0.0.1:%1/record").arg(port);
        made.format = format;
        keys[made.id] = QStringLiteral("startbench-%1-%2").arg(name.toLower(), run);
        return made;
    };
    const StreamDestination wide = destination(QStringLiteral("Wide"), LiveFormat::horizontal);
    const StreamDestination tall = destination(QStringLiteral("Tall"), LiveFormat::vertical);

    LiveController::Options options;
    options.readStreamKey = [&](const QUuid& id) -> std::optional<QString> { return keys.at(id); };
    options.recordingsFolder = home.path() + QStringLiteral("/Recordings");
    options.requestAccess = [] { return true; };
    LiveController live(options);
    LiveSettings settings;
    settings.quality = LiveSettings::Quality::high;
    settings.frameRate = frameRate;
    settings.recordsVOD = recording;
    live.setSettings(settings);
    live.setDualFormat(true);
    LiveSource display;
    display.name = QStringLiteral("Display");
    display.kind = LiveSource::Kind::display;
    LiveScene scene;
    scene.name = QStringLiteral("Desktop");
    scene.sources = {display};
    SceneCollection collection;
    collection.scenes = {scene};
    collection.activeSceneID = scene.id;
    live.scenes().setCollection(collection);

    std::printf("Both format, 1920 × 1080 and 1080 × 1920 at 30 frames/s, the display %d × %d captured, recording %s, "
                "libx264 on %d processors\n",
        desktop.width(), desktop.height(), recording ? "on" : "off", int(std::thread::hardware_concurrency()));
    QCoro::waitFor(live.startPreview());
    runFor(3000); // the preview settles, as it has when a streamer goes live
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(live.goLive({wide, tall}));
    std::printf("went live in %.2f s: %s\n", double(clock.elapsed()) / 1000,
        live.phase() == LiveController::Phase::live ? "live" : live.message().value_or(QString()).toUtf8().constData());
    for (int second = 1; second <= seconds && live.phase() == LiveController::Phase::live; ++second) {
        runFor(1000);
        std::printf("%3d s", second);
        for (const LiveController::Output& output : live.outputs())
            std::printf("  %s %2.0f fps · %lld dropped", output.name.toUtf8().constData(), output.fps,
                (long long)output.droppedFrames);
        if (live.isRecording())
            std::printf("  recording %2.0f fps · %lld dropped", live.recordingFigures().fps,
                (long long)live.recordingFigures().droppedFrames);
        std::printf("\n");
    }
    QCoro::waitFor(live.stopLive());
    QCoro::waitFor(live.stopPreview());

    std::printf("pictures in each of the first %d seconds of each file:\n", binnedSeconds);
    printBins("ingest, horizontal", ingestFile(ingestFolder, keys.at(wide.id)));
    printBins("ingest, vertical", ingestFile(ingestFolder, keys.at(tall.id)));
    if (const auto finished = live.finished(); finished && recording) {
        printBins("recording", finished->url.toLocalFile());
        printBins("recording, vertical", finished->verticalURL ? finished->verticalURL->toLocalFile() : QString());
    }
    std::fflush(stdout);
    const int warnings = tap.count();
    std::printf("libx264 lines of a key frame changed (\"forced frame type\"): %d\n", warnings);
    for (const QString& key : {keys.at(wide.id), keys.at(tall.id)})
        for (const QFileInfo& file : QDir(ingestFolder).entryInfoList({key + QStringLiteral("*.flv")}, QDir::Files))
            QFile::remove(file.absoluteFilePath());
    return 0;
}
