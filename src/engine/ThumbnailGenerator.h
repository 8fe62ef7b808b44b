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

    // The picture shown at a time of the asset's timeline, or a null image
    // where the video track has no picture within `tolerance` seconds of the
    // time (the first or last frame stands for times up to that far before
    // the picture starts or after it ends), and when the asset has no video
    // track or cannot be read. Never throws.
    QImage generate(double seconds);

    // How far from its picture a time may lie and still get the edge frame.
    static constexpr double tolerance = 0.3;

    int maximumSide() const { return m_maximumSide; }

    // Closes the decoder of a source whose pictures are larger than 4K UHD
    // (its reference pictures alone hold hundreds of megabytes, an 8K 10-bit
    // stream's more than half a gigabyte), so that a generator with nothing
    // left to make holds none of it; the next picture opens it again. A
    // smaller source's decoder stays open for the pictures that follow.
    void closeLargeDecoder();
    bool isDecoderOpen();

private:
    std::shared_ptr<const MediaAsset> m_asset;
    int m_maximumSide;
    std::mutex m_lock;
    std::unique_ptr<AssetFrameReader> m_reader;
    MediaTimeRange m_picture; // where the video track's frames lie
    AffineTransform m_transform;
    bool m_largePictures = false;
};

} // namespace olvo
