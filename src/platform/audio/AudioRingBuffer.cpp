/*
 * Moves interleaved frames through a circular buffer using two counters that are reduced modulo
 * the capacity only when indexing. Each side loads its own counter relaxed, since only it stores
 * there, and the other's with acquire. It copies first and publishes its counter with release
 * last, so the other side sees finished samples or freed room, never a copy in progress.
 */
#include "platform/audio/AudioRingBuffer.h"

#include <algorithm>
#include <cstring>

namespace olvo {

// The buffer size uses the clamped members, so both must stay declared before m_samples.
AudioRingBuffer::AudioRingBuffer(std::size_t capacityFrames, int channels)
    : m_capacity(std::max<std::size_t>(1, capacityFrames))
    , m_channels(std::max(1, channels))
    , m_samples(m_capacity * static_cast<std::size_t>(m_channels))
{
}

std::size_t AudioRingBuffer::write(const float* interleaved, std::size_t frames)
{
    const std::size_t written = m_written.load(std::memory_order_relaxed);
    const std::size_t read = m_read.load(std::memory_order_acquire);
    const std::size_t count = std::min(frames, m_capacity - (written - read));
    const auto channels = static_cast<std::size_t>(m_channels);
    std::size_t done = 0;
    // Runs at most twice, split at the buffer's end: with capacity 8, written 14 and read 10, four
    // frames go to slots 6 and 7, then 0 and 1.
    while (done < count) {
        const std::size_t at = (written + done) % m_capacity;
        const std::size_t run = std::min(count - done, m_capacity - at);
        std::memcpy(m_samples.data() + at * channels, interleaved + done * channels, run * channels * sizeof(float));
        done += run;
    }
    m_written.store(written + count, std::memory_order_release);
    return count;
}

std::size_t AudioRingBuffer::read(float* interleaved, std::size_t frames)
{
    const std::size_t read = m_read.load(std::memory_order_relaxed);
    const std::size_t written = m_written.load(std::memory_order_acquire);
    const std::size_t count = std::min(frames, written - read);
    const auto channels = static_cast<std::size_t>(m_channels);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t at = (read + done) % m_capacity;
        const std::size_t run = std::min(count - done, m_capacity - at);
        std::memcpy(interleaved + done * channels, m_samples.data() + at * channels, run * channels * sizeof(float));
        done += run;
    }
    m_read.store(read + count, std::memory_order_release);
    return count;
}

std::size_t AudioRingBuffer::readableFrames() const
{
    // The read counter first: it never passes the write counter read after it.
    const std::size_t read = m_read.load(std::memory_order_acquire);
    return m_written.load(std::memory_order_acquire) - read;
}

std::size_t AudioRingBuffer::writableFrames() const
{
    return m_capacity - readableFrames();
}

void AudioRingBuffer::clear()
{
    // Only the counter moves; frames published after this load stay queued.
    m_read.store(m_written.load(std::memory_order_acquire), std::memory_order_release);
}

} // namespace olvo
