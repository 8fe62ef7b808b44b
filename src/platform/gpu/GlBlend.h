#pragma once

namespace olvo {

// How the following draws combine with what the target holds.
enum class GlBlend {
    replace,           // blending off: the draw's colour and alpha are written as they are
    premultipliedOver, // source over for premultiplied colour: for colour and alpha alike,
                       // result = source + destination × (1 − source alpha)
};

// Sets the blend state of the current context. Colour and alpha are given
// their factors separately (blending writes the destination's alpha too), so
// the target's alpha stays the coverage of everything drawn into it.
void applyBlend(GlBlend blend);

} // namespace olvo
