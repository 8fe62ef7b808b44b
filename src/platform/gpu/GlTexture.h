#pragma once

#include "platform/gpu/BgraImage.h"
#include "platform/gpu/GlName.h"

namespace olvo {

// A 2-D texture of the current context, sampled clamped to its edges.
//
// Rows: an uploaded image keeps its top row at texture coordinate t = 0, so a
// quad that maps the top of the frame to t = 0 shows it upright. A render
// target's texture is the other way up (GL's window rows run bottom-up):
// sample it at gl_FragCoord when a pass reads the previous pass's picture.
class GlTexture {
public:
    enum class Format {
        rgba8, // 8-bit RGBA; render targets
        bgra8, // 8-bit, uploaded from BGRA bytes, sampled as RGBA (swizzled)
        r8,    // 8-bit single channel; masks, sampled in the red channel
    };

    enum class Filter {
        linear,
        nearest,
    };

    GlTexture() = default; // null: no texture name

    // A texture of the given size whose contents are undefined until drawn or
    // uploaded. Throws GpuError for a size the GPU does not offer
    // (invalidImage) or when out of memory.
    GlTexture(Format format, int width, int height, Filter filter = Filter::linear);

    // A texture holding a copy of a BGRA image or of an 8-bit mask.
    static GlTexture fromBgra(ConstImageView image, Filter filter = Filter::linear);
    static GlTexture fromMask(ConstImageView mask, Filter filter = Filter::linear);

    // Replaces the contents with `image`, whose bytes are laid out as the
    // format says (4 bytes a pixel, or 1 for r8); any stride at least one row
    // long. When the size differs the storage is made anew (the name changes).
    void upload(ConstImageView image);

    void setFilter(Filter filter);
    // Binds the texture to texture unit `unit`.
    void bind(int unit) const;

    bool isNull() const { return !m_name; }
    unsigned id() const { return m_name.get(); }
    Format format() const { return m_format; }
    Filter filter() const { return m_filter; }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    void allocate(int width, int height);

    GlName m_name;
    Format m_format = Format::rgba8;
    Filter m_filter = Filter::linear;
    int m_width = 0;
    int m_height = 0;
};

// Bytes a pixel of a texture format: 4, or 1 for r8.
int bytesPerPixel(GlTexture::Format format);

} // namespace olvo
