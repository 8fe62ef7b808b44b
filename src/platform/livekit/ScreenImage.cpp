/*
 * Wraps a picture source, which is an image, a texture, a render target or a colour, into one
 * value type. Each factory fills only the members its source needs; a null or invalid source adds
 * nothing to the default-constructed picture.
 */
#include "platform/livekit/ScreenImage.h"

#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GlTexture.h"

namespace olvo {

ScreenImage ScreenImage::fromImage(QImage image)
{
    ScreenImage picture;
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    picture.m_image = std::move(image);
    return picture;
}

ScreenImage ScreenImage::fromOpaqueImage(QImage image)
{
    ScreenImage picture;
    // RGB32 is kept as it is, which spares the conversion to premultiplied ARGB that fromImage()
    // would make.
    if (image.format() == QImage::Format_RGB32)
        picture.m_image = std::move(image);
    else
        picture = fromImage(std::move(image));
    // Set after the branch because the fallback replaces the whole picture; a null image stays
    // unmarked.
    picture.m_opaque = !picture.m_image.isNull();
    return picture;
}

ScreenImage ScreenImage::fromTexture(std::shared_ptr<const GlTexture> texture)
{
    ScreenImage picture;
    if (texture && !texture->isNull())
        picture.m_texture = std::move(texture);
    return picture;
}

ScreenImage ScreenImage::fromRenderTarget(std::shared_ptr<const GlRenderTarget> target)
{
    ScreenImage picture;
    if (target) {
        // Shares the target's ownership: the texture lives as long as its target.
        picture.m_texture = std::shared_ptr<const GlTexture>(target, &target->texture());
        picture.m_bottomUp = true;
    }
    return picture;
}

ScreenImage ScreenImage::fromColour(const QColor& colour)
{
    ScreenImage picture;
    if (colour.isValid())
        picture.m_colour = colour.toRgb();
    return picture;
}

} // namespace olvo
