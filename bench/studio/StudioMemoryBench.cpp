// The editor's memory over a working session, through the studio model as
// the window drives it: three drafts of a 24-second project of phone-like
// media (1080 × 1920, 30 frames/s, camera grain at a phone's bit rate, AAC
// sound) in four clips, each stored (the store copies the media into the
// draft), the preview (the engine's playback controller, its frames composed
// for a 540 × 960 view) played a few times, the timeline's film strips asked
// for, one caption run, then drafts switched ten more times, each played for
// a moment. Prints the resident memory after each step and the peak; the
// target is a peak under 1.5 GB and no growth over the ten switches once the
// caches are warm.
//
//   olvo-bench-studio-memory [--keep DIR] [--switches N] [--no-captions] [--as-before]
//
// --keep DIR makes the media in DIR and keeps them; --switches N switches
// that many times at the end (10 by default); --no-captions leaves the
// caption run out; --as-before leaves the C library's threshold for mapped
// blocks to rise, as it did before the program set it.

#include "document/ProjectStore.h"
#include "engine/ThumbnailCache.h"
#include "platform/media/PictureMemory.h"
#include "studio/StudioModel.h"
#include "support/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <qcorotask.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

using namespace olvo;

namespace {

constexpr int kClips = 4;
constexpr double kClipSeconds = 6;

// "VmRSS" or "VmHWM" of this process, in MB.
double statusMegabytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

void spin(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void report(const QString& step)
{
    std::printf("%-44s RSS %7.0f MB   peak %7.0f MB\n", qPrintable(step), statusMegabytes("VmRSS:"),
                statusMegabytes("VmHWM:"));
    std::fflush(stdout);
}

bool makeMedia(const QDir& dir, QStringList& clips)
{
    const char* patterns[kClips] = {"testsrc2=", "smptehdbars=", "gradients=speed=0.05:", "testsrc="};
    for (int i = 0; i < kClips; ++i) {
        const QString path = dir.filePath(QStringLiteral("phone%1.mp4").arg(i));
        clips.append(path);
        if (QFileInfo::exists(path))
            continue;
        std::printf("making %s ...\n", qPrintable(path));
        std::fflush(stdout);
        // Grain that changes every frame, as a phone's sensor gives it.
        const QString source = QString::fromLatin1(patterns[i])
            + QStringLiteral("s=1080x1920:r=30:d=%1,noise=alls=12:allf=t").arg(kClipSeconds);
        const QString partial = path + QStringLiteral(".partial.mp4");
        if (!bench::runFfmpeg({"-f", "lavfi", "-i", source, "-f", "lavfi", "-i",
                               QStringLiteral("sine=frequency=%1:sample_rate=48000:duration=%2").arg(300 + 110 * i).arg(kClipSeconds),
                               "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p", "-b:v", "10M",
                               "-maxrate", "10M", "-bufsize", "10M", "-c:a", "aac", "-b:a", "128k", "-ac", "2", "-shortest",
                               partial})
            || !QFile::rename(partial, path))
            return false;
    }
    return true;
}

// A draft of the four clips, starting with clip `first`.
Project draft(const QStringList& clips, int first)
{
    Project project = Project::makeNew();
    project.name = QStringLiteral("Draft %1").arg(first + 1);
    for (int i = 0; i < kClips; ++i) {
        VideoClip clip;
        clip.assetID = mediaReference(QUrl::fromLocalFile(clips[(first + i) % kClips]));
        clip.timelineRange = {kClipSeconds * i, kClipSeconds};
        project.videoClips.append(clip);
    }
    return project;
}

// The film strips of the timeline: a picture a second of each clip.
void askForFilmStrips(const Project& project)
{
    std::vector<QFuture<QImage>> pictures;
    for (const VideoClip& clip : project.videoClips) {
        for (double t = 0; t < clip.timelineRange.duration; t += 1)
            pictures.push_back(ThumbnailCache::shared().thumbnail(clip.assetID, clip.sourceStart + t, 72));
    }
    for (QFuture<QImage>& picture : pictures) {
        while (!picture.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void play(StudioModel& model, int milliseconds)
{
    model.playback().seek(0);
    spin(200);
    model.playback().togglePlay();
    spin(milliseconds);
    model.playback().pause();
    spin(300);
}

// Opens the stored draft and lets the preview show it.
void switchTo(StudioModel& model, const QUuid& id)
{
    for (const Project& project : ProjectStore::list()) {
        if (project.id == id) {
            model.open(project);
            break;
        }
    }
    spin(StudioModel::rebuildDelayMs + 1200);
    askForFilmStrips(model.store().project());
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    // The drafts go to a folder of their own, not the user's; no keyring
    // answers.
    qputenv("XDG_DATA_HOME", QDir(home.path()).filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path() + "/no-bus").toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program does (--as-before: not).
    bool asBefore = false;
    for (int i = 1; i < argc; ++i)
        asBefore = asBefore || std::strcmp(argv[i], "--as-before") == 0;
    if (!asBefore)
        keepPicturesInMappedMemory();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString keep;
    int switches = 10;
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--keep")
            keep = args[i + 1];
        else if (args[i] == u"--switches")
            switches = std::clamp(args[i + 1].toInt(), 1, 100);
    }
    const bool captions = !args.contains(QStringLiteral("--no-captions"));

    QTemporaryDir scratch;
    const QDir dir(keep.isEmpty() ? scratch.path() : keep);
    QDir().mkpath(dir.path());
    QStringList clips;
    if (!makeMedia(dir, clips))
        return 1;

    report(QStringLiteral("start"));
    StudioModel model;
    model.playback().setViewSize(QSize(540, 960));
    spin(500);
    report(QStringLiteral("studio model made"));

    // Three drafts, each stored (with copies of its media).
    std::vector<QUuid> drafts;
    for (int d = 0; d < 3; ++d) {
        const Project project = draft(clips, d);
        model.open(project);
        spin(StudioModel::rebuildDelayMs + 1200);
        if (model.saveNow().error) {
            std::fprintf(stderr, "the draft could not be stored\n");
            return 1;
        }
        drafts.push_back(project.id);
    }
    report(QStringLiteral("three drafts stored"));

    // Played a few times in each.
    switchTo(model, drafts[0]);
    for (int i = 0; i < 3; ++i)
        play(model, 8000);
    report(QStringLiteral("draft 1 played 3 × 8 s"));
    switchTo(model, drafts[1]);
    play(model, 8000);
    play(model, 8000);
    report(QStringLiteral("draft 2 played 2 × 8 s"));
    switchTo(model, drafts[2]);
    play(model, 8000);
    report(QStringLiteral("draft 3 played 8 s"));

    if (captions) {
        QElapsedTimer timer;
        timer.start();
        try {
            const QList<TranscriptWord> words = QCoro::waitFor(model.store().transcribeTimeline(TranscriptLanguage::english));
            std::printf("caption run: %lld words in %.1f s\n", static_cast<long long>(words.size()), double(timer.elapsed()) / 1000);
        } catch (const std::exception& error) {
            std::printf("caption run failed: %s\n", error.what());
        }
        spin(500);
        report(QStringLiteral("after the caption run"));
    }

    // Switches once every cache has seen every draft.
    std::vector<double> after;
    for (int i = 0; i < switches; ++i) {
        switchTo(model, drafts[std::size_t(i) % drafts.size()]);
        play(model, 1500);
        spin(500);
        after.push_back(statusMegabytes("VmRSS:"));
        report(QStringLiteral("switch %1 (draft %2)").arg(i + 1).arg(i % 3 + 1));
    }
    std::printf("peak RSS %.0f MB; over the %d switches %+.0f MB (%+.1f MB a switch, first to last)\n",
                statusMegabytes("VmHWM:"), switches, after.back() - after.front(),
                after.size() > 1 ? (after.back() - after.front()) / double(after.size() - 1) : 0.0);
    return 0;
}
