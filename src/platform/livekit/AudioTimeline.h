#pragma once

// Mixer audio on one sample clock (internal to platform/livekit).

#include <cstddef>
#include <cstdint>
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

} // namespace olvo::livekit_detail
