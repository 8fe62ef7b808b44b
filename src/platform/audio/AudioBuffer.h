#pragma once

#include <cstddef>
#include <vector>

namespace olvo {

// A whole piece of audio in memory: interleaved 32-bit float samples, full
// scale = 1. The offline effects take and return these.
struct AudioBuffer {
    int sampleRate = 48000;
    int channels = 1;
    std::vector<float> samples; // frames × channels, interleaved

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
    double duration() const { return sampleRate > 0 ? static_cast<double>(frames()) / sampleRate : 0; }

    // Throws AudioError(invalidArgument) unless the rate is positive, there
    // are 1 to 32 channels and the samples fill whole frames.
    void validate() const;
    // The same for sound of this rate and channel count that comes in blocks.
    static void validateFormat(int sampleRate, int channels);
};

} // namespace olvo
