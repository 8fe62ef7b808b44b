/*
 * Recycles image memory between grabs. acquire() takes an idle frame of the right size or
 * allocates one, and the shared_ptr it returns has a deleter that puts the frame back.
 */
#include "platform/capture/CaptureFramePool.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace olvo {

// Owned by the pool and watched weakly by the frames in use, so those frames don't keep idle
// memory alive after the pool has gone. The lock guards `idle`, which any releasing thread may
// touch.
struct CaptureFramePool::Shared {
    std::size_t maxIdle = 0;
    mutable std::mutex lock;
    std::vector<std::unique_ptr<BgraImage>> idle;
};

CaptureFramePool::CaptureFramePool(std::size_t maxIdle)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->maxIdle = maxIdle;
}

CaptureFramePool::~CaptureFramePool() = default;

std::shared_ptr<BgraImage> CaptureFramePool::acquire(int width, int height)
{
    std::unique_ptr<BgraImage> frame;
    {
        std::lock_guard lock(m_shared->lock);
        auto& idle = m_shared->idle;
        std::erase_if(idle, [&](const auto& kept) { return kept->width() != width || kept->height() != height; });
        if (!idle.empty()) {
            frame = std::move(idle.back());
            idle.pop_back();
        }
    }
    if (!frame)
        frame = std::make_unique<BgraImage>(width, height);
    // The last holder hands the frame back (the lock orders its reads of the
    // pixels before the next grab's writes); once the pool is gone it is freed.
    const std::weak_ptr<Shared> pool = m_shared;
    return std::shared_ptr<BgraImage>(frame.release(), [pool](BgraImage* released) {
        // Owning the frame first means it is freed if the pool is gone or full: with maxIdle 3 and
        // none idle, the fourth of four returned frames is deleted, after the lock is released.
        std::unique_ptr<BgraImage> owned(released);
        if (const std::shared_ptr<Shared> shared = pool.lock()) {
            std::lock_guard lock(shared->lock);
            if (shared->idle.size() < shared->maxIdle)
                shared->idle.push_back(std::move(owned));
        }
    });
}

std::size_t CaptureFramePool::idleCount() const
{
    std::lock_guard lock(m_shared->lock);
    return m_shared->idle.size();
}

} // namespace olvo
