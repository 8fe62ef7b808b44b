/*
 * Couples one RGBA8 texture with a framebuffer object so that passes can draw off screen. The
 * constructor allocates the texture, attaches it and asks the driver whether the result can be
 * drawn into. After that, bind() aims drawing at it, clear() goes through bind(), and replace()
 * sends pixels straight to the texture.
 */
#include "platform/gpu/GlRenderTarget.h"

#include "platform/gpu/GlUtil.h"
#include "platform/gpu/GpuError.h"

namespace olvo {

namespace {

void deleteFramebuffer(unsigned name)
{
    glDeleteFramebuffers(1, &name);
}

QString statusName(GLenum status)
{
    switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
        return QStringLiteral("GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT");
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
        return QStringLiteral("GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT");
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS:
        return QStringLiteral("GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS");
    case GL_FRAMEBUFFER_UNSUPPORTED:
        return QStringLiteral("GL_FRAMEBUFFER_UNSUPPORTED");
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
        return QStringLiteral("GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE");
    default:
        return QStringLiteral("status 0x%1").arg(status, 0, 16);
    }
}

} // namespace

GlRenderTarget::GlRenderTarget(int width, int height)
    : m_texture(GlTexture::Format::rgba8, width, height, GlTexture::Filter::linear)
{
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    // Owned before the completeness check, so the throw below still releases the name along with
    // the texture.
    m_framebuffer = GlName(name, &deleteFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture.id(), 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        throw GpuError(GpuError::Kind::incompleteFramebuffer,
                       QStringLiteral("%1 × %2: %3").arg(width).arg(height).arg(statusName(status)));
    }
}

void GlRenderTarget::bind() const
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer.get());
    // The viewport belongs to the context, not to the framebuffer; without this line a pass would
    // keep the size of the target bound before.
    glViewport(0, 0, width(), height());
}

void GlRenderTarget::clear(float red, float green, float blue, float alpha) const
{
    bind();
    glClearColor(red, green, blue, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
}

void GlRenderTarget::replace(ConstImageView rgbaBottomUp)
{
    // upload() gives a texture of another size new storage under a new name, while the framebuffer
    // would stay attached to the old one. Refusing other sizes here keeps the attachment valid.
    if (rgbaBottomUp.width != width() || rgbaBottomUp.height != height())
        throw GpuError(GpuError::Kind::invalidImage,
                       QStringLiteral("%1 × %2 for a target of %3 × %4")
                           .arg(rgbaBottomUp.width).arg(rgbaBottomUp.height).arg(width()).arg(height()));
    m_texture.upload(rgbaBottomUp);
}

} // namespace olvo
