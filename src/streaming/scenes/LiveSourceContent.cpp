// The pictures of scene sources: the image of an image source and the tile
// of a text source.
#include "streaming/scenes/LiveSource.h"

#include "engine/AttributedText.h"
#include "engine/DropShadow.h"
#include "streaming/scenes/LiveColor.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// Room to lay a text tile out in, as wide and high.
constexpr double layoutArea = 4000;

// The heaviest weight `family` has, up to Black; Black itself when the
// family is not installed (the font matcher then finds a stand-in).
QFont::Weight heaviestWeight(const QString& family)
{
    int heaviest = -1;
    for (const QString& style : QFontDatabase::styles(family))
        heaviest = std::max(heaviest, QFontDatabase::weight(family, style));
    if (heaviest <= 0)
        return QFont::Black;
    return QFont::Weight(std::min(heaviest, int(QFont::Black)));
}

QFont heavySans(double pixelSize)
{
    const QString family = QStringLiteral("Liberation Sans");
    // Asked for a weight the face lacks, the matcher may fall back to a
    // lighter one or thicken it by itself: the family's own heaviest is taken.
    static const QFont::Weight weight = heaviestWeight(family);
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(weight);
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return font;
}

// A whole-pixel side of at most `limit` for `length`, or none.
std::optional<int> tileSide(double length, int limit)
{
    if (!std::isfinite(length))
        return std::nullopt;
    const double side = std::ceil(length);
    if (side <= 0 || side > limit)
        return std::nullopt;
    return int(side);
}

} // namespace

QByteArray LiveSource::bookmarkFor(const QString& path)
{
    if (path.isEmpty())
        return {};
    return QFileInfo(path).absoluteFilePath().toUtf8();
}

std::optional<QImage> LiveSource::loadImage() const
{
    if (!imageBookmark || imageBookmark->isEmpty())
        return std::nullopt;
    const QFileInfo file(QString::fromUtf8(*imageBookmark));
    if (!file.isAbsolute() || !file.isFile() || !file.isReadable())
        return std::nullopt;
    QImageReader reader(file.filePath());
    const QSize size = reader.size();
    // The size is checked before the pixels are allocated; a reader that
    // cannot tell it is given the allocation limit instead.
    if (size.isValid() && (size.width() > maxPictureSide || size.height() > maxPictureSide))
        return std::nullopt;
    reader.setAllocationLimit(int(4LL * maxPictureSide * maxPictureSide / (1024 * 1024)));
    QImage image = reader.read();
    if (image.isNull() || image.width() > maxPictureSide || image.height() > maxPictureSide)
        return std::nullopt;
    return image;
}

std::optional<QImage> LiveSource::renderText(double canvasHeight) const
{
    const double s = canvasHeight * fontSize / 1080;
    if (!std::isfinite(s))
        return std::nullopt;
    const AttributedText string{text.isEmpty() ? QStringLiteral(" ") : text, heavySans(std::max(6.0, s)),
                                liveColorFromHex(textColorHex), Qt::AlignHCenter};
    const double padding = 0.35 * s;
    const QSizeF measured = suggestedTextSize(string, layoutArea);
    const std::optional<int> width = tileSide(measured.width() + 2 * padding, maxPictureSide);
    const std::optional<int> height = tileSide(measured.height() + 2 * padding, maxPictureSide);
    if (!width || !height)
        return std::nullopt;

    QImage words(*width, *height, QImage::Format_ARGB32_Premultiplied);
    if (words.isNull())
        return std::nullopt;
    words.fill(Qt::transparent);
    {
        QPainter painter(&words);
        drawAttributedText(string, QRectF(padding, padding, measured.width(), measured.height()), painter);
    }
    // The shadow falls under the letters only, not under the box.
    words = withDropShadow(words, {0.12 * s, 0.04 * s, 0.55});
    if (!textBackgroundHex)
        return words;

    QImage tile(*width, *height, QImage::Format_ARGB32_Premultiplied);
    if (tile.isNull())
        return std::nullopt;
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.setFillRule(Qt::WindingFill);
    box.addRoundedRect(QRectF(0, 0, *width, *height), 0.25 * s, 0.25 * s);
    painter.fillPath(box, liveColorFromHex(*textBackgroundHex));
    painter.drawImage(0, 0, words);
    painter.end();
    return tile;
}

} // namespace olvo
