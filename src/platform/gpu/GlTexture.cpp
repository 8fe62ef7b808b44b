/*
 * Manages a single-level 2-D texture, from its storage through uploads to sampling. The
 * constructor and the two factories end in allocate(), and upload() returns there when the image
 * size differs from the storage. Apart from bind(), the methods work on whichever texture unit is
 * active and leave their texture bound to it, so earlier bindings of that unit don't survive them.
 */
#include "platform/gpu/GlTexture.h"

#include "platform/gpu/GlUtil.h"
#include "platform/gpu/GpuError.h"

namespace olvo {

namespace {

void deleteTexture(unsigned name)
{
    glDeleteTextures(1, &name);
}

GLenum internalFormat(GlTexture::Format format)
{
    // rgba8 and bgra8 share the same storage and transfer format; only the swizzle set in
    // allocate() tells them apart.
    return format == GlTexture::Format::r8 ? GL_R8 : GL_RGBA8;
}

GLenum pixelFormat(GlTexture::Format format)
{
    return format == GlTexture::Format::r8 ? GL_RED : GL_RGBA;
}

GLint glFilter(GlTexture::Filter filter)
{
    return filter == GlTexture::Filter::nearest ? GL_NEAREST : GL_LINEAR;
}

} // namespace

int bytesPerPixel(GlTexture::Format format)
{
    return format == GlTexture::Format::r8 ? 1 : 4;
}

GlTexture::GlTexture(Format format, int width, int height, Filter filter)
    : m_format(format)
    , m_filter(filter)
{
    allocate(width, height);
}

GlTexture GlTexture::fromBgra(ConstImageView image, Filter filter)
{
    // The view is checked before its width and height are used to size the storage.
    checkImageView(image, 4, glutil::maxTextureSize());
    GlTexture texture(Format::bgra8, image.width, image.height, filter);
    texture.upload(image);
    return texture;
}

GlTexture GlTexture::fromMask(ConstImageView mask, Filter filter)
{
    checkImageView(mask, 1, glutil::maxTextureSize());
    GlTexture texture(Format::r8, mask.width, mask.height, filter);
    texture.upload(mask);
    return texture;
}

void GlTexture::allocate(int width, int height)
{
    const int limit = glutil::maxTextureSize();
    if (width < 1 || height < 1 || width > limit || height > limit) {
        throw GpuError(GpuError::Kind::invalidImage,
                       QStringLiteral("a texture of %1 × %2 (the GPU's limit is %3 a side)")
                           .arg(width)
                           .arg(height)
                           .arg(limit));
    }
    // Drops errors left by earlier calls, which the check below would otherwise blame on this
    // allocation.
    glutil::clearErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    // Held in a local until the storage exists: if the allocation throws, the new name is released
    // and the members still describe the previous texture.
    GlName owned(name, &deleteTexture);
    glBindTexture(GL_TEXTURE_2D, name);
    // Storage made this way is immutable, so a change of size needs a new texture name. It has one
    // level, which suits the filters used here, as neither reads mipmaps.
    glTexStorage2D(GL_TEXTURE_2D, 1, internalFormat(m_format), width, height);
    glutil::throwOnError("allocating a texture");
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glFilter(m_filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glFilter(m_filter));
    if (m_format == Format::bgra8) {
        // The bytes go in as they are (B, G, R, A in the red, green, blue and
        // alpha slots); the swizzle hands them back to shaders as RGBA.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        // For example, the bytes 10, 20, 30, 255 are stored as red 10, green 20, blue 30; a shader
        // reads red 30, green 20, blue 10.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
    m_name = std::move(owned);
    m_width = width;
    m_height = height;
}

void GlTexture::upload(ConstImageView image)
{
    const int pixelBytes = bytesPerPixel(m_format);
    checkImageView(image, pixelBytes, glutil::maxTextureSize());
    // A null texture gets its first storage here, in the format and filter its fields hold.
    if (isNull() || image.width != m_width || image.height != m_height)
        allocate(image.width, image.height);

    glutil::clearErrors();
    glBindTexture(GL_TEXTURE_2D, m_name.get());
    // With an unpack buffer bound, GL would take image.data as an offset into that buffer instead
    // of a pointer.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // The default alignment of 4 would make GL expect 8 bytes for a 5-pixel r8 row.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    const GLenum format = pixelFormat(m_format);
    if (image.stride % pixelBytes == 0) {
        // GL counts the row length in pixels: a stride of 416 bytes at 4 bytes a pixel gives 104,
        // even if the image is only 100 wide.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image.stride / pixelBytes));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, format, GL_UNSIGNED_BYTE, image.data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        // A stride that is no whole number of pixels cannot be said to GL.
        for (int y = 0; y < image.height; ++y) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, image.width, 1, format, GL_UNSIGNED_BYTE,
                            image.data + y * image.stride);
        }
    }
    glutil::throwOnError("uploading a texture");
}

void GlTexture::setFilter(Filter filter)
{
    m_filter = filter;
    // Without a texture only the field changes; allocate() applies it later.
    if (isNull())
        return;
    glBindTexture(GL_TEXTURE_2D, m_name.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glFilter(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, glFilter(filter));
}

void GlTexture::bind(int unit) const
{
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glBindTexture(GL_TEXTURE_2D, m_name.get());
}

} // namespace olvo
