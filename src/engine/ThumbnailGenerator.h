#pragma once

#include "platform/media/AssetFrameReader.h"
#include "platform/media/MediaAsset.h"

#include <QImage>

#include <memory>
#include <mutex>

namespace olvo {

// Makes still pictures of one asset's first video track, upright (its
// preferred transform applied) and no larger than a square of a fixed side
// (smaller pictures are never enlarged). One decoder serves every picture of
// the asset; pictures are made one at a time, from any thread.
class ThumbnailGenerator {
public:
    // maximumSide: pixels; a picture is scaled down to fit a square of it.
    ThumbnailGenerator(std::shared_ptr<const MediaAsset> asset, int maximumSide);

    ThumbnailGenerator(const ThumbnailGenerator&) = delete;
    ThumbnailGenerator& operator=(const ThumbnailGenerator&) = delete;

    // The picture shown at a time of the asset's timeline (the first one
    // before the start, the last one after the end), or a null image when the
    // asset has no video track or cannot be read. Never throws.
    QImage generate(double seconds);

    int maximumSide() const { return m_maximumSide; }

private:
    std::shared_ptr<const MediaAsset> m_asset;
    int m_maximumSide;
    std::mutex m_lock;
    std::unique_ptr<AssetFrameReader> m_reader;
    AffineTransform m_transform;
};

} // namespace olvo
