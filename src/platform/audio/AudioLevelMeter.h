#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace olvo {

// The level of a stretch of audio, full scale = 1.
struct AudioLevel {
    float peak = 0; // the largest absolute sample
    float rms = 0;  // the root mean square of every sample of every channel

    // 20·log10(linear), never below -120 dB (silence).
    static float toDecibels(float linear);
    float peakDecibels() const { return toDecibels(peak); }
    float rmsDecibels() const { return toDecibels(rms); }
};

// Measures peak and RMS over consecutive windows of a fixed number of frames.
// One thread feeds it (the audio thread); any thread reads the level of the
// last complete window.
class AudioLevelMeter {
public:
    // A window of at least one frame.
    explicit AudioLevelMeter(std::size_t windowFrames);

    void process(const float* interleaved, std::size_t frames, int channels);
    void process(const int16_t* interleaved, std::size_t frames, int channels);

    // The level of the last complete window; zero before the first one.
    AudioLevel level() const;
    // Forgets the running window and the published level.
    void reset();

    std::size_t windowFrames() const { return m_windowFrames; }

private:
    void accumulate(float sample);
    void endFrame();

    std::size_t m_windowFrames;
    // The running window (feeding thread only).
    std::size_t m_frames = 0;
    float m_peak = 0;
    double m_sumSquares = 0;
    std::size_t m_samples = 0;
    // The published level: peak and RMS as the two halves of one word, so a
    // reader never sees one window's peak with another's RMS.
    std::atomic<uint64_t> m_published{0};
};

} // namespace olvo
