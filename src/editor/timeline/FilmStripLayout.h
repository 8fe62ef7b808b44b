#pragma once

#include "engine/ThumbnailCache.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace olvo {

struct VideoClip;

// One picture tile of a main-track clip's film strip.
struct FilmStripTile {
    QRectF rect;
    double sourceTime = 0;                       // the media time under the tile's centre
    std::optional<ThumbnailCache::Key> key;      // nothing when the time has no bucket
};

// The tiles of a clip drawn at `clipRect` that meet the visible rectangle:
// 0.75 × the clip's height wide (rounded), each showing the media time under
// its centre (reversed clips from their end). Tiles whose time cannot be
// counted in half seconds carry no key.
QList<FilmStripTile> filmStripTiles(const VideoClip& clip, const QRectF& clipRect, const QRectF& visible,
                                    double zoom);

// Where an image of `pixelSize` is drawn to cover `tile`, cut at the sides
// (wide images) or at top and bottom (tall ones), centred.
QRectF aspectFillRect(const QSizeF& pixelSize, const QRectF& tile);

} // namespace olvo
