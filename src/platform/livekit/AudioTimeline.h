#pragma once

// Mixer audio on one sample clock (internal to platform/livekit).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace olvo::livekit_detail {

// Lays chunks of audio that carry their own times end to end, so that an
// encoder that counts samples stays on the mixer's clock: a gap (chunks the
// encoder's queue dropped, a stall of the mixer) becomes silence, and what
// overlaps the audio already laid down is cut off. Differences within the
// tolerance are left alone, so the rounding of the chunk times never
// splits a chunk.
class AudioTimeline {
public:
    AudioTimeline(int sampleRate, int channels, double toleranceSeconds = 0.03);

    // Where the first sample lies; without it, at the first chunk's time
    // (not before 0).
    void setStart(double seconds) { m_fixedStart = seconds; }

    // Appends to `out` (interleaved) what a chunk of `frames` frames at
    // `seconds` adds to the timeline.
    void place(const float* interleaved, std::size_t frames, double seconds, std::vector<float>& out);

    bool isStarted() const { return m_started; }
    double start() const { return m_start; }
    int64_t frames() const { return m_frames; }

private:
    int m_sampleRate;
    int m_channels;
    double m_tolerance;
    std::optional<double> m_fixedStart;
    bool m_started = false;
    double m_start = 0;
    int64_t m_frames = 0;
};

// The sound an output gets before the first picture starts its clock (the
// mixer may hand over the sound of a moment before its picture, which takes
// longer to make): the latest chunks are kept, and those that reach past the
// picture's time go first once it comes. Not thread-safe: its owner locks.
class AudioPreroll {
public:
    explicit AudioPreroll(int sampleRate, int channels, std::size_t maxChunks = 100);

    void keep(const float* interleaved, std::size_t frames, double time);
    // Hands each kept chunk that reaches past `origin` to `take(samples,
    // seconds from origin)`, in order, and keeps nothing more.
    template <typename Take>
    void release(double origin, Take take)
    {
        for (Chunk& chunk : m_chunks) {
            const double from = chunk.time - origin;
            if (from + double(chunk.samples.size()) / double(m_channels) / m_sampleRate > 0)
                take(std::move(chunk.samples), from);
        }
        m_chunks.clear();
    }
    void clear() { m_chunks.clear(); }

private:
    struct Chunk {
        std::vector<float> samples;
        double time = 0;
    };
    int m_sampleRate;
    int m_channels;
    std::size_t m_maxChunks;
    std::deque<Chunk> m_chunks;
};

} // namespace olvo::livekit_detail
