#pragma once

#include <compare>
#include <string>

namespace olvo {

struct ClipUniforms;

// Which optional steps a clip program carries (the OLVO_ switches of
// resources/shaders/clipShading.glsl). A step left out costs nothing per
// pixel; one left in costs its time at every pixel even where the draw's
// uniforms make it do nothing, at least on a software renderer. The full
// variant carries every step and serves every draw.
struct ClipVariant {
    bool orient = true;     // turn and mirror the source
    bool sharpen = true;
    bool colour = true;     // brightness, contrast, saturation, temperature
    bool vignette = true;
    bool fade = true;
    bool chroma = true;
    bool personMask = true; // sample the mask texture
    int maskShape = -1;     // −1 any shape (chosen by the uniform), else the one shape (0 none)
    int blendMode = -1;     // −1 any mode (chosen by the uniform), else the one mode

    // The narrowest variant that draws these uniforms exactly as the full one.
    static ClipVariant of(const ClipUniforms& uniforms);

    // The preprocessor lines that select this variant in the shader sources.
    std::string defines() const;

    friend auto operator<=>(const ClipVariant&, const ClipVariant&) = default;
};

} // namespace olvo
