#pragma once

#include <QColor>
#include <QImage>

#include <memory>
#include <optional>

namespace olvo {

class GlRenderTarget;
class GlTexture;

// The picture a screen object hands its screen when the screen lays it out:
// an image in memory that the screen uploads, or a texture of the screen
// actor's context that the object drew itself. Either holds premultiplied
// colour; the screen stretches it over the object's layout rectangle.
class ScreenImage {
public:
    // An image in memory (converted to premultiplied ARGB32 when it is in
    // another format). A null image means: draw nothing from now on.
    static ScreenImage fromImage(QImage image);
    // An image in memory every pixel of which is opaque (the caller vouches
    // for it): the screen draws it without blending, and what lies under a
    // part it covers is not drawn at all. An RGB32 image is kept as it is,
    // not copied (the screen takes its fourth byte for 255, whatever it
    // holds); other formats are converted as above.
    static ScreenImage fromOpaqueImage(QImage image);
    // A texture of the screen actor's context whose top row is at t = 0, as
    // an upload leaves it. The screen keeps it until the next picture.
    static ScreenImage fromTexture(std::shared_ptr<const GlTexture> texture);
    // The colour texture of a render target the object drew into, the top of
    // its picture at clip-space y = +1 (GL's rows bottom-up).
    static ScreenImage fromRenderTarget(std::shared_ptr<const GlRenderTarget> target);
    // One flat colour (straight, not premultiplied) over the whole rectangle.
    // The screen fills an opaque one with square corners without shading a
    // pixel, far cheaper on a software renderer than an image of that colour.
    static ScreenImage fromColour(const QColor& colour);

    bool isEmpty() const { return !m_texture && m_image.isNull() && !m_colour; }
    const std::optional<QColor>& colour() const { return m_colour; }
    const QImage& image() const { return m_image; }
    const std::shared_ptr<const GlTexture>& texture() const { return m_texture; }
    bool isBottomUp() const { return m_bottomUp; }
    bool isOpaque() const { return m_opaque; }

private:
    ScreenImage() = default;

    QImage m_image;
    std::shared_ptr<const GlTexture> m_texture;
    std::optional<QColor> m_colour;
    bool m_bottomUp = false;
    bool m_opaque = false;
};

} // namespace olvo
