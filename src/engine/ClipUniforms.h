#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace olvo {

// The per-draw parameter block of clip, text and sticker draws, read by the
// vertex and the fragment stage as the uniform block "ClipUniforms"
// (resources/shaders/clipUniforms.glsl). The fields, their order and their
// std140 offsets match the block byte for byte. Defaults leave the sampled
// picture unchanged and draw it over what lies below.
struct ClipUniforms {
    std::array<float, 16> quadTransform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // column-major
    std::array<float, 2> maskCenter{0.5F, 0.5F};
    std::array<float, 2> maskSize{0.5F, 0.5F};
    float maskRotation = 0;
    float maskFeather = 0.05F;
    std::int32_t maskShape = 0;
    std::int32_t maskInverted = 0;
    std::array<float, 4> colorAdjust{0, 0, 0, 0}; // brightness, contrast, saturation, temperature
    float vignette = 0;
    float opacity = 1;
    std::int32_t blendMode = 0;
    float fade = 0;
    std::int32_t usesPersonMask = 0;
    std::int32_t chromaEnabled = 0;
    float chromaTolerance = 0;
    float chromaSoftness = 0;
    std::array<float, 4> chromaColor{0, 1, 0, 1};
    float chromaSpill = 0;
    std::int32_t quarterTurns = 0;
    std::int32_t mirrored = 0;
    float sharpness = 0;

    friend bool operator==(const ClipUniforms&, const ClipUniforms&) = default;
};

static_assert(offsetof(ClipUniforms, maskCenter) == 64);
static_assert(offsetof(ClipUniforms, maskShape) == 88);
static_assert(offsetof(ClipUniforms, colorAdjust) == 96);
static_assert(offsetof(ClipUniforms, fade) == 124);
static_assert(offsetof(ClipUniforms, chromaColor) == 144);
static_assert(offsetof(ClipUniforms, sharpness) == 172);
static_assert(sizeof(ClipUniforms) == 176);

// The parameters of a transition draw's fragment stage.
struct TransitionParameters {
    float progress = 0;                         // 0 only the outgoing picture … 1 only the incoming one
    std::int32_t kind = 0;                      // position in TransitionKind
    std::array<std::int32_t, 4> orientations{}; // outgoing turns, mirrored, incoming turns, mirrored

    friend bool operator==(const TransitionParameters&, const TransitionParameters&) = default;
};

} // namespace olvo
