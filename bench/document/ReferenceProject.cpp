/*
 * Fills a new project with generated items for the benchmarks. The loop index alone picks each
 * item's kind, start, lane and numbered names, so equal counts give the same layout. The five
 * kinds take turns at 0.5 s steps, and the main track is rippled once, after the last item.
 */
#include "ReferenceProject.h"

namespace olvo::bench {

Project makeReferenceProject(int items)
{
    Project project = Project::makeNew();
    project.name = QStringLiteral("Reference");
    for (int i = 0; i < items; ++i) {
        const double start = i * 0.5;
        // Each kind comes back every fifth index, so its items start 2.5 s apart: clips at 0, 2.5
        // and 5 s.
        switch (i % 5) {
        case 0: {
            VideoClip clip;
            clip.assetID = QStringLiteral("file:///media/clip-%1.mp4").arg(i);
            clip.timelineRange = {start, 2.0};
            clip.sourceStart = 0.25;
            clip.transform.scale.setKeyframe(1.0, 0);
            clip.transform.scale.setKeyframe(1.4, 1.5);
            clip.transform.position.setKeyframe(Point{0.1, -0.1}, 0.5);
            clip.color.brightness.setKeyframe(0.2, 1);
            clip.volume.setKeyframe(0.5, 0.25);
            // Case 0 sees multiples of 5 only, so the filter lands on indices 0, 15, 30: one clip
            // in three.
            if (i % 3 == 0)
                clip.filter = Filter{QStringLiteral("vivid"), AnimatedNumber{0.8}};
            project.videoClips.append(clip);
            break;
        }
        case 1: {
            OverlayClip overlay;
            overlay.video.assetID = QStringLiteral("file:///media/overlay-%1.mov").arg(i);
            overlay.video.timelineRange = {start, 3.0};
            overlay.video.transform.position = AnimatedPoint{Point{0.25, 0.3}};
            overlay.video.transform.opacity.setKeyframe(0, 0);
            overlay.video.transform.opacity.setKeyframe(1, 0.5);
            // Indices 1, 6 and 11 give layers 2, 1 and 3, so overlays that overlap by 0.5 s differ
            // in layer.
            overlay.layer = 1 + i % 3;
            project.overlays.append(overlay);
            break;
        }
        case 2: {
            TextOverlay text;
            text.text = QStringLiteral("Title number %1").arg(i);
            text.timelineRange = {start, 3.0};
            text.transform.scale.setKeyframe(0.5, 0);
            text.transform.scale.setKeyframe(1.0, 0.4);
            text.animationIn = QStringLiteral("pop");
            text.lane = i % 4;
            project.textOverlays.append(text);
            break;
        }
        case 3: {
            StickerOverlay sticker;
            sticker.timelineRange = {start, 1.5};
            sticker.transform.rotation.setKeyframe(0, 0);
            sticker.transform.rotation.setKeyframe(3.14, 1.5);
            project.stickers.append(sticker);
            break;
        }
        default: {
            AudioClip audio;
            audio.assetID = QStringLiteral("file:///media/audio-%1.m4a").arg(i);
            audio.title = QStringLiteral("Track %1").arg(i);
            audio.timelineRange = {start, 4.0};
            audio.volume.setKeyframe(1, 0);
            audio.volume.setKeyframe(0, 4);
            // Sounds last 4 s but start 2.5 s apart; alternating lanes (index 4 on 0, 9 on 1) keep
            // neighbours apart.
            audio.lane = i % 2;
            project.audioClips.append(audio);
            break;
        }
        }
    }
    // Until here the 2 s clips leave gaps of 0.5 s between them.
    project.rippleMainTrack();
    return project;
}

} // namespace olvo::bench
