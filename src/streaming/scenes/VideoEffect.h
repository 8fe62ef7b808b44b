#pragma once

#include <QImage>

namespace olvo {

// A per-frame filter for the camera frames of a scene (the beauty effect).
// Called on the screen actor with each new raw frame, before the frame is
// mirrored or scaled; returns the filtered frame (the same size or not).
class VideoEffect {
public:
    virtual ~VideoEffect() = default;
    virtual QImage apply(const QImage& frame) = 0;
};

} // namespace olvo
