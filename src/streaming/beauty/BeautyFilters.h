#pragma once

#include "streaming/beauty/BeautyFace.h"
#include "streaming/control/BeautySettings.h"

#include <QImage>
#include <QSize>

#include <vector>

// The beauty effect's picture work, on the CPU: the masks the faces give and
// the filter chain that smooths the skin and whitens the teeth inside them.
namespace olvo::beauty {

// The skin mask's value at the middle of a face for a smoothing strength.
double skinMaskLevel(double smoothing);
// The Gaussian blur of the smoothing, which grows with the frame's height
// (1080 lines as the reference).
double smoothingSigma(double smoothing, int frameHeight);

// The masks as 8-bit grey pictures of the frame's size, 255 standing for 1;
// a null picture when no face gives a mask. Where faces overlap, the larger
// value wins.
//
// Skin: a face with a mesh gives its oval at `level`, the eyes and eyebrows
// cut out, the edges feathered; a face without one gives an ellipse filling
// its box inset by 8 % on every side, `level` out to 70 % of its radius and
// fading to 0 at its edge (a face whose inset box is 2 pixels or less across
// gives nothing).
QImage skinMask(const std::vector<BeautyFace>& faces, QSize frame, double level);
// Mouth: the inside of the inner lips of each face with a mesh at 1; a face
// with only a mouth box gives the same ellipse as above over that box grown
// by a tenth on every side. Faces without a mouth give nothing.
QImage mouthMask(const std::vector<BeautyFace>& faces, QSize frame);

// The filter chain on one frame: when smoothing is on, a denoised picture
// (noise level 0.08·s + 0.02, sharpness 0.4) mixed with a Gaussian blur of
// sigma (6·s + 2)·height/1080 (35 %·s of the blur), inside the skin mask at
// level min(1, 0.65·s + 0.35); then, when whitening is on, the picture with
// its saturation lowered to 1 − 0.7·t, brightness raised by 0.06·t and blue
// by 12 %·t, inside the bright parts of the mouth mask (luma 0.45 and below
// untouched, about 0.617 and above fully). Pixels outside both masks keep
// their bytes. The result has the frame's size; ARGB32 or RGB32 frames keep
// their format, others come back as ARGB32.
QImage applyBeautyFilters(const QImage& frame, const std::vector<BeautyFace>& faces, const BeautySettings& settings);

} // namespace olvo::beauty
