/*
 * Works out which shading steps a draw's uniforms need and writes that choice as preprocessor
 * lines, so a clip program can be built without the steps that would do nothing.
 */
#include "engine/ClipVariant.h"

#include "engine/ClipUniforms.h"

namespace olvo {

ClipVariant ClipVariant::of(const ClipUniforms& u)
{
    ClipVariant variant;
    variant.orient = u.quarterTurns != 0 || u.mirrored != 0;
    variant.sharpen = u.sharpness > 0;
    variant.colour = u.colorAdjust != std::array<float, 4>{0, 0, 0, 0};
    variant.vignette = u.vignette > 0;
    variant.fade = u.fade > 0;
    variant.chroma = u.chromaEnabled != 0;
    variant.personMask = u.usesPersonMask != 0;
    // A value outside the listed range falls back to −1, which leaves the choice to the uniform:
    // shape 3 gives a program for shape 3 alone, shape 7 gives −1.
    variant.maskShape = u.maskShape >= 0 && u.maskShape <= 6 ? u.maskShape : -1;
    variant.blendMode = u.blendMode >= 0 && u.blendMode <= 5 ? u.blendMode : -1;
    return variant;
}

std::string ClipVariant::defines() const
{
    const auto line = [](const char* name, int value) {
        return "#define " + std::string(name) + " " + std::to_string(value) + "\n";
    };
    return line("OLVO_ORIENT", orient) + line("OLVO_SHARPEN", sharpen) + line("OLVO_COLOUR", colour)
        + line("OLVO_VIGNETTE", vignette) + line("OLVO_FADE", fade) + line("OLVO_CHROMA", chroma)
        + line("OLVO_PERSON_MASK", personMask) + line("OLVO_MASK_SHAPE", maskShape)
        + line("OLVO_BLEND_MODE", blendMode);
}

} // namespace olvo
