/*
 * Allocates pictures with padded rows and recycles their memory through a pool. A pooled frame's
 * deleter passes the block to the shared state, under its mutex, when the last copy goes; the next
 * acquire of the same byte size takes it back with its old pixels still in it.
 */
#include "platform/media/VideoFrame.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace olvo {

namespace {

constexpr int kRowAlignment = 64;

int alignedRowBytes(int width)
{
    // Rounds the row up to a multiple of 64 bytes: 100 pixels are 400 bytes, (400 + 63) / 64 is 7,
    // so the row takes 448.
    return (width * 4 + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

struct AvFree {
    void operator()(uint8_t* p) const { av_free(p); }
};

} // namespace

VideoFrame VideoFrame::allocate(QSize size)
{
    VideoFrame frame;
    if (size.isEmpty())
        return frame;
    frame.m_size = size;
    frame.m_bytesPerLine = alignedRowBytes(size.width());
    auto* memory = static_cast<uint8_t*>(av_malloc(std::size_t(frame.m_bytesPerLine) * std::size_t(size.height())));
    if (!memory)
        throw std::bad_alloc();
    frame.m_pixels = std::shared_ptr<uint8_t>(memory, AvFree{});
    return frame;
}

void VideoFrame::fill(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
    if (isNull())
        return;
    const uint8_t pixel[4] = {b, g, r, a};
    for (int y = 0; y < height(); ++y) {
        uint8_t* row = scanLine(y);
        for (int x = 0; x < width(); ++x)
            std::memcpy(row + 4 * x, pixel, 4);
    }
}

// The pool's state outlives the pool while frames of it are alive: their
// deleters hand the memory back (or free it when the pool is gone).
struct VideoFramePool::Shared {
    std::mutex mutex;
    bool closed = false;
    std::size_t maxIdle = 4;
    std::size_t idleBytes = 0; // the size each idle block has
    std::vector<uint8_t*> idle;

    void release(uint8_t* memory, std::size_t bytes)
    {
        {
            std::lock_guard lock(mutex);
            // Keeps a block only if it matches the size acquired last. One from before a size
            // change, or beyond maxIdle, is freed below, after the lock is let go.
            if (!closed && bytes == idleBytes && idle.size() < maxIdle) {
                idle.push_back(memory);
                return;
            }
        }
        av_free(memory);
    }

    // Takes no lock itself: both callers already hold the mutex, which cannot be locked twice by
    // one thread.
    void drop()
    {
        for (uint8_t* p : idle)
            av_free(p);
        idle.clear();
    }
};

VideoFramePool::VideoFramePool(std::size_t maxIdle)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->maxIdle = maxIdle;
}

VideoFramePool::~VideoFramePool()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->closed = true;
    m_shared->drop();
}

VideoFrame VideoFramePool::acquire(QSize size)
{
    VideoFrame frame;
    if (size.isEmpty())
        return frame;
    const int rowBytes = alignedRowBytes(size.width());
    const std::size_t bytes = std::size_t(rowBytes) * std::size_t(size.height());
    uint8_t* memory = nullptr;
    {
        std::lock_guard lock(m_shared->mutex);
        // Blocks match by total bytes, not by dimensions: 10 × 20 and 16 × 20 both need 64-byte
        // rows and 1280 bytes, so they can reuse each other's memory.
        if (m_shared->idleBytes != bytes) {
            m_shared->drop();
            m_shared->idleBytes = bytes;
        }
        if (!m_shared->idle.empty()) {
            memory = m_shared->idle.back();
            m_shared->idle.pop_back();
        }
    }
    if (!memory)
        memory = static_cast<uint8_t*>(av_malloc(bytes));
    if (!memory)
        throw std::bad_alloc();
    std::shared_ptr<Shared> shared = m_shared;
    // The byte count travels with the block, since idleBytes may have changed by the time it is
    // released.
    frame.m_pixels = std::shared_ptr<uint8_t>(memory, [shared, bytes](uint8_t* p) { shared->release(p, bytes); });
    frame.m_size = size;
    frame.m_bytesPerLine = rowBytes;
    return frame;
}

} // namespace olvo
