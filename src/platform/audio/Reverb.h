#pragma once

#include "platform/audio/AudioBuffer.h"

#include <cstddef>
#include <memory>

namespace olvo {

// A room's reverberation: eight damped feedback combs in parallel and four
// all-pass diffusers in series per channel (each channel slightly detuned
// from the others so that stereo stays wide). The combs are tuned so that
// the tail falls by 60 dB in `decaySeconds` and the tail carries about as
// much energy as the sound that excites it.
struct ReverbOptions {
    double decaySeconds = 2.0;  // time to fall by 60 dB, 0.1..20
    double damping = 0.3;       // 0..0.99; more loses the highs sooner
    double roomSize = 1.0;      // 0.25..4, scales the comb and diffuser lengths
    double preDelaySeconds = 0; // 0..1, before the first reflection
    double mix = 0.5;           // 0 dry only .. 1 reverb only

    // A large concert hall: long, bright tail.
    static ReverbOptions largeHall();
    // A cathedral: a very long, darker tail in a bigger space.
    static ReverbOptions cathedral();
};

// In place; the buffer keeps its length (the tail past the end is cut).
// Throws AudioError(invalidArgument) for a malformed buffer or a setting
// out of range.
void applyReverb(AudioBuffer& buffer, const ReverbOptions& options);

// The same on sound that comes in blocks (interleaved): the tail of one
// block rings on into the next, so the blocks in turn come out as the
// whole buffer would. Throws as applyReverb when it is made.
class Reverb {
public:
    Reverb(int sampleRate, int channels, const ReverbOptions& options);
    ~Reverb();
    Reverb(Reverb&&) noexcept;
    Reverb& operator=(Reverb&&) noexcept;

    void process(float* interleaved, std::size_t frames);

private:
    struct Channels;
    std::unique_ptr<Channels> m_channels;
    double m_mix;
};

} // namespace olvo
