/*
 * Moves pixels in two hops: glReadPixels fills a pixel-pack buffer, then a mapping of that buffer
 * is copied into the caller's image. The overload that returns an image makes one of the target's
 * size and goes through the other. Both wait until the pixels have arrived, and both need the
 * context that owns the buffer to be current.
 */
#include "platform/gpu/PixelReadback.h"

#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GlUtil.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/PixelRows.h"

namespace olvo {

PixelReadback::PixelReadback()
{
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    m_buffer = GlName(buffer, &glutil::deleteBuffer);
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

    // Four bytes a pixel keep each row a multiple of 4, so the pack alignment of 4 set below adds
    // no padding: 3 pixels make 12 bytes.
    const std::size_t row = std::size_t(width) * 4;
    const std::size_t size = row * std::size_t(height);
    glutil::clearErrors();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source.framebufferId());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, m_buffer.get());
    // The buffer grows but never shrinks: after a 1920 × 1080 read (8,294,400 bytes) a 1280 × 720
    // one reuses it. The capacity is noted after the error check, so a failed allocation is tried
    // again by the next read.
    if (size > m_capacity) {
        glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size), nullptr, GL_STREAM_READ);
        glutil::throwOnError("making the read-back buffer");
        m_capacity = size;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // RGBA, the target's own order: the driver copies it as it stands, and
    // red and blue change places in the copy out of the buffer that turns
    // the rows over anyway (a BGRA read costs a software renderer a
    // converting pass of its own).
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // With a pack buffer bound, the null given to glReadPixels is an offset into it; mapping then
    // waits for that copy to finish.
    const auto* pixels =
        static_cast<const std::uint8_t*>(glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(size), GL_MAP_READ_BIT));
    if (!pixels) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        glutil::throwOnError("reading pixels back");
        throw GpuError(GpuError::Kind::driver, QStringLiteral("the read-back buffer could not be mapped"));
    }
    copyRgbaBottomUpToBgra(ConstImageView{pixels, width, height, std::ptrdiff_t(row)}, destination);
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
