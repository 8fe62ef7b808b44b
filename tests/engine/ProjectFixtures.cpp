/*
 * Builds clips, overlays and sounds for test projects from a few values, leaving every field not
 * set here at its type's default.
 */
#include "ProjectFixtures.h"

namespace olvo::test {

VideoClip videoClip(const ClipSpec& spec)
{
    VideoClip clip;
    clip.assetID = spec.assetID;
    // The second value is a duration, not an end: start 1 and duration 2 cover 1 to 3.
    clip.timelineRange = {spec.start, spec.duration};
    clip.sourceStart = spec.sourceStart;
    clip.speed = spec.speed;
    clip.isReversed = spec.reversed;
    clip.transitionIn = {spec.transition, spec.transitionDuration};
    return clip;
}

OverlayClip overlayClip(const ClipSpec& spec, qint64 layer)
{
    OverlayClip overlay;
    // Shares videoClip(), so an overlay takes speed, reversal and transition from the spec too.
    overlay.video = videoClip(spec);
    overlay.layer = layer;
    return overlay;
}

TextOverlay text(double start, double duration, qint64 lane, const QString& content)
{
    TextOverlay t;
    t.text = content;
    t.timelineRange = {start, duration};
    t.lane = lane;
    return t;
}

StickerOverlay sticker(double start, double duration)
{
    StickerOverlay s;
    s.timelineRange = {start, duration};
    return s;
}

AudioClip audioClip(const QString& assetID, double start, double duration, double sourceStart)
{
    AudioClip clip;
    clip.assetID = assetID;
    clip.timelineRange = {start, duration};
    clip.sourceStart = sourceStart;
    return clip;
}

} // namespace olvo::test
