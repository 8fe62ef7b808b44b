// Opening a crowded document in the editor's preview: how long the first
// frame takes, how much memory the process reaches, and how long the preview
// takes to go away after it (what quitting waits for), and the longest the
// GUI thread went without its events meanwhile (the gap between the ticks of
// a 10 ms timer on it).
//
//   olvo-bench-crowded-document [--overlays N] [--audio N] [--all N] [--graphics N] [--clips N] [--captions N]
//                               [--sticker-chars N] [--stored] [--distinct] [--view WxH] [--keep DIR]
//
// --overlays N: N overlay clips of one source, all over the same 5 s.
// --audio N: N sounds of one source, all over the same 5 s.
// --all N: N items in each of the five lists (the main track's clips back
// to back, the rest over the same 5 s).
// --graphics N: N texts and N stickers, all over the same 5 s, over one clip.
// --clips N: N main-track clips of 1.5 s, back to back.
// --captions N: N one-word captions of 0.375 s, back to back.
// --sticker-chars N: one sticker whose name has N characters.
// --stored: the project is saved, listed and loaded through the project
// store (in a scratch data folder) before the preview opens what was loaded;
// the size of the document and the time of each step are printed.
// --distinct: each overlay and sound starts its source at another time (no
// two show the same frames), and each text says something else.
// --view WxH: the preview's size (540x960 unless given; 1080x1920 draws
// texts and stickers at the size an export does).
// The sources are test patterns made with ffmpeg (kept in DIR).

#include "document/ProjectStore.h"
#include "engine/AssetLibrary.h"
#include "engine/PlaybackController.h"
#include "support/AttackFigures.h"
#include "support/BenchTiming.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace olvo;

