#pragma once

// Builders for the items of the timeline editing tests, beside the shared
// ones of DocumentBuilders.h.

#include "DocumentBuilders.h"

#include "document/Project.h"

#include <initializer_list>

namespace olvo::test {

// A main track of clips with these durations, laid back to back from 0, each
// showing its own asset from media time 0.
inline Project mainTrack(std::initializer_list<double> durations)
{
    Project project;
    int n = 0;
    for (double d : durations)
        project.videoClips.append(makeClip(QStringLiteral("clip-%1").arg(n++), 0, d));
    project.rippleMainTrack();
    return project;
}

inline OverlayClip makeOverlay(double start, double duration, qint64 layer = 1)
{
    OverlayClip overlay;
    overlay.video = makeClip(QStringLiteral("overlay"), start, duration);
    overlay.layer = layer;
    return overlay;
}

inline AudioClip makeAudio(double start, double duration, qint64 lane = 0, AudioKind kind = AudioKind::music)
{
    AudioClip clip;
    clip.assetID = QStringLiteral("sound");
    clip.kind = kind;
    clip.timelineRange = {start, duration};
    clip.lane = lane;
    return clip;
}

inline StickerOverlay makeSticker(double start, double duration)
{
    StickerOverlay sticker;
    sticker.timelineRange = {start, duration};
    return sticker;
}

inline TextOverlay makeTextOnLane(double start, double duration, qint64 lane)
{
    TextOverlay text = makeText(start, duration);
    text.lane = lane;
    return text;
}

} // namespace olvo::test
