/*
 * Generates synthetic media with ffmpeg and lays a 60 s timeline over it. makeSources fills
 * Sources with six paths and makes the files that are missing; referenceProject then registers
 * those paths and puts the asset ids on the clips. The source lengths in the ffmpeg arguments and
 * the ranges on the timeline have to change together, as nothing here checks one against the
 * other.
 */
#include "ReferenceProject.h"

#include "support/BenchTiming.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

namespace olvo::bench {

namespace {

// Makes a source with ffmpeg unless a kept folder has it already.
bool make(const QString& path, const QStringList& arguments)
{
    // The name alone decides, and clean and camera sources share their names, so each kind needs a
    // folder of its own.
    if (QFileInfo::exists(path))
        return true;
    std::printf("making %s ...\n", qPrintable(path));
    std::fflush(stdout);
    // The rename comes only after ffmpeg succeeds, so a run broken off leaves nothing that the
    // check above would accept. The suffix is repeated because ffmpeg picks the container by it:
    // clip0.mp4 is first written as clip0.mp4.partial.mp4.
    const QString partial = path + QStringLiteral(".partial.") + QFileInfo(path).suffix();
    return runFfmpeg(arguments + QStringList{partial}) && QFile::rename(partial, path);
}

// The encoding of a video source: clean patterns at the encoder's own
// quality, or camera-like grain at a camera's bit rate (`megabits` for a
// 1080 × 1920 picture, less for a smaller one).
QStringList videoEncoding(bool camera, const QString& megabits)
{
    QStringList arguments{"-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p"};
    // With the maximum equal to the average and a buffer of one second, the stream stays near the
    // rate asked for: "12" gives 12M three times.
    if (camera)
        arguments << "-b:v" << megabits + "M" << "-maxrate" << megabits + "M" << "-bufsize" << megabits + "M";
    return arguments;
}

} // namespace

bool makeSources(const QDir& dir, bool camera, Sources& sources)
{
    // 25 s each, for clips that play 20 s. Colour bars are a still picture, so their hue turns
    // with time.
    const char* patterns[3] = {"testsrc2=s=1080x1920:r=30:d=25", "smptehdbars=s=1080x1920:r=30:d=25,hue=H=t",
        "gradients=s=1080x1920:r=30:d=25:speed=0.05"};
    // Grain that changes every frame, as a camera's sensor gives it.
    const QString grain = camera ? QStringLiteral(",noise=alls=14:allf=t") : QString();
    for (int i = 0; i < 3; ++i) {
        sources.clips[i] = dir.filePath(QStringLiteral("clip%1.mp4").arg(i));
        if (!make(sources.clips[i],
                QStringList{"-f", "lavfi", "-i", QString::fromLatin1(patterns[i]) + grain} + videoEncoding(camera, "12")))
            return false;
    }
    sources.overlay = dir.filePath(QStringLiteral("overlay.mp4"));
    sources.music = dir.filePath(QStringLiteral("music.m4a"));
    sources.sound = dir.filePath(QStringLiteral("sound.m4a"));
    return make(sources.overlay,
               QStringList{"-f", "lavfi", "-i", "testsrc=s=720x720:r=30:d=20" + grain} + videoEncoding(camera, "4"))
        && make(sources.music, {"-f", "lavfi", "-i",
               "aevalsrc='0.3*sin(2*PI*220*t)*(1+0.5*sin(2*PI*0.5*t))|0.3*sin(2*PI*330*t)':s=44100:d=60", "-c:a", "aac",
               "-b:a", "192k"})
        && make(sources.sound, {"-f", "lavfi", "-i", "sine=frequency=880:sample_rate=48000:duration=30", "-ac", "2",
               "-c:a", "aac", "-b:a", "192k"});
}

Project referenceProject(AssetLibrary& library, const Sources& sources)
{
    Project project;
    project.renderSize = {1080, 1920};
    project.frameRate = 30;
    for (int i = 0; i < 3; ++i) {
        VideoClip clip;
        clip.assetID = library.registerAsset(QUrl::fromLocalFile(sources.clips[i]));
        clip.timelineRange = {20.0 * i, 20};
        // The second clip skips one second of its source, as much as its dissolve lasts, and ends
        // at 21 s of the 25.
        clip.sourceStart = i == 1 ? 1 : 0;
        if (i == 1)
            clip.transitionIn = {TransitionKind::dissolve, 1.0};
        project.videoClips.append(clip);
    }
    OverlayClip overlay;
    overlay.video.assetID = library.registerAsset(QUrl::fromLocalFile(sources.overlay));
    overlay.video.timelineRange = {5, 20};
    overlay.video.transform.scale = 540.0 / 1920; // the square covers the frame's height at scale 1
    // 390 pixels as a share of the frame's height, about 0.203.
    overlay.video.transform.position = Point{0, (960.0 - 570) / 1920};
    overlay.layer = 1;
    project.overlays.append(overlay);

    TextOverlay title;
    title.text = QStringLiteral("Olvo Studio");
    title.timelineRange = {0, 10};
    title.transform.position = Point{0, 0.3};
    title.followsClips = false;
    TextOverlay subtitle = title;
    // The copy took the title's id along with its look, and the two texts must stay distinct.
    subtitle.id = QUuid::createUuid();
    subtitle.text = QStringLiteral("Export benchmark");
    subtitle.timelineRange = {30, 15};
    subtitle.transform.position = Point{0, -0.3};
    project.textOverlays = {title, subtitle};

    StickerOverlay sticker;
    sticker.timelineRange = {45, 15};
    project.stickers.append(sticker);

    AudioClip music;
    music.assetID = library.registerAsset(QUrl::fromLocalFile(sources.music));
    music.kind = AudioKind::music;
    music.timelineRange = {0, 60};
    AudioClip sound;
    sound.assetID = library.registerAsset(QUrl::fromLocalFile(sources.sound));
    sound.kind = AudioKind::soundEffect;
    sound.timelineRange = {10, 30};
    sound.lane = 1;
    project.audioClips = {music, sound};
    return project;
}

} // namespace olvo::bench
