#pragma once

#include "platform/gpu/GlName.h"
#include "platform/gpu/GlTexture.h"

namespace olvo {

// A framebuffer object with one RGBA8 colour texture to draw into off screen.
// GL's window rows run bottom-up: a quad that maps the top of the frame to
// clip-space y = +1 leaves the frame's top row last in the framebuffer, and
// PixelReadback turns it back into a top-down BGRA image.
class GlRenderTarget {
public:
    // Throws GpuError (invalidImage for a size the GPU does not offer,
    // incompleteFramebuffer when the driver refuses the attachment).
    GlRenderTarget(int width, int height);

    int width() const { return m_texture.width(); }
    int height() const { return m_texture.height(); }
    // The colour texture, e.g. to read the previous pass's picture.
    const GlTexture& texture() const { return m_texture; }
    unsigned framebufferId() const { return m_framebuffer.get(); }

    // Makes this the target of the following draws, over its whole size.
    void bind() const;
    // Binds, then fills every pixel with the colour (components 0…1).
    void clear(float red, float green, float blue, float alpha) const;
    // Replaces every pixel with an RGBA image of the target's size whose
    // first row is the target's bottom row (GL's row order). Throws GpuError
    // for an image of another size.
    void replace(ConstImageView rgbaBottomUp);

private:
    GlTexture m_texture;
    GlName m_framebuffer;
};

} // namespace olvo
