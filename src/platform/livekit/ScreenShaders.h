#pragma once

#include "platform/gpu/GlName.h"
#include "platform/gpu/GlProgram.h"
#include "platform/gpu/GlQuad.h"

#include <QRectF>
#include <QSize>

namespace olvo {

class GlTexture;

// The mixer's own shader set: programs that draw a premultiplied picture
// over a rectangle of the frame with an opacity, and with rounded,
// anti-aliased corners where it has a corner radius, for "over" composition
// (GlBlend::premultipliedOver). Made, used and destroyed on the screen actor.
class ScreenShaders {
public:
    static const char* const vertexSource;
    static const char* const fragmentSource;
    static const char* const copyFragmentSource;
    static const char* const roundedFragmentSource;

    struct Quad {
        QRectF rect;              // frame pixels, origin at the top left, y downwards
        QSize frame;              // the size of the bound render target
        double cornerRadius = 0;  // pixels; at most half the shorter side counts
        double opacity = 1;
        bool bottomUp = false;    // the texture's top row is at t = 1 (a render target's)
    };

    // Builds the program on the current context. Throws GpuError.
    ScreenShaders();

    // Draws `texture` over `quad.rect` into the bound target, with the blend
    // state as it stands. A picture drawn one texel on one pixel is sampled
    // at its texels; any other is filtered.
    void draw(const GlTexture& texture, const Quad& quad) const;

private:
    GlProgram m_program;
    GlProgram m_copy; // full opacity, square corners: the texel as it is
    GlProgram m_rounded;
    GlQuad m_quad;
    GlName m_nearest;
    GlName m_linear;
};

} // namespace olvo
