/*
 * Keeps BGRA pixels in one byte vector and checks sizes and strides where images enter: the
 * constructor for new images, checkImageView for borrowed ones. Rows are reached through the
 * stride, and copying and comparing go row by row so that padding is left out. Pixel access has no
 * bounds check, so callers must keep x and y inside the image.
 */
#include "platform/gpu/BgraImage.h"

#include "platform/gpu/GpuError.h"

#include <cstring>

namespace olvo {

namespace {

// Larger than any texture a GPU offers; keeps width × height × 4 far from
// overflowing.
constexpr int maxImageSide = 65536;

QString describeView(ConstImageView view)
{
    return QStringLiteral("%1 × %2, stride %3").arg(view.width).arg(view.height).arg(view.stride);
}

} // namespace

// The width is widened before the multiplication, because it has not been checked yet at this
// point.
BgraImage::BgraImage(int width, int height)
    : BgraImage(width, height, std::ptrdiff_t(width) * 4)
{
}

BgraImage::BgraImage(int width, int height, std::ptrdiff_t stride)
{
    if (width < 0 || height < 0 || width > maxImageSide || height > maxImageSide
        || stride < std::ptrdiff_t(width) * 4) {
        throw GpuError(GpuError::Kind::invalidImage,
                       QStringLiteral("BGRA image of %1").arg(describeView({nullptr, width, height, stride})));
    }
    // One zero side is enough for a null image: 0 × 50 ends up as 0 × 0 with stride 0 and no
    // bytes.
    if (width == 0 || height == 0)
        return;
    m_width = width;
    m_height = height;
    m_stride = stride;
    m_bytes.assign(std::size_t(stride) * std::size_t(height), 0);
}

Bgra BgraImage::pixel(int x, int y) const
{
    const std::uint8_t* p = scanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

void BgraImage::setPixel(int x, int y, Bgra value)
{
    std::uint8_t* p = scanLine(y) + x * 4;
    p[0] = value.b;
    p[1] = value.g;
    p[2] = value.r;
    p[3] = value.a;
}

void BgraImage::fill(Bgra value)
{
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x)
            setPixel(x, y, value);
    }
}

BgraImage BgraImage::copyOf(ConstImageView source)
{
    // This comes before any read of the source. An empty view therefore throws here instead of
    // giving a null image.
    checkImageView(source, 4, maxImageSide);
    BgraImage copy(source.width, source.height);
    for (int y = 0; y < source.height; ++y)
        std::memcpy(copy.scanLine(y), source.data + y * source.stride, std::size_t(source.width) * 4);
    return copy;
}

bool operator==(const BgraImage& a, const BgraImage& b)
{
    if (a.m_width != b.m_width || a.m_height != b.m_height)
        return false;
    // For a width of 3, 12 bytes of each row are compared, whatever the strides. Two null images
    // are equal, as the loop has no rows to visit.
    const std::size_t row = std::size_t(a.m_width) * 4;
    for (int y = 0; y < a.m_height; ++y) {
        if (std::memcmp(a.scanLine(y), b.scanLine(y), row) != 0)
            return false;
    }
    return true;
}

void checkImageView(ConstImageView view, int bytesPerPixel, int maxSide)
{
    // This only words the messages; the stride check uses the number itself.
    const char* kind = bytesPerPixel == 1 ? "8-bit mask" : "BGRA image";
    if (!view.data || view.width < 1 || view.height < 1) {
        throw GpuError(GpuError::Kind::invalidImage,
                       QStringLiteral("empty %1 (%2)").arg(QLatin1String(kind), describeView(view)));
    }
    if (view.width > maxSide || view.height > maxSide) {
        throw GpuError(GpuError::Kind::invalidImage,
                       QStringLiteral("%1 of %2 is larger than the GPU's limit of %3 pixels a side")
                           .arg(QLatin1String(kind), describeView(view))
                           .arg(maxSide));
    }
    // A negative stride, as a bottom-up image would have, is refused here too.
    if (view.stride < std::ptrdiff_t(view.width) * bytesPerPixel) {
        throw GpuError(GpuError::Kind::invalidImage,
                       QStringLiteral("%1 of %2: the stride is shorter than a row")
                           .arg(QLatin1String(kind), describeView(view)));
    }
}

} // namespace olvo
