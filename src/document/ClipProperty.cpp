/*
 * Maps a property name to the animated number behind it, so that one switch serves both reading
 * and writing. The lookup returns a pointer into the clip, or null for the filter's intensity,
 * which both callers then reach through the clip's own methods.
 */
#include "document/ClipProperty.h"

namespace olvo {

namespace {

// The stored number behind every property but the filter's intensity.
template <typename Clip>
auto* storedNumber(Clip& clip, ClipProperty property)
{
    // Being a template, this gives a const pointer for a const clip and a writable one otherwise.
    // A new enumerator without a case here would fall through to null and be treated as the
    // filter's intensity.
    switch (property) {
    case ClipProperty::scale:
        return &clip.transform.scale;
    case ClipProperty::rotation:
        return &clip.transform.rotation;
    case ClipProperty::opacity:
        return &clip.transform.opacity;
    case ClipProperty::brightness:
        return &clip.color.brightness;
    case ClipProperty::contrast:
        return &clip.color.contrast;
    case ClipProperty::saturation:
        return &clip.color.saturation;
    case ClipProperty::temperature:
        return &clip.color.temperature;
    case ClipProperty::vignette:
        return &clip.color.vignette;
    case ClipProperty::fade:
        return &clip.color.fade;
    case ClipProperty::sharpness:
        return &clip.color.sharpness;
    case ClipProperty::maskFeather:
        return &clip.mask.feather;
    case ClipProperty::maskRotation:
        return &clip.mask.rotation;
    case ClipProperty::volume:
        return &clip.volume;
    case ClipProperty::filterIntensity:
        break;
    }
    return decltype(&clip.volume){nullptr};
}

} // namespace

AnimatedNumber readClipProperty(const VideoClip& clip, ClipProperty property)
{
    if (const AnimatedNumber* number = storedNumber(clip, property))
        return *number;
    return clip.filterIntensity();
}

void writeClipProperty(VideoClip& clip, ClipProperty property, const AnimatedNumber& value)
{
    // The pointer refers into `clip` itself, so the assignment replaces base value and keyframes
    // together.
    if (AnimatedNumber* number = storedNumber(clip, property))
        *number = value;
    else
        clip.setFilterIntensity(value);
}

} // namespace olvo
