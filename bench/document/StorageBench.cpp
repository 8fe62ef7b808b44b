// Prints the time of saving, listing and loading a stored project of 2,000
// items, against the floor of encoding and writing the same document with a
// plain file write (and reading and decoding it back).
#include "ReferenceProject.h"

#include "document/ProjectStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace olvo;

namespace {

constexpr int kItems = 2000;
constexpr int kRuns = 7;
constexpr qsizetype kMediaBytes = 16 * 1024;

template <typename Fn>
double medianMilliseconds(int runs, Fn&& fn)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void printRow(const char* what, double ms)
{
    std::printf("%-52s %9.2f\n", what, ms);
}

// Points every media reference at a real file of its own in `folder`.
Project withRealMedia(Project project, const QString& folder)
{
    int n = 0;
    const auto makeFile = [&](QString& reference) {
        const QString path = folder + QStringLiteral("/media-%1.mp4").arg(n++);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(kMediaBytes, char('a' + n % 26)));
        reference = mediaReference(QUrl::fromLocalFile(path));
    };
    for (VideoClip& clip : project.videoClips)
        makeFile(clip.assetID);
    for (OverlayClip& overlay : project.overlays)
        makeFile(overlay.video.assetID);
    for (AudioClip& clip : project.audioClips)
        makeFile(clip.assetID);
    return project;
}

bool check(bool ok, const char* what)
{
    if (!ok)
        std::printf("Olvo: %s\n", what);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // A private data folder, so the bench never touches the user's projects.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("olvo-bench-storage"));

    int registered = 0;
    const MediaRegistrar registrar = [&registered](const QUrl& url) {
        ++registered;
        return mediaReference(url);
    };

    const Project project = bench::makeReferenceProject(kItems);
    std::printf("project of %d items, median of %d runs                 time (ms)\n", kItems, kRuns);

    // The floor: the document alone, through a plain file.
    const QString plainPath = home.path() + "/plain.json";
    printRow("reference: encode + plain write", medianMilliseconds(kRuns, [&] {
                 QFile file(plainPath);
                 if (file.open(QIODevice::WriteOnly))
                     file.write(project.encodeJSON());
             }));
    printRow("reference: plain read + decode", medianMilliseconds(kRuns, [&] {
                 QFile file(plainPath);
                 if (file.open(QIODevice::ReadOnly))
                     (void)Project::decodeJSON(file.readAll());
             }));

    // Media references that name no file on this machine.
    printRow("save (references to absent media)",
             medianMilliseconds(kRuns, [&] { (void)ProjectStore::save(project, registrar); }));
    QList<Project> listed;
    printRow("list (one stored project)", medianMilliseconds(kRuns, [&] { listed = ProjectStore::list(registrar); }));
    Project loaded;
    printRow("load", medianMilliseconds(kRuns, [&] { loaded = ProjectStore::load(project.id, registrar); }));
    if (!check(listed.size() == 1 && loaded.videoClips.size() == project.videoClips.size(), "stored project differs"))
        return 1;

    // Every clip with a real file of its own, adopted into the project.
    QTemporaryDir outside;
    Project real = withRealMedia(bench::makeReferenceProject(kItems), outside.path());
    const qsizetype files = real.videoClips.size() + real.overlays.size() + real.audioClips.size();
    QElapsedTimer first;
    first.start();
    (void)ProjectStore::save(real, registrar);
    char label[96];
    std::snprintf(label, sizeof label, "first save, adopting %lld files of %lld KiB", (long long)files,
                  (long long)(kMediaBytes / 1024));
    printRow(label, double(first.nsecsElapsed()) / 1e6);
    real = ProjectStore::load(real.id);
    printRow("save again (media already adopted)",
             medianMilliseconds(kRuns, [&] { (void)ProjectStore::save(real, registrar); }));
    printRow("list (two stored projects)", medianMilliseconds(kRuns, [&] { listed = ProjectStore::list(registrar); }));
    printRow("load (all media present)",
             medianMilliseconds(kRuns, [&] { loaded = ProjectStore::load(real.id, registrar); }));
    if (!check(loaded.videoClips.first().assetID.contains(ProjectStore::projectFolder(real.id)), "media not adopted"))
        return 1;
    std::printf("(%d registrations in all)\n", registered);
    return 0;
}
