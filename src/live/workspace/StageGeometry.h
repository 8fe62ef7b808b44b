#pragma once

#include "streaming/control/LiveFormat.h"

#include <QSizeF>

namespace olvo {

// The arithmetic of the live stage: how large the previews are in a preview
// area of W × H points.
namespace stage {

// Width over height of a format's picture.
double aspect(LiveFormat format);

// One format: the largest box of the format's aspect inside
// (W − 28) × (H − 20), each side taken as at least 1 first.
QSizeF singlePreviewSize(double width, double height, LiveFormat format);

// Both formats side by side, 22 apart, under a label row of 16 and a gap of
// 6: the one height both previews share (each term at least 1).
double dualPreviewHeight(double width, double height);

constexpr double dualSpacing = 22;
constexpr double labelHeight = 16;
constexpr double labelSpacing = 6;

} // namespace stage
} // namespace olvo
