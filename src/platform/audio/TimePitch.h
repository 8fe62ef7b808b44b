#pragma once

#include "platform/audio/AudioBuffer.h"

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

// The same length, `cents` higher (or lower).
AudioBuffer shiftPitch(const AudioBuffer& input, double cents);
// The same pitch, played `tempo` times as fast.
AudioBuffer changeTempo(const AudioBuffer& input, double tempo);

} // namespace olvo
