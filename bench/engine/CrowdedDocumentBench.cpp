// Opening a crowded document in the editor's preview: how long the first
// frame takes, how much memory the process reaches, and how long the preview
// takes to go away after it (what quitting waits for), and the longest the
// GUI thread went without its events meanwhile (the gap between the ticks of
// a 10 ms timer on it).
//
//   olvo-bench-crowded-document [--overlays N] [--audio N] [--all N] [--graphics N] [--distinct] [--view WxH] [--keep DIR]
//
// --overlays N: N overlay clips of one source, all over the same 5 s.
// --audio N: N sounds of one source, all over the same 5 s.
// --all N: N items in each of the five lists (the main track's clips back
// to back, the rest over the same 5 s).
// --graphics N: N texts and N stickers, all over the same 5 s, over one clip.
// --distinct: each overlay and sound starts its source at another time (no
// two show the same frames), and each text says something else.
// --view WxH: the preview's size (540x960 unless given; 1080x1920 draws
// texts and stickers at the size an export does).
// The sources are test patterns made with ffmpeg (kept in DIR).

#include "engine/PlaybackController.h"
#include "support/AttackFigures.h"
#include "support/BenchTiming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUrl>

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
    int overlays = 0, sounds = 0, all = 0, graphics = 0;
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
    }
    if (overlays + sounds + all + graphics == 0)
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
    Project project;
    const int mainClips = all > 0 ? all : 1;
    for (int i = 0; i < mainClips; ++i) {
        VideoClip clip;
        clip.assetID = clipID;
        clip.timelineRange = {i * 0.5, 0.5};
        clip.sourceStart = std::fmod(i * 0.5, 9.0);
        project.videoClips.append(clip);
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
