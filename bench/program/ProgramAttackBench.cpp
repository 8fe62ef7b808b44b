// The real program started on stored state an attacker prepared: many stored
// destinations, a stored scene of many sources, crowded documents, a
// document with a name of 16.7 million characters. Per attack, the program
// runs in a HOME of its own:
//   shown s      from the start until its window is mapped (xdotool --sync)
//   main busy ms the longest the main thread was out of its event loop's
//                poll (its /proc/PID/syscall read every 2 ms: a thread that
//                is in no poll is running or waiting on something else),
//                over the whole run and after the window showed
//   peak MB      the program's VmHWM, read just before it is told to quit
//   exit s       from SIGTERM until the process has gone (killed after 20 s)
//
//   olvo-bench-program-attacks [--settle S] [attack...]    every attack (or those named)
//   olvo-bench-program-attacks --prepare NAME              (in the program's environment) writes its state
//
// DISPLAY (and XAUTHORITY) must name an X server, DBUS_SESSION_BUS_ADDRESS a
// session bus with a Secret Service (scripts/test-services.sh start x11 DIR
// and secrets DIR give both, in DIR/x11.env and DIR/secrets.env). The
// program waits S seconds (default 10) after its window shows before it is
// told to quit.

#include "document/MediaRegistrar.h"
#include "document/Project.h"
#include "document/ProjectStore.h"
#include "streaming/control/DestinationStore.h"
#include "streaming/control/StoredRecord.h"
#include "streaming/control/StreamDestination.h"
#include "streaming/scenes/SceneCollection.h"

#include "support/AttackFigures.h"
#include "support/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include <signal.h>
#include <sys/wait.h>

namespace {

using namespace olvo;

const QStringList attacks{"baseline",    "destinations-100k", "sources-10k", "overlays-200",
                          "audio-2000",  "all-lists-2000",    "name-16.7m"};

// A 10 s test pattern and a 10 s tone, made once in `folder`.
bool makeMedia(const QDir& folder, QString& clip, QString& sound)
{
    clip = folder.filePath(QStringLiteral("attack-clip.mp4"));
    sound = folder.filePath(QStringLiteral("attack-sound.m4a"));
    return (QFileInfo::exists(clip)
            || bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1080x1920:r=30:d=10", "-c:v", "libx264", "-preset",
                                 "veryfast", "-g", "60", "-pix_fmt", "yuv420p", clip}))
        && (QFileInfo::exists(sound)
            || bench::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-ac", "2",
                                 "-c:a", "aac", sound}));
}

// The project of a document attack: `clips` clips back to back, `overlays`
// overlays and `sounds` sounds of one source over the same 5 s, `graphics`
// texts and stickers.
Project crowdedProject(const QString& clip, const QString& sound, int clips, int overlays, int sounds, int graphics)
{
    const QString clipID = mediaReference(QUrl::fromLocalFile(clip));
    const QString soundID = mediaReference(QUrl::fromLocalFile(sound));
    Project project = Project::makeNew();
    project.name = QStringLiteral("Crowded");
    for (int i = 0; i < clips; ++i) {
        VideoClip made;
        made.assetID = clipID;
        made.timelineRange = {i * 0.5, 0.5};
        made.sourceStart = std::fmod(i * 0.5, 9.0);
        project.videoClips.append(made);
    }
    for (int i = 0; i < overlays; ++i) {
        OverlayClip overlay;
        overlay.video.assetID = clipID;
        overlay.video.timelineRange = {0, 5};
        overlay.video.transform.scale = 0.2;
        overlay.layer = 1 + i % 5;
        project.overlays.append(overlay);
    }
    for (int i = 0; i < sounds; ++i) {
        AudioClip made;
        made.assetID = soundID;
        made.timelineRange = {0, 5};
        made.lane = i % 4;
        project.audioClips.append(made);
    }
    for (int i = 0; i < graphics; ++i) {
        TextOverlay text;
        text.text = QStringLiteral("Text");
        text.timelineRange = {0, 5};
        text.followsClips = false;
        project.textOverlays.append(text);
        StickerOverlay sticker;
        sticker.timelineRange = {0, 5};
        project.stickers.append(sticker);
    }
    return project;
}

