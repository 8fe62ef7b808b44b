#pragma once

#include "platform/audio/AudioBuffer.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace olvo {

// Pitch and tempo, changed independently of each other, offline over a
// whole buffer (Rubber Band, its finer engine, on the calling thread).
struct TimePitchOptions {
    double pitchCents = 0; // -4800..4800; +1200 is an octave up
    double tempo = 1;      // 0.05..20; 2 plays twice as fast (half as long)
    // Keep the voice's timbre when the pitch moves (off: the timbre moves
    // with the pitch, as a sped-up tape does).
    bool preserveFormants = false;
};

// The result has the input's rate and channels and round(frames / tempo)
// frames. Throws AudioError: invalidArgument for a malformed buffer or a
// setting out of range, processingFailed when the stretcher fails.
AudioBuffer applyTimePitch(const AudioBuffer& input, const TimePitchOptions& options);

// The same on sound too long to hold whole, read twice: the stretcher first
// studies every block of the input in order, then takes the same blocks
// again and hands out its result as it comes, which is the result of
// applyTimePitch to the sample. Blocks are interleaved, at most
// maxBlockFrames frames each. Throws as applyTimePitch.
class TimePitchPasses {
public:
    static constexpr std::size_t maxBlockFrames = 4096;

    TimePitchPasses(int sampleRate, int channels, std::size_t inputFrames, const TimePitchOptions& options);
    ~TimePitchPasses();
    TimePitchPasses(const TimePitchPasses&) = delete;
    TimePitchPasses& operator=(const TimePitchPasses&) = delete;

    // round(inputFrames / tempo).
    std::size_t outputFrames() const { return m_outputFrames; }

    // The first pass.
    void study(const float* interleaved, std::size_t frames, bool last);
    // The second pass: appends the result it has so far to `out`
    // (interleaved), never more than outputFrames() in all; after the last
    // block the result is complete, padded with silence if it came short.
    void process(const float* interleaved, std::size_t frames, bool last, std::vector<float>& out);

private:
    void deinterleave(const float* interleaved, std::size_t frames);
    void retrieve(std::vector<float>& out);

    struct Stretcher;
    std::unique_ptr<Stretcher> m_stretcher;
    std::size_t m_channels;
    std::size_t m_inputFrames;
    std::size_t m_outputFrames;
    std::size_t m_given = 0; // frames of the result handed out
    std::vector<std::vector<float>> m_planes;
    std::vector<const float*> m_planePointers;
    std::vector<float> m_chunk;
    std::vector<float*> m_chunkPointers;
};

// The same length, `cents` higher (or lower).
AudioBuffer shiftPitch(const AudioBuffer& input, double cents);
// The same pitch, played `tempo` times as fast.
AudioBuffer changeTempo(const AudioBuffer& input, double tempo);

} // namespace olvo
