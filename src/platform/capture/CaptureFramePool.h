#pragma once

#include "platform/gpu/BgraImage.h"

#include <cstddef>
#include <memory>

namespace olvo {

// Hands out BGRA frames of one size for a capture to fill, reusing the
// memory of frames that nobody holds any more: a new 1080p frame for every
// grab would be faulted in and zeroed anew 30 times a second. A frame goes
// back to the pool when the last holder lets go of it (on any thread) and is
// handed out again only then, with the pixels it had. Frames of another size
// than asked for are let go. acquire() on one thread at a time.
class CaptureFramePool {
public:
    explicit CaptureFramePool(std::size_t maxIdle = 3);
    ~CaptureFramePool();

    CaptureFramePool(const CaptureFramePool&) = delete;
    CaptureFramePool& operator=(const CaptureFramePool&) = delete;

    // A frame of width × height whose pixels are undefined (a released
    // frame's, or zero). Throws GpuError (invalidImage) for a bad size.
    std::shared_ptr<BgraImage> acquire(int width, int height);
    // Frames waiting to be handed out again.
    std::size_t idleCount() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace olvo
