// Quitting with media that lie outside the project folder, through the
// studio model's own quit path: the window's close and the application's
// aboutToQuit each save (saveNow), then prepareToQuit, then the model goes.
// Against it, "copy at quit": the save that copies (and, for copies already
// made, hashes) every outside file, ProjectStore::save without copies known
// beforehand, timed as the quit's save once an earlier save copied them.
// Each case runs in a process of its own (its VmHWM is the peak):
//   quit ms      from the quit's start until the model is gone
//   GUI ms       the longest the GUI thread was kept from its events meanwhile
//   peak MB      the process's VmHWM at the end
//   copies       outside files copied into the project folder, at the quit
//                and after the next open (which finishes them)
//   document     what the stored document names afterwards
// Cases: one 176 MB clip during an export of it; 400 outside clips of 1 MB.
// A third pair reads a stored document of 5,000,000 nested arrays (10 MB):
// ProjectStore::load against the bare parse it ran before.
//
//   olvo-bench-quit [--keep DIR] [case...]   every case (or those named); DIR keeps the made media
//   olvo-bench-quit --prepare CASE DIR        stores the case's project for the program (its
//                                             XDG folders), the media made in DIR

#include "document/DocumentError.h"
#include "document/Project.h"
#include "document/ProjectStore.h"
#include "document/StorageFiles.h"
#include "engine/AssetLibrary.h"
#include "platform/media/PictureMemory.h"
#include "studio/StudioModel.h"

#include "support/AttackFigures.h"
#include "support/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <qcorotask.h>

#include <cstdio>
#include <memory>

using namespace olvo;

namespace {

const QStringList cases{"clip-176mb-exporting/copy-at-quit", "clip-176mb-exporting/now", "clips-400/copy-at-quit",
                        "clips-400/now", "nested-5m/parse", "nested-5m/load"};

void spin(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A real 1080 × 1920 H.264 clip of about 176 MB (noise keeps it large).
QString bigClip(const QDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("outside-176mb.mp4"));
    if (!QFileInfo::exists(path)
        && !bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1080x1920:r=30:d=6", "-vf", "noise=alls=60:allf=t",
                              "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "230M", "-maxrate", "230M", "-bufsize",
                              "60M", "-pix_fmt", "yuv420p", path}))
        return {};
    return path;
}

Project projectOf(const QStringList& paths)
{
    Project project = Project::makeNew();
    project.name = QStringLiteral("Outside");
    double at = 0;
    for (const QString& path : paths) {
        VideoClip clip;
        clip.assetID = mediaReference(QUrl::fromLocalFile(path));
        clip.timelineRange = {at, 2};
        at += 2;
        project.videoClips.append(clip);
    }
    return project;
}

QStringList outsideFiles(const QDir& dir, const QString& name)
{
    if (name.startsWith(u"clip-176mb"))
        return {bigClip(dir)};
    // One real 2 s clip of about 1 MB, under 400 names.
    const QString seed = dir.filePath(QStringLiteral("seed.mp4"));
    if (!QFileInfo::exists(seed)
        && !bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1080x1920:r=30:d=2", "-c:v", "libx264", "-preset",
                              "veryfast", "-b:v", "4M", "-pix_fmt", "yuv420p", seed}))
        return {QString()};
    QStringList paths;
    for (int i = 0; i < 400; ++i) {
        const QString path = dir.filePath(QStringLiteral("outside-%1.mp4").arg(i));
        if (!QFileInfo::exists(path))
            QFile::copy(seed, path);
        paths.append(path);
    }
    return paths;
}

int copiesIn(const QUuid& id)
{
    return int(QDir(ProjectStore::projectFolder(id) + QStringLiteral("/media")).entryList(QDir::Files).size());
}

