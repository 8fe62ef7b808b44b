#pragma once

#include "document/VideoClip.h"

namespace olvo {

// Names one animated number of a video clip, for the operations that read,
// write and key a single property of the selected clip. `filterIntensity`
// reads as base 1 without keyframes when the clip has no filter, and writing
// it then does nothing (no filter is made).
enum class ClipProperty {
    scale,
    rotation,
    opacity,
    brightness,
    contrast,
    saturation,
    temperature,
    vignette,
    fade,
    sharpness,
    filterIntensity,
    maskFeather,
    maskRotation,
    volume,
};

AnimatedNumber readClipProperty(const VideoClip& clip, ClipProperty property);
void writeClipProperty(VideoClip& clip, ClipProperty property, const AnimatedNumber& value);

} // namespace olvo
