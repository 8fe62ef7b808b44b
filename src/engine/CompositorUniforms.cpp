/*
 * Turns keyframed records into the plain numbers the draws read, keeping no state. A clip's values
 * are sampled at the time since its start; its transform becomes one matrix, built on fill factors
 * that make the picture cover the frame, while colour, mask, blend and key values go into the same
 * block beside it. Texts and stickers use the same matrix but size their quad by texture pixels.
 * Transitions need only a clamped progress and the two orientations.
 */
#include "engine/CompositorUniforms.h"

#include "document/FilterPreset.h"
#include "document/VideoClip.h"
#include "engine/LiveTransformOverrides.h"
#include "engine/OlvoInstruction.h"
#include "engine/Theme.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

double aspectOf(double width, double height)
{
    return height <= 1 ? width : width / height;
}

} // namespace

double frameAspect(QSize renderSize)
{
    return aspectOf(renderSize.width(), renderSize.height());
}

FillFactors fillFactors(QSize storedSize, SourceOrientation orientation, QSize renderSize)
{
    double width = storedSize.width();
    double height = storedSize.height();
    // An odd number of quarter turns swaps the sides as seen. A 1920×1080 source in a 1080×1920
    // frame has aspect 1.78 against 0.56 and gets x = 3.16, y = 1; turned once it fits exactly and
    // gets 1 and 1.
    if (orientation.quarterTurns % 2 != 0)
        std::swap(width, height);
    const double source = aspectOf(width, height);
    const double frame = frameAspect(renderSize);
    if (source > frame)
        return {source / frame, 1};
    return {1, frame / source};
}

std::array<float, 16> quadTransform(FillFactors factors, double scale, double rotation, Point position, double aspect)
{
    const float c = float(std::cos(rotation));
    const float s = float(std::sin(rotation));
    const float k = float(scale);
    const float fx = float(factors.x);
    const float fy = float(factors.y);
    const float a = float(aspect);
    // Laid out column by column, the translation last. The aspect factors make the turn happen in
    // square units: at aspect 2 and a quarter turn, the point (1, 0) lands on (0, 2), since half
    // the frame's width is twice half its height. Without them a turned picture would be skewed.
    // The position is doubled because the frame is 1 wide in positions but 2 wide in clip space.
    return {fx * k * c,       fx * k * s * a, 0, 0, //
            -fy * k * s / a,  fy * k * c,     0, 0, //
            0,                0,              1, 0, //
            float(2 * position.x), float(2 * position.y), 0, 1};
}