// Writes the stored state of attack `name` where this process's settings
// and data live (the program's own, by its names).
int prepare(const QString& name)
{
    QSettings settings;
    if (name == u"destinations-100k") {
        // Each with a YouTube API key still in its record: the keys move to
        // the keyring at startup.
        QByteArray list = "[";
        for (int i = 0; i < 100'000; ++i) {
            StreamDestination destination = StreamDestination::make(StreamDestination::Platform::youtube);
            destination.name = QStringLiteral("Destination %1").arg(i);
            destination.youtubeAPIKey = QStringLiteral("key-%1").arg(i);
            destination.youtubeVideoID = QStringLiteral("video");
            if (i)
                list += ',';
            list += QByteArray::fromStdString(destination.toJson().dump());
        }
        stored::writeJson(settings, DestinationStore::destinationsKey, list + ']');
        settings.sync();
        return 0;
    }
    if (name == u"sources-10k") {
        SceneCollection collection;
        LiveScene scene;
        scene.name = QStringLiteral("Crowded");
        for (int i = 0; i < 10'000; ++i) {
            LiveSource source;
            source.kind = LiveSource::Kind::color;
            source.name = QStringLiteral("Colour %1").arg(i);
            scene.sources.append(source);
        }
        collection.scenes.append(scene);
        collection.activeSceneID = scene.id;
        stored::writeRecord(settings, SceneCollection::storageKey, collection);
        settings.sync();
        return 0;
    }
    if (name == u"baseline")
        return 0;
    QString clip, sound;
    if (!makeMedia(QDir(qEnvironmentVariable("OLVO_BENCH_MEDIA")), clip, sound))
        return 1;
    Project project;
    if (name == u"overlays-200")
        project = crowdedProject(clip, sound, 1, 200, 0, 0);
    else if (name == u"audio-2000")
        project = crowdedProject(clip, sound, 1, 0, 2000, 0);
    else if (name == u"all-lists-2000")
        project = crowdedProject(clip, sound, 2000, 2000, 2000, 2000);
    else if (name == u"name-16.7m") {
        project = crowdedProject(clip, sound, 1, 0, 0, 0);
        project.name = QString(16'700'000, u'N');
    } else {
        std::fprintf(stderr, "no attack '%s'\n", qPrintable(name));
        return 2;
    }
    (void)ProjectStore::save(project);
    return 0;
}

