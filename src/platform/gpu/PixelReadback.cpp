#include "platform/gpu/PixelReadback.h"

#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GlUtil.h"
#include "platform/gpu/GpuError.h"

#include <GLES2/gl2ext.h>

#include <cstring>

namespace olvo {

namespace {

void deleteBuffer(unsigned name)
{
    glDeleteBuffers(1, &name);
}

// Copies one row of RGBA pixels as BGRA.
void swapRedBlue(std::uint8_t* to, const std::uint8_t* from, int width)
{
    for (int x = 0; x < width; ++x, to += 4, from += 4) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = from[3];
    }
}

} // namespace

PixelReadback::PixelReadback()
    : m_readsBgra(glutil::hasExtension("GL_EXT_read_format_bgra"))
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    m_buffer = GlName(buffer, &deleteBuffer);
}

void PixelReadback::read(const GlRenderTarget& source, ImageView destination)
{
    const int width = source.width();
    const int height = source.height();
    checkImageView(destination, 4, glutil::maxTextureSize());
    if (destination.width != width || destination.height != height) {
        throw GpuError(GpuError::Kind::invalidImage,
                       QStringLiteral("reading a %1 × %2 target into a %3 × %4 image")
                           .arg(width)
                           .arg(height)
                           .arg(destination.width)
                           .arg(destination.height));
    }

    const std::size_t row = std::size_t(width) * 4;
    const std::size_t size = row * std::size_t(height);
    glutil::clearErrors();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source.framebufferId());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, m_buffer.get());
    if (size > m_capacity) {
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_READ);
        glutil::throwOnError("making the read-back buffer");
        m_capacity = size;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(0, 0, width, height, m_readsBgra ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const auto* pixels =
        static_cast<const std::uint8_t*>(glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(size), GL_MAP_READ_BIT));
    if (!pixels) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glutil::throwOnError("reading pixels back");
        throw GpuError(GpuError::Kind::driver, QStringLiteral("the read-back buffer could not be mapped"));
    }
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = pixels + std::size_t(height - 1 - y) * row;
        std::uint8_t* to = destination.data + y * destination.stride;
        if (m_readsBgra)
            std::memcpy(to, from, row);
        else
            swapRedBlue(to, from, width);
    }
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glutil::throwOnError("reading pixels back");
}

BgraImage PixelReadback::read(const GlRenderTarget& source)
{
    BgraImage image(source.width(), source.height());
    read(source, image.view());
    return image;
}

} // namespace olvo
