#pragma once

#include "platform/gpu/BgraImage.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace olvo {

// The newest frame of one capture feed. The feed's thread puts each new
// frame in; readers (the source layers, the operations that measure a
// source) take the frame and its serial together. Only the newest frame is
// kept: a slow reader skips frames and tells a new one by its serial.
class FrameBox {
public:
    struct Contents {
        std::shared_ptr<const BgraImage> buffer; // null until the first frame
        std::uint64_t serial = 0;                // frames put in so far
    };

    FrameBox() = default;
    FrameBox(const FrameBox&) = delete;
    FrameBox& operator=(const FrameBox&) = delete;

    // Replaces the frame and counts it; the lock is held only for the swap.
    void put(std::shared_ptr<const BgraImage> frame);
    // The frame and its serial, read together.
    Contents read() const;

private:
    mutable std::mutex m_lock;
    std::shared_ptr<const BgraImage> m_buffer;
    std::uint64_t m_serial = 0;
};

} // namespace olvo