ClipUniforms layerUniforms(const VideoClip& clip, SourceOrientation orientation, QSize storedSize, QSize renderSize,
                           double time, const LiveTransformOverrides* overrides)
{
    const double u = time - clip.timelineRange.start;
    ClipUniforms uniforms;

    Point position = clip.transform.position.value(u);
    double scale = clip.transform.scale.value(u);
    double rotation = clip.transform.rotation.value(u);
    if (overrides) {
        // The keyframed value goes in as the fallback. Opacity has no override and is read from
        // its keyframes below.
        position = overrides->position(clip.id, position);
        scale = overrides->scale(clip.id, scale);
        rotation = overrides->rotation(clip.id, rotation);
    }
    uniforms.quadTransform = quadTransform(fillFactors(storedSize, orientation, renderSize), scale, rotation,
                                           position, frameAspect(renderSize));
    uniforms.opacity = float(clip.transform.opacity.value(u));

    // Without a filter the intensity is 0, which cancels the preset's share in every sum below.
    const double intensity = clip.filter ? clip.filter->intensity.value(u) : 0.0;
    const FilterPreset& preset =
        FilterPreset::preset(clip.filter ? std::optional<QString>(clip.filter->presetID) : std::nullopt);
    const ColorAdjustments& color = clip.color;
    // The preset is added on top of the clip's own value, in proportion to the intensity. Limits
    // apply to the sum: saturation -0.8 with a preset of -0.5 at full intensity stops at -1
    // instead of -1.3.
    uniforms.colorAdjust = {
        float(color.brightness.value(u) + intensity * preset.brightness),
        float(color.contrast.value(u) + intensity * preset.contrast),
        float(std::max(-1.0, color.saturation.value(u) + intensity * preset.saturation)),
        float(color.temperature.value(u) + intensity * preset.temperature),
    };
    uniforms.vignette = float(color.vignette.value(u) + intensity * preset.vignette);
    uniforms.fade = float(std::min(1.0, color.fade.value(u) + intensity * preset.lift));
    uniforms.sharpness = float(std::max(0.0, color.sharpness.value(u)));

    const Mask& mask = clip.mask;
    uniforms.maskShape = caseIndex(mask.shape);
    const Point center = mask.center.value(u);
    const Size size = mask.size.value(u);
    uniforms.maskCenter = {float(center.x), float(center.y)};
    uniforms.maskSize = {float(size.width), float(size.height)};
    uniforms.maskRotation = float(mask.rotation.value(u));
    uniforms.maskFeather = float(mask.feather.value(u));
    uniforms.maskInverted = mask.inverted ? 1 : 0;

    uniforms.blendMode = caseIndex(clip.blendMode);

    if (clip.chromaKey.isEnabled) {
        uniforms.chromaEnabled = 1;
        uniforms.chromaColor = keyColor(clip.chromaKey.colorHex);
        uniforms.chromaTolerance = float(clip.chromaKey.tolerance);
        uniforms.chromaSoftness = float(clip.chromaKey.softness);
        uniforms.chromaSpill = float(clip.chromaKey.spill);
    }

    // The matrix knows of the turn only through the fill factors, so the turn and the mirroring
    // themselves must travel with the draw.
    uniforms.quarterTurns = orientation.quarterTurns;
    uniforms.mirrored = orientation.mirrored ? 1 : 0;
    return uniforms;
}

ClipUniforms overlayUniforms(QSize textureSize, const Transform& transform, double itemTime, QSize renderSize)
{
    ClipUniforms uniforms;
    const double width = renderSize.width();
    const double height = renderSize.height();
    // A texture 540 wide in a frame 1080 wide gets factor 0.5 and so covers 540 pixels. The
    // texture must therefore be rasterised for the same size that is passed as renderSize. The
    // floor of 1 avoids dividing by zero.
    const FillFactors quad{textureSize.width() / std::max(1.0, width), textureSize.height() / std::max(1.0, height)};
    uniforms.quadTransform = quadTransform(quad, transform.scale.value(itemTime), transform.rotation.value(itemTime),
                                           transform.position.value(itemTime), width / std::max(1.0, height));
    uniforms.opacity = float(transform.opacity.value(itemTime));
    return uniforms;
}

std::array<float, 4> keyColor(const QString& hex)
{
    constexpr std::array<float, 4> green{0, 1, 0, 1};
    const std::optional<std::uint32_t> rgb = rgbFromHex(hex);
    if (!rgb)
        return green;
    const std::uint32_t value = *rgb;
    return {float(((value >> 16) & 0xFF) / 255.0), float(((value >> 8) & 0xFF) / 255.0), float((value & 0xFF) / 255.0),
            1};
}

double transitionProgress(double time, double start, double duration)
{
    // Written as a negation so that a NaN duration also ends here; the same form below turns a NaN
    // progress into 0. A start of 2 and a duration of 0.5 give 0.5 at time 2.25.
    if (!(duration > 0))
        return 1;
    const double progress = (time - start) / duration;
    if (!(progress > 0))
        return 0;
    return std::min(1.0, progress);
}

TransitionParameters transitionParameters(const TransitionDescriptor& transition, double progress)
{
    TransitionParameters parameters;
    parameters.progress = float(progress);
    parameters.kind = caseIndex(transition.kind);
    // The order matters to whoever reads the four numbers: turns then mirroring, outgoing side
    // first.
    parameters.orientations = {transition.fromOrientation.quarterTurns, transition.fromOrientation.mirrored ? 1 : 0,
                               transition.toOrientation.quarterTurns, transition.toOrientation.mirrored ? 1 : 0};
    return parameters;
}

} // namespace olvo
