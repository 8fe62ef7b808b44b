#pragma once

#include "platform/gpu/BgraImage.h"

namespace olvo {

// Copies a BGRA picture into RGBA rows in GL's order, the bottom row first,
// with every pixel's alpha made 255: what a render target takes to start
// from a picture as it stands. `rgbaBottomUp` must be the picture's size.
// Vectorised where the processor allows: this runs over every pixel of a
// frame.
void copyBgraToOpaqueRgbaBottomUp(ConstImageView bgra, ImageView rgbaBottomUp);

// The way back: RGBA rows in GL's order (as glReadPixels gives them) into a
// BGRA picture, top row first, alpha as it is. `bgra` must be the rows' size.
void copyRgbaBottomUpToBgra(ConstImageView rgbaBottomUp, ImageView bgra);

} // namespace olvo
