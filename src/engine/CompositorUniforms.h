#pragma once

// How the compositor turns a segment's records into the parameters of its
// draws. Pure functions; safe on any thread.

#include "document/Geometry.h"
#include "engine/ClipUniforms.h"
#include "engine/SourceOrientation.h"

#include <QSize>
#include <QString>

#include <array>

namespace olvo {

class LiveTransformOverrides;
struct Transform;
struct TransitionDescriptor;
struct VideoClip;

// How much larger than the frame a layer's quad is at scale 1.
struct FillFactors {
    double x = 1;
    double y = 1;
    friend bool operator==(const FillFactors&, const FillFactors&) = default;
};

// The fill factors of a source of `storedSize` (as decoded; turned by the
// orientation first) in a frame of `renderSize`: the layer covers the whole
// frame at scale 1, cropped on the sides that overflow.
FillFactors fillFactors(QSize storedSize, SourceOrientation orientation, QSize renderSize);

// The frame's width ÷ height, or its width when the height is 1 or less.
double frameAspect(QSize renderSize);

// The quad transform of a draw: the unit quad scaled by the factors and by
// `scale`, turned counter-clockwise by `rotation` as seen on a frame of
// aspect `aspect`, and moved to `position` (the frame's centre is (0, 0),
// its right edge x = 0.5, y up).
std::array<float, 16> quadTransform(FillFactors factors, double scale, double rotation, Point position, double aspect);

// The clip uniforms of a clip layer at composition time `time` (seconds).
// With `overrides`, a position, scale or rotation set there for the clip's id
// replaces its keyframed value (the preview); without, none does (exports).
ClipUniforms layerUniforms(const VideoClip& clip, SourceOrientation orientation, QSize storedSize, QSize renderSize,
                           double time, const LiveTransformOverrides* overrides);

// The clip uniforms of a text or sticker texture of `textureSize` with the
// item's transform at `itemTime` (seconds from the item's start): one texture
// pixel on one output pixel at scale 1; never overridden.
ClipUniforms overlayUniforms(QSize textureSize, const Transform& transform, double itemTime, QSize renderSize);

// The chroma key colour of "#RRGGBB" text (white space around it and one "#"
// allowed): exactly six hexadecimal digits, else pure green.
std::array<float, 4> keyColor(const QString& hex);

// A transition's progress at `time` in a segment starting at `start` that
// lasts `duration` seconds: 0…1, and 1 for a segment without length.
double transitionProgress(double time, double start, double duration);

// The transition draw's fragment parameters at `progress`.
TransitionParameters transitionParameters(const TransitionDescriptor& transition, double progress);

} // namespace olvo
