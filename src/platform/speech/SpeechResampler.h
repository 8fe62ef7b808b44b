#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace olvo {

// Turns interleaved 32-bit float sound of any rate and channel count into
// the speech recogniser's 16 kHz mono signed 16-bit samples (the channels
// averaged), one piece after another. Not thread-safe.
class SpeechResampler {
public:
    // Throws std::runtime_error when the conversion cannot be set up
    // (a rate or channel count that is not positive).
    SpeechResampler(int inputRate, int inputChannels);
    ~SpeechResampler();

    SpeechResampler(const SpeechResampler&) = delete;
    SpeechResampler& operator=(const SpeechResampler&) = delete;

    // Converts `frameCount` frames and returns the samples ready so far.
    std::vector<int16_t> convert(const float* interleaved, int64_t frameCount);
    // The samples still held back by the filter, at the end of the sound.
    std::vector<int16_t> finish();

private:
    std::vector<int16_t> run(const float* interleaved, int frameCount);

    struct Context;
    std::unique_ptr<Context> m_context;
    int m_inputRate;
    int m_inputChannels;
};

} // namespace olvo
