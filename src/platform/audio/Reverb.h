#pragma once

#include "platform/audio/AudioBuffer.h"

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

} // namespace olvo