namespace {

bool make(const QString& path, const QStringList& arguments)
{
    return QFileInfo::exists(path) || bench::runFfmpeg(arguments + QStringList{path});
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int overlays = 0, sounds = 0, all = 0, graphics = 0, clips = 0, captions = 0, stickerChars = 0;
    QString keep;
    QSize view(540, 960);
    const QStringList args = app.arguments();
    const bool distinct = args.contains(QStringLiteral("--distinct"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--overlays")
            overlays = args[i + 1].toInt();
        else if (args[i] == u"--audio")
            sounds = args[i + 1].toInt();
        else if (args[i] == u"--all")
            all = args[i + 1].toInt();
        else if (args[i] == u"--graphics")
            graphics = args[i + 1].toInt();
        else if (args[i] == u"--view" && args[i + 1].split(u'x').size() == 2)
            view = QSize(args[i + 1].split(u'x')[0].toInt(), args[i + 1].split(u'x')[1].toInt());
        else if (args[i] == u"--keep")
            keep = args[i + 1];
        else if (args[i] == u"--clips")
            clips = args[i + 1].toInt();
        else if (args[i] == u"--captions")
            captions = args[i + 1].toInt();
        else if (args[i] == u"--sticker-chars")
            stickerChars = args[i + 1].toInt();
    }
    const bool stored = args.contains(QStringLiteral("--stored"));
    if (overlays + sounds + all + graphics + clips + captions + stickerChars == 0)
        overlays = 200;

    QTemporaryDir scratch;
    const QDir dir(keep.isEmpty() ? scratch.path() : keep);
    QDir().mkpath(dir.path());
    const QString clipPath = dir.filePath(QStringLiteral("crowd-clip.mp4"));
    const QString soundPath = dir.filePath(QStringLiteral("crowd-sound.m4a"));
    if (!make(clipPath, {"-f", "lavfi", "-i", "testsrc2=s=1080x1920:r=30:d=10", "-c:v", "libx264", "-preset",
                         "veryfast", "-g", "60", "-pix_fmt", "yuv420p"})
        || !make(soundPath, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-ac", "2",
                             "-c:a", "aac"}))
        return 1;

    AssetLibrary library;
    const QString clipID = library.registerAsset(QUrl::fromLocalFile(clipPath));
    const QString soundID = library.registerAsset(QUrl::fromLocalFile(soundPath));
    Project project = Project::makeNew();
    const int mainClips = clips > 0 ? clips : all > 0 ? all : 1;
    const double clipLength = clips > 0 ? 1.5 : 0.5;
    for (int i = 0; i < mainClips; ++i) {
        VideoClip clip;
        clip.assetID = clipID;
        clip.timelineRange = {i * clipLength, clipLength};
        clip.sourceStart = std::fmod(i * clipLength, 9.0 - clipLength + 0.5);
        project.videoClips.append(clip);
    }
    for (int i = 0; i < captions; ++i) {
        TextOverlay caption;
        caption.isCaption = true;
        caption.text = QStringLiteral("word%1").arg(i);
        caption.captionSource = caption.text;
        caption.timelineRange = {i * 0.375, 0.375};
        project.textOverlays.append(caption);
    }
    if (stickerChars > 0) {
        StickerOverlay sticker;
        sticker.imageName = QString(stickerChars, QLatin1Char('s'));
        sticker.timelineRange = {0, 5};
        project.stickers.append(sticker);
    }
    for (int i = 0; i < overlays + all; ++i) {
        OverlayClip overlay;
        overlay.video.assetID = clipID;
        overlay.video.timelineRange = {0, 5};
        overlay.video.sourceStart = distinct ? std::fmod(i * 0.037, 5.0) : 0;
        overlay.video.transform.scale = 0.2;
        overlay.layer = 1 + i % 5;
        project.overlays.append(overlay);
    }
    for (int i = 0; i < sounds + all; ++i) {
        AudioClip sound;
        sound.assetID = soundID;
        sound.timelineRange = {0, 5};
        sound.sourceStart = distinct ? std::fmod(i * 0.037, 5.0) : 0;
        sound.lane = i % 4;
        project.audioClips.append(sound);
    }
    static const char* const stickerNames[] = {"\u2B50\uFE0F", "\U0001F525", "\U0001F389", "\u2764\uFE0F"};
    for (int i = 0; i < all + graphics; ++i) {
        TextOverlay text;
        text.text = distinct ? QStringLiteral("Text %1").arg(i) : QStringLiteral("Text");
        text.timelineRange = {0, 5};
        text.followsClips = false;
        project.textOverlays.append(text);
        StickerOverlay sticker;
        sticker.timelineRange = {0, 5};
        if (distinct)
            sticker.imageName = QString::fromUtf8(stickerNames[i % 4]);
        project.stickers.append(sticker);
    }
    std::printf("document: %lld clips, %lld overlays, %lld sounds, %lld texts, %lld stickers (%.2f MB of JSON)\n",
                qlonglong(project.videoClips.size()), qlonglong(project.overlays.size()),
                qlonglong(project.audioClips.size()), qlonglong(project.textOverlays.size()),
                qlonglong(project.stickers.size()), double(project.encodeJSON().size()) / 1e6);
    std::fflush(stdout);

    if (stored) {
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        const MediaRegistrar registrar = [&library](const QUrl& url) { return library.registerAsset(url); };
        QElapsedTimer step;
        step.start();
        (void)ProjectStore::save(project, registrar);
        const double saved = double(step.nsecsElapsed()) / 1e9;
        const qint64 bytes =
            QFileInfo(ProjectStore::projectFolder(project.id) + QStringLiteral("/project.json")).size();
        step.restart();
        const QList<Project> listed = ProjectStore::list(registrar);
        const double listing = double(step.nsecsElapsed()) / 1e9;
        step.restart();
        project = ProjectStore::load(project.id, registrar);
        const double loading = double(step.nsecsElapsed()) / 1e9;
        const bool found = std::any_of(listed.begin(), listed.end(), [&](const Project& p) { return p.id == project.id; });
        std::printf("stored document   %8.2f MB\n", double(bytes) / (1024 * 1024));
        std::printf("save              %8.2f s\n", saved);
        std::printf("list              %8.2f s (%s)\n", listing, found ? "listed" : "NOT LISTED");
        std::printf("load              %8.2f s\n", loading);
        if (!project.stickers.isEmpty())
            std::printf("sticker as loaded %8lld characters\n", qlonglong(project.stickers[0].imageName.size()));
        std::fflush(stdout);
    }

    QElapsedTimer wall;
    wall.start();
    bench::Heartbeat heartbeat;
    PlaybackController::Options options;
    options.library = &library;
    auto controller = std::make_unique<PlaybackController>(options);
    controller->setViewSize(view);
    controller->rebuild(project, 1.0);
    MediaPlayer& player = controller->player();
    while (player.currentFrame().isNull() && wall.elapsed() < 60000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double firstFrame = double(wall.nsecsElapsed()) / 1e9;
    const bool shown = !player.currentFrame().isNull();
    // A moment of the paused preview: the player holds frames around the
    // playhead.
    QElapsedTimer still;
    still.start();
    while (still.elapsed() < 2000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);

    // Later frames: the picture shown drawn again, each timed until it is
    // shown.
    double laterFrames = 0;
    int laterShown = 0;
    for (int i = 0; shown && i < 5; ++i) {
        bool arrived = false;
        const QMetaObject::Connection connection =
            QObject::connect(&player, &MediaPlayer::frameChanged, [&] { arrived = true; });
        QElapsedTimer redraw;
        redraw.start();
        player.redrawFrame();
        while (!arrived && redraw.elapsed() < 60000)
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        QObject::disconnect(connection);
        if (arrived) {
            laterFrames += double(redraw.nsecsElapsed()) / 1e9;
            ++laterShown;
        }
    }

    const qint64 longestBlock = heartbeat.longestBlockMs();
    QElapsedTimer teardown;
    teardown.start();
    controller.reset();
    const double gone = double(teardown.nsecsElapsed()) / 1e9;
    if (shown)
        std::printf("first frame       %8.2f s\n", firstFrame);
    else
        std::printf("first frame       none within 60 s\n");
    if (laterShown > 0)
        std::printf("later frame       %8.3f s (mean of %d redraws)\n", laterFrames / laterShown, laterShown);
    std::printf("longest GUI block %8lld ms\n", static_cast<long long>(longestBlock));
    std::printf("peak memory       %8.0f MB\n", bench::peakResidentMegabytes());
    std::printf("preview gone in   %8.2f s\n", gone);
    return shown ? 0 : 1;
}