// Watches the main thread of `pid`: the longest stretch it spent out of a
// poll, over the whole run and since `mark()`.
class MainThreadWatch {
public:
    explicit MainThreadWatch(qint64 pid)
        : m_path(QStringLiteral("/proc/%1/syscall").arg(pid).toLocal8Bit())
        , m_thread([this] { watch(); })
    {
    }
    ~MainThreadWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    void mark() { m_longestSinceMark = 0; m_marked = true; }
    qint64 longestMs() const { return m_longest / 1'000'000; }
    qint64 longestSinceMarkMs() const { return m_longestSinceMark / 1'000'000; }

private:
    void watch()
    {
        QElapsedTimer clock;
        clock.start();
        qint64 busySince = -1;
        while (!m_stop) {
            char text[64] = {};
            FILE* file = std::fopen(m_path.constData(), "r");
            if (!file)
                break;
            const size_t n = std::fread(text, 1, sizeof text - 1, file);
            std::fclose(file);
            const QByteArray call = QByteArray(text, qsizetype(n)).split(' ').value(0).trimmed();
            // poll, ppoll, epoll_wait, epoll_pwait: the event loop waits.
            const bool idle = call == "7" || call == "271" || call == "232" || call == "281";
            const qint64 now = clock.nsecsElapsed();
            if (!idle && busySince < 0)
                busySince = now;
            if (busySince >= 0) {
                const qint64 busy = now - busySince;
                m_longest = std::max<qint64>(m_longest, busy);
                if (m_marked)
                    m_longestSinceMark = std::max<qint64>(m_longestSinceMark, busy);
            }
            if (idle)
                busySince = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_marked{false};
    std::atomic<qint64> m_longest{0};
    std::atomic<qint64> m_longestSinceMark{0};
    std::thread m_thread;
};

void run(const QString& program, const QString& name, const QDir& media, int settleSeconds)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    environment.insert(QStringLiteral("OLVO_BENCH_MEDIA"), media.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

    QProcess prepareStep;
    prepareStep.setProcessEnvironment(environment);
    prepareStep.setProcessChannelMode(QProcess::ForwardedChannels);
    prepareStep.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--prepare"), name});
    if (!prepareStep.waitForFinished(-1) || prepareStep.exitCode() != 0) {
        std::printf("%-20s (could not prepare)\n", qPrintable(name));
        return;
    }

    QProcess studio;
    studio.setProcessEnvironment(environment);
    studio.setStandardOutputFile(home.filePath(QStringLiteral("studio.log")));
    studio.setStandardErrorFile(home.filePath(QStringLiteral("studio.log")));
    QElapsedTimer clock;
    clock.start();
    studio.start(program, {});
    if (!studio.waitForStarted()) {
        std::printf("%-20s (the program did not start)\n", qPrintable(name));
        return;
    }
    const qint64 pid = studio.processId();
    double shown = -1;
    double peak = -1;
    double exitSeconds = -1;
    qint64 longest = 0, longestAfterShown = 0;
    {
        MainThreadWatch watch(pid);
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {"search", "--sync", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", "Olvo Studio"});
        if (search.waitForFinished(300'000) && search.exitCode() == 0)
            shown = double(clock.nsecsElapsed()) / 1e9;
        watch.mark();
        QThread::sleep(settleSeconds);
        peak = bench::peakResidentMegabytes(pid_t(pid));
        QElapsedTimer quitting;
        quitting.start();
        ::kill(pid_t(pid), SIGTERM);
        if (studio.waitForFinished(20'000))
            exitSeconds = double(quitting.nsecsElapsed()) / 1e9;
        longest = watch.longestMs();
        longestAfterShown = watch.longestSinceMarkMs();
    }
    if (exitSeconds < 0) {
        studio.kill();
        studio.waitForFinished();
    }
    const auto seconds = [](double value, const char* none) {
        return value < 0 ? QString::fromLatin1(none) : QString::number(value, 'f', 2);
    };
    std::printf("%-20s %10s %14lld %14lld %8.0f %10s\n", qPrintable(name), qPrintable(seconds(shown, "none")),
                static_cast<long long>(longest), static_cast<long long>(longestAfterShown), peak,
                qPrintable(seconds(exitSeconds, ">20")));
    std::fflush(stdout);
    // What the program said about its stored state, in short.
    QFile log(home.filePath(QStringLiteral("studio.log")));
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (line.startsWith("Olvo:"))
                std::printf("    %s\n", line.left(160).constData());
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    if (arguments.size() == 3 && arguments[1] == u"--prepare") {
        // The program's own names: its settings and data folders.
        QCoreApplication::setApplicationName(QStringLiteral("Olvo Studio"));
        QCoreApplication::setOrganizationName(QStringLiteral("Olvo"));
        return prepare(arguments[2]);
    }
    int settle = 10;
    const qsizetype at = arguments.indexOf(QStringLiteral("--settle"));
    if (at > 0 && at + 1 < arguments.size()) {
        settle = arguments[at + 1].toInt();
        arguments.remove(at, 2);
    }
    const QStringList chosen = arguments.size() > 1 ? arguments.mid(1) : attacks;
    QTemporaryDir media;
    std::printf("%-20s %10s %14s %14s %8s %10s\n", "attack", "shown s", "main busy ms", "after shown ms", "peak MB",
                "exit s");
    for (const QString& name : chosen)
        run(QStringLiteral(OLVO_BENCH_STUDIO), name, QDir(media.path()), settle);
    return 0;
}