QString storedNames(const QUuid& id)
{
    try {
        const Project stored = ProjectStore::load(id);
        int inside = 0;
        for (const VideoClip& clip : stored.videoClips)
            inside += storage::isInside(QUrl(clip.assetID).toLocalFile(), ProjectStore::projectFolder(id));
        return QStringLiteral("%1/%2 copies").arg(inside).arg(stored.videoClips.size());
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

void printLine(const QString& name, double quitMs, qint64 guiMs, const QString& copies, const QString& document)
{
    std::printf("%-34s %9.0f %8lld %8.0f %14s %s\n", qPrintable(name), quitMs, static_cast<long long>(guiMs),
                bench::peakResidentMegabytes(), qPrintable(copies), qPrintable(document));
}

void quitCase(const QString& name, const QDir& dir)
{
    const QStringList paths = outsideFiles(dir, name);
    if (paths.contains(QString())) {
        std::fprintf(stderr, "the media could not be made\n");
        return;
    }
    const bool exporting = name.startsWith(u"clip-176mb");
    const Project project = projectOf(paths);
    const QString destination = dir.filePath(QStringLiteral("export.mp4"));
    QFile::remove(destination);
    if (exporting) {
        // Known to the export as an imported file is: with its length.
        AssetLibrary& library = AssetLibrary::shared();
        library.setDuration(6.0, library.registerAsset(QUrl::fromLocalFile(paths[0])));
    }
    // Whether an export was still running when the quit began, and whether
    // it left a file.
    const auto exportNote = [&](bool running) {
        if (!exporting)
            return QString();
        return QString::fromLatin1(running ? ", export running" : ", export not running")
            + QString::fromLatin1(QFileInfo::exists(destination) ? " (left a file)" : "");
    };

    if (name.endsWith(u"copy-at-quit")) {
        // An earlier save copied them; the quit's save meets the copies.
        (void)ProjectStore::save(project, StudioModel::registrar());
        std::unique_ptr<Exporter> exporter;
        QFuture<QUrl> exported;
        if (exporting) {
            exporter = std::make_unique<Exporter>();
            exported = exporter->exportProject(project, QUrl::fromLocalFile(destination), Exporter::Quality::standard);
            spin(500);
        }
        const bool running = exported.isRunning();
        bench::Heartbeat heartbeat;
        QElapsedTimer quitting;
        quitting.start();
        if (exporter)
            exporter->cancel();
        (void)ProjectStore::save(project, StudioModel::registrar());
        if (exporter) {
            try {
                exported.waitForFinished();
            } catch (const std::exception&) {
                // cancelled, as the quit asked
            }
        }
        const double ms = double(quitting.nsecsElapsed()) / 1e6;
        printLine(name, ms, heartbeat.longestBlockMs(), QString::number(copiesIn(project.id)),
                  storedNames(project.id) + exportNote(running));
        return;
    }

    auto model = std::make_unique<StudioModel>();
    model->open(project);
    if (exporting)
        model->runExport(project, QUrl::fromLocalFile(destination), Exporter::Quality::standard);
    // Quit while the copies are being made.
    spin(exporting ? 500 : 300);
    const bool running = model->isExporting();
    bench::Heartbeat heartbeat;
    QElapsedTimer quitting;
    quitting.start();
    model->saveNow(); // the window's close
    model->saveNow(); // aboutToQuit
    QCoro::waitFor(model->prepareToQuit());
    model.reset();
    const double ms = double(quitting.nsecsElapsed()) / 1e6;
    const qint64 gui = heartbeat.longestBlockMs();
    const int atQuit = copiesIn(project.id);
    const QString documentAtQuit = storedNames(project.id);

    // The next start opens it again and finishes the copies.
    StudioModel next;
    next.open(ProjectStore::load(project.id, StudioModel::registrar()));
    QElapsedTimer waiting;
    waiting.start();
    while (storedNames(project.id) != QStringLiteral("%1/%1 copies").arg(paths.size()) && waiting.elapsed() < 300'000)
        spin(200);
    printLine(name, ms, gui, QStringLiteral("%1, next %2").arg(atQuit).arg(copiesIn(project.id)),
              documentAtQuit + QStringLiteral(", next ") + storedNames(project.id) + exportNote(running));
}

void nestedCase(const QString& name)
{
    const QUuid id = QUuid::createUuid();
    const QByteArray bytes = QByteArray(R"({"name":"Nested","videoClips":)") + QByteArray(5'000'000, '[')
        + QByteArray(5'000'000, ']') + '}';
    QFile document(ProjectStore::projectFolder(id) + QStringLiteral("/project.json"));
    if (!document.open(QIODevice::WriteOnly) || document.write(bytes) != bytes.size())
        return;
    document.close();
    QString outcome;
    QElapsedTimer timer;
    timer.start();
    try {
        if (name.endsWith(u"parse"))
            (void)Project::decodeJSON(storage::readRegularFile(document.fileName()));
        else
            (void)ProjectStore::load(id);
        outcome = QStringLiteral("opened");
    } catch (const std::exception& error) {
        outcome = QStringLiteral("refused: ") + QString::fromUtf8(error.what());
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const bool untouched = storage::readRegularFile(document.fileName()) == bytes;
    printLine(name, ms, 0, QStringLiteral("-"), outcome + (untouched ? QStringLiteral(" (file untouched)") : QString()));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    keepPicturesInMappedMemory();
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    QString keep;
    const qsizetype at = args.indexOf(QStringLiteral("--keep"));
    if (at > 0 && at + 1 < args.size()) {
        keep = args[at + 1];
        args.remove(at, 2);
    }
    if (args.size() == 4 && args[1] == u"--prepare") {
        // For a run of the program itself: its project of the case, stored
        // where the program reads it, naming the outside files.
        QCoreApplication::setApplicationName(QStringLiteral("Olvo Studio"));
        QCoreApplication::setOrganizationName(QStringLiteral("Olvo"));
        const QStringList paths = outsideFiles(QDir(args[3]), args[2]);
        const ProjectStore::AdoptedMedia none;
        return paths.contains(QString())
            || ProjectStore::save(projectOf(paths), {}, nullptr, nullptr, &none) != ProjectStore::SaveOutcome::saved;
    }
    const qsizetype attack = args.indexOf(QStringLiteral("--attack"));
    if (attack > 0 && attack + 1 < args.size()) {
        // A case in a process of its own, with data folders of its own.
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
        QTemporaryDir scratch;
        const QDir dir(keep.isEmpty() ? scratch.path() : keep);
        QDir().mkpath(dir.path());
        const QString name = args[attack + 1];
        if (name.startsWith(u"nested"))
            nestedCase(name);
        else
            quitCase(name, dir);
        return 0;
    }
    QStringList extra;
    if (!keep.isEmpty())
        extra = {QStringLiteral("--keep"), keep};
    bench::runEachAttack(QCoreApplication::applicationFilePath(), args.size() > 1 ? args.mid(1) : cases,
                         QStringLiteral("%1 %2 %3 %4 %5 %6")
                             .arg(QStringLiteral("case"), -34)
                             .arg(QStringLiteral("quit ms"), 9)
                             .arg(QStringLiteral("GUI ms"), 8)
                             .arg(QStringLiteral("peak MB"), 8)
                             .arg(QStringLiteral("copies"), 14)
                             .arg(QStringLiteral("document")),
                         extra);
    return 0;
}
