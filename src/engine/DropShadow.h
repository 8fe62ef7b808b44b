#pragma once

#include <QImage>

namespace olvo {

// A soft drop shadow under a picture, as a text's shadow is drawn.
struct DropShadow {
    double blur = 0;    // blur radius in pixels: a Gaussian of standard deviation blur ÷ 2
    double drop = 0;    // downward offset in pixels
    double opacity = 1; // of the black shadow where the picture is opaque
};

// Returns `picture` (premultiplied ARGB32) drawn over its own shadow: the
// picture's coverage, blurred, moved down by `drop`, painted black at the
// shadow's opacity, within the picture's own size (what falls outside is cut).
QImage withDropShadow(const QImage& picture, const DropShadow& shadow);

} // namespace olvo
