/*
 * Turns a blend mode into state of the current GL context, which holds for later draws until it is
 * set again.
 */
#include "platform/gpu/GlBlend.h"

#include "platform/gpu/GlUtil.h"

namespace olvo {

void applyBlend(GlBlend blend)
{
    switch (blend) {
    case GlBlend::replace:
        glDisable(GL_BLEND);
        break;
    case GlBlend::premultipliedOver:
        glEnable(GL_BLEND);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // Source alpha 0.25 over 0.5 gives 0.25 + 0.5 × 0.75 = 0.625.
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
}

} // namespace olvo
