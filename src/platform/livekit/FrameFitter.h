#pragma once

// Fits a mixer's pictures to a stream's size (internal to platform/livekit).

#include "platform/gpu/BgraImage.h"
#include "platform/livekit/LiveStreamSettings.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/VideoFrame.h"

#include <QRect>
#include <QSize>

namespace olvo::livekit_detail {

// A copy of a mixer's picture in memory from the pool (a picture of the
// same size handed back earlier), so that the mixer's buffer is free again
// at once.
VideoFrame copyPicture(const BgraImage& picture, VideoFramePool& pool);

// The part of the source that is shown and where it lands in the target.
struct FitRects {
    QRect source;
    QRect target;
    bool operator==(const FitRects&) const = default;
};

// trim: the source fills the target, centred, its overflow cut off;
// letterbox: the whole source, centred, with black bars; stretch: the whole
// source over the whole target.
FitRects fitRects(QSize source, QSize target, VideoScalingMode mode);

// Scales BGRA pictures (libswscale, bilinear) into pictures of another
// size. One thread at a time.
class FrameFitter {
public:
    // The picture of `size`: the source itself when it has that size.
    VideoFrame fit(const VideoFrame& source, QSize size, VideoScalingMode mode);

private:
    media_detail::SwsPtr m_scaler;
    VideoFramePool m_pool;
};

} // namespace olvo::livekit_detail
