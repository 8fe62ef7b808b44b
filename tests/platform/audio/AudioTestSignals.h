#pragma once

#include "platform/audio/AudioBuffer.h"

#include <cstddef>
#include <vector>

namespace olvo::test {

// A sine of `frequency` Hz and `amplitude`, the same on every channel.
AudioBuffer sineBuffer(double frequency, double seconds, double amplitude = 0.5, int sampleRate = 48000,
                       int channels = 1);
// Silence with a single sample of 1 at `at` seconds on every channel.
AudioBuffer impulseBuffer(double seconds, double at = 0, int sampleRate = 48000, int channels = 1);

// One channel of an interleaved buffer, from `fromSeconds` to `toSeconds`
// (clamped to the buffer; a negative end means the end of the buffer).
std::vector<float> channelOf(const AudioBuffer& buffer, int channel = 0, double fromSeconds = 0,
                             double toSeconds = -1);

// The amplitude of the component at `frequency` (a sine of amplitude a reads a).
double toneAmplitude(const std::vector<float>& samples, double frequency, int sampleRate);
// The median of toneAmplitude() over the 0.1 s windows of `samples`: a dropout
// in one window (the machine busy with other tests) does not count. 0 for
// less than one window.
double steadyToneAmplitude(const std::vector<float>& samples, double frequency, int sampleRate);
// The frequency of a clean tone, from its rising zero crossings.
double zeroCrossingFrequency(const std::vector<float>& samples, int sampleRate);
double rmsOf(const std::vector<float>& samples);
double peakOf(const std::vector<float>& samples);

} // namespace olvo::test
