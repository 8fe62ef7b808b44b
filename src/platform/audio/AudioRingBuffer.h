#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace olvo {

// A fixed-size queue of interleaved float frames between one producer thread
// (a decoder) and one consumer thread (an output's source). Neither side ever
// blocks or allocates: a write takes what fits, a read gives what is there.
class AudioRingBuffer {
public:
    // Holds up to `capacityFrames` frames of `channels` channels (both at least 1).
    AudioRingBuffer(std::size_t capacityFrames, int channels);

    // Producer: appends up to `frames` frames; returns how many fitted.
    std::size_t write(const float* interleaved, std::size_t frames);
    // Consumer: takes up to `frames` frames; returns how many were there.
    std::size_t read(float* interleaved, std::size_t frames);

    std::size_t readableFrames() const;
    std::size_t writableFrames() const;
    std::size_t capacityFrames() const { return m_capacity; }
    int channels() const { return m_channels; }

    // Consumer: drops everything queued (the producer may go on writing).
    void clear();

private:
    std::size_t m_capacity;
    int m_channels;
    std::vector<float> m_samples;
    // Frame counters that only grow; their difference is the fill level.
    std::atomic<std::size_t> m_written{0};
    std::atomic<std::size_t> m_read{0};
};

} // namespace olvo
