#include "editor/timeline/FilmStripLayout.h"

#include "document/VideoClip.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// More tiles than this across one view would mean a broken rectangle.
constexpr double kMostTiles = 10000;

} // namespace

QList<FilmStripTile> filmStripTiles(const VideoClip& clip, const QRectF& clipRect, const QRectF& visible, double zoom)
{
    const double tileWidth = std::round(0.75 * clipRect.height());
    if (!(tileWidth > 0))
        return {};
    const QRectF shown = visible & clipRect;
    if (shown.isEmpty() || !(shown.width() > 0))
        return {};
    const double first = std::max(0.0, std::floor((shown.left() - clipRect.left()) / tileWidth));
    const double last = std::max(0.0, std::floor((shown.right() - clipRect.left()) / tileWidth));
    if (!std::isfinite(first) || !std::isfinite(last) || last - first > kMostTiles)
        return {};

    const double duration = clip.timelineRange.duration;
    QList<FilmStripTile> tiles;
    for (double i = first; i <= last; i += 1) {
        FilmStripTile tile;
        tile.rect = QRectF(clipRect.left() + i * tileWidth, clipRect.top(), tileWidth, clipRect.height());
        double local = std::min(duration, (tile.rect.center().x() - clipRect.left()) / zoom);
        if (clip.isReversed)
            local = std::max(0.0, duration - local);
        tile.sourceTime = local * clip.speed + clip.sourceStart;
        // keyFor refuses times that are not finite or too far out to count.
        tile.key = ThumbnailCache::keyFor(clip.assetID, tile.sourceTime);
        tiles.append(tile);
    }
    return tiles;
}

QRectF aspectFillRect(const QSizeF& pixelSize, const QRectF& tile)
{
    const double imageAspect = pixelSize.width() / std::max(pixelSize.height(), 1.0);
    const double tileAspect = tile.height() <= 1 ? tile.width() : tile.width() / tile.height();
    if (imageAspect > tileAspect) {
        const double width = imageAspect * tile.height();
        return QRectF(tile.center().x() - width / 2, tile.top(), width, tile.height());
    }
    const double height = imageAspect > 0 ? tile.width() / imageAspect : tile.height();
    return QRectF(tile.left(), tile.center().y() - height / 2, tile.width(), height);
}

} // namespace olvo
