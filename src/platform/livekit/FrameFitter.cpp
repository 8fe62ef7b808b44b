/*
 * Copies pictures into pooled memory and scales them to a wanted size. fitRects() works out which
 * part of the source lands where, and fit() points the scaler at just those two rectangles inside
 * the full pictures. The scaler and the pool live on between calls, so a steady run of equal sizes
 * can reuse both.
 */
#include "platform/livekit/FrameFitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace olvo::livekit_detail {

namespace {

// At least 1, so a very thin picture still leaves the scaler a row or column: 0.3 becomes 1.
int roundedSide(double value)
{
    return std::max(1, int(std::lround(value)));
}

} // namespace

VideoFrame copyPicture(const BgraImage& picture, VideoFramePool& pool)
{
    VideoFrame copy = pool.acquire(QSize(picture.width(), picture.height()));
    // Rows are copied one by one, visible pixels only, so the two pictures may differ in stride.
    const std::size_t rowBytes = std::size_t(picture.width()) * 4;
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(copy.scanLine(y), picture.scanLine(y), rowBytes);
    return copy;
}

FitRects fitRects(QSize source, QSize target, VideoScalingMode mode)
{
    const QRect wholeSource(QPoint(0, 0), source);
    const QRect wholeTarget(QPoint(0, 0), target);
    // An empty source would make the scales below divide by zero.
    if (source.isEmpty() || target.isEmpty() || mode == VideoScalingMode::stretch)
        return {wholeSource, wholeTarget};
    const double scaleX = double(target.width()) / source.width();
    const double scaleY = double(target.height()) / source.height();
    if (mode == VideoScalingMode::trim) {
        // The larger scale fills both sides: 1920 × 1080 into 1080 × 1080 has scales 0.5625 and 1,
        // so a 1080 × 1080 part is taken from x = 420.
        const double scale = std::max(scaleX, scaleY);
        const int width = std::min(source.width(), roundedSide(target.width() / scale));
        const int height = std::min(source.height(), roundedSide(target.height() / scale));
        return {QRect((source.width() - width) / 2, (source.height() - height) / 2, width, height), wholeTarget};
    }
    // The smaller scale keeps everything in view: the same pictures give 0.5625, so 1080 × 608
    // lands at y = 236.
    const double scale = std::min(scaleX, scaleY);
    const int width = std::min(target.width(), roundedSide(source.width() * scale));
    const int height = std::min(target.height(), roundedSide(source.height() * scale));
    return {wholeSource, QRect((target.width() - width) / 2, (target.height() - height) / 2, width, height)};
}

VideoFrame FrameFitter::fit(const VideoFrame& source, QSize size, VideoScalingMode mode)
{
    if (source.size() == size)
        return source;
    const FitRects rects = fitRects(source.size(), size, mode);
    // The old context is given up first because libswscale either returns it, when the parameters
    // match, or frees it and makes another.
    m_scaler.reset(sws_getCachedContext(m_scaler.release(), rects.source.width(), rects.source.height(), AV_PIX_FMT_BGRA,
        rects.target.width(), rects.target.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!m_scaler)
        throw std::bad_alloc();
    VideoFrame out = m_pool.acquire(size);
    // A pooled picture may still hold older pixels, and the scaler writes only inside the target
    // rectangle, so the bars are painted first.
    if (rects.target.size() != size)
        out.fill(0, 0, 0, 255);
    // The start is moved to the rectangle's corner, 4 bytes per pixel, while the strides stay
    // those of the whole pictures.
    const uint8_t* sourcePlanes[4] = {source.scanLine(rects.source.y()) + std::ptrdiff_t(rects.source.x()) * 4, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {source.bytesPerLine(), 0, 0, 0};
    uint8_t* targetPlanes[4] = {out.scanLine(rects.target.y()) + std::ptrdiff_t(rects.target.x()) * 4, nullptr, nullptr, nullptr};
    const int targetStrides[4] = {out.bytesPerLine(), 0, 0, 0};
    sws_scale(m_scaler.get(), sourcePlanes, sourceStrides, 0, rects.source.height(), targetPlanes, targetStrides);
    return out;
}

} // namespace olvo::livekit_detail
