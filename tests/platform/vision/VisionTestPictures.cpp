/*
 * Loads, alters and generates the pictures that the vision tests feed to a model, and measures the
 * masks that come out. Pictures end up as BgraImage and masks as PersonMask, both filled from
 * QImage when they come from a file. The loaders report an unreadable file as a non-fatal test
 * failure and return an empty result, so the caller goes on running and must cope with it.
 */
#include "platform/vision/VisionTestPictures.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstring>

namespace olvo::test {

QString visionFixture(const QString& name)
{
    return QStringLiteral(OLVO_VISION_FIXTURES_DIR "/") + name;
}

BgraImage loadBgraPicture(const QString& path)
{
    // On a little-endian machine ARGB32 lies in memory as blue, green, red, alpha. Converting a
    // null image gives a null image, so the check below also covers a failed load.
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    if (image.isNull())
        return {};
    // The QImage dies on return, so its pixels must be copied out; its own row length is passed
    // along.
    return BgraImage::copyOf({image.constBits(), image.width(), image.height(), image.bytesPerLine()});
}

BgraImage enlargeByRepeating(const BgraImage& image, int factor)
{
    BgraImage large(image.width() * factor, image.height() * factor);
    for (int y = 0; y < large.height(); ++y)
        for (int x = 0; x < large.width(); ++x)
            large.setPixel(x, y, image.pixel(x / factor, y / factor));
    return large;
}

BgraImage withPaddedRows(const BgraImage& image, int padding)
{
    BgraImage padded(image.width(), image.height(), std::ptrdiff_t(image.width()) * 4 + padding);
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(padded.scanLine(y), image.scanLine(y), std::size_t(image.width()) * 4);
        // The filler is not zero, so code that ignores the stride takes in visible wrong pixels
        // rather than harmless black.
        std::memset(padded.scanLine(y) + std::ptrdiff_t(image.width()) * 4, 0xA5, std::size_t(padding));
    }
    return padded;
}

BgraImage gradientPicture(int width, int height)
{
    BgraImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red climbs from 40 to 220 across, green from 60 to 180 down, and blue falls from 200
            // to 100 along the diagonal. The lower bound of 1 avoids a division by zero for
            // pictures one pixel wide or high.
            const auto r = std::uint8_t(40 + 180 * x / std::max(1, width - 1));
            const auto g = std::uint8_t(60 + 120 * y / std::max(1, height - 1));
            const auto b = std::uint8_t(200 - 100 * (x + y) / std::max(1, width + height - 2));
            image.setPixel(x, y, {b, g, r, 255});
        }
    return image;
}

PersonMask loadMask(const QString& path)
{
    const QImage image = QImage(path).convertToFormat(QImage::Format_Grayscale8);
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    PersonMask mask;
    if (image.isNull())
        return mask;
    mask.width = image.width();
    mask.height = image.height();
    mask.pixels.resize(std::size_t(mask.width) * std::size_t(mask.height));
    // Copied row by row because QImage pads its lines to multiples of 4 bytes, while the mask is
    // packed: a width of 130 takes 132 bytes there.
    for (int y = 0; y < mask.height; ++y)
        std::memcpy(mask.pixels.data() + std::size_t(y) * std::size_t(mask.width), image.constScanLine(y),
                    std::size_t(mask.width));
    return mask;
}

double meanOver(const PersonMask& mask, const QRectF& area)
{
    // Edges are cut down to whole pixels and the right and bottom ones are exclusive: 0.40 to 0.60
    // of a 256-wide mask gives columns 102 to 152. At least one column and row remain, so the
    // division below never meets zero.
    const int x0 = int(area.left() * mask.width);
    const int x1 = std::max(x0 + 1, int(area.right() * mask.width));
    const int y0 = int(area.top() * mask.height);
    const int y1 = std::max(y0 + 1, int(area.bottom() * mask.height));
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += mask.at(x, y);
    return sum / double((x1 - x0) * (y1 - y0));
}

double shareAtLeast(const PersonMask& mask, int level)
{
    const auto count = std::count_if(mask.pixels.begin(), mask.pixels.end(), [level](std::uint8_t v) { return v >= level; });
    // An empty mask gives 0 instead of dividing by zero.
    return double(count) / double(std::max<std::size_t>(1, mask.pixels.size()));
}

} // namespace olvo::test
