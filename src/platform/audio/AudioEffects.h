#pragma once

#include "platform/audio/AudioBuffer.h"

#include <cstddef>
#include <vector>

namespace olvo {

// Offline effects over whole buffers, in place. Each keeps the buffer's
// length (a tail that would run past the end is cut) and blends its result
// with the original: mix 0 leaves the buffer as it was, 1 keeps only the
// effect. Each throws AudioError(invalidArgument) for a malformed buffer or a
// setting out of range. The reverb is in Reverb.h.

// Soft clipping: each sample is driven into a tanh curve and scaled back so
// that full scale stays full scale. Adds odd harmonics; more drive, more of them.
struct DistortionOptions {
    double driveDecibels = 20; // 0..60
    double mix = 1;            // 0..1
};
void applyDistortion(AudioBuffer& buffer, const DistortionOptions& options);

// Multiplies the signal by a sine carrier: a tone at f becomes the pair
// f − carrier and f + carrier, the metallic voice of a robot.
struct RingModulatorOptions {
    double frequency = 60; // the carrier, Hz, above 0 and below half the rate
    double mix = 1;
};
void applyRingModulator(AudioBuffer& buffer, const RingModulatorOptions& options);

// Repeats of the signal every `delay` seconds, each `feedback` times the one
// before.
struct EchoOptions {
    double delay = 0.25;   // seconds, above 0 and at most 10
    double feedback = 0.4; // 0..0.95
    double mix = 0.5;
};
void applyEcho(AudioBuffer& buffer, const EchoOptions& options);

// Keeps the band between two frequencies: high-pass at lowHz and low-pass at
// highHz, each a cascade of second-order Butterworth sections (12 dB per
// octave each), the narrow voice of a megaphone or a telephone.
struct BandPassOptions {
    double lowHz = 500;   // above 0
    double highHz = 3000; // above lowHz, below half the rate
    int stages = 2;       // sections per edge, 1..8
};
void applyBandPass(AudioBuffer& buffer, const BandPassOptions& options);

namespace audio_detail {

// A second-order section in transposed direct form II, coefficients
// normalised by a0.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1 = 0, z2 = 0;

    double process(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }

    // Butterworth (Q = 1/√2) high- or low-pass at `frequency`.
    static Biquad butterworth(double frequency, double rate, bool highPass);
};

} // namespace audio_detail

// The same effects on sound that comes in blocks (interleaved, `channels`
// samples a frame), for sound too long to hold whole: each keeps its state
// from one block to the next, so the blocks in turn come out as the whole
// buffer would. The settings are checked as above when they are made.
void applyDistortion(float* interleaved, std::size_t samples, const DistortionOptions& options);

class RingModulator {
public:
    RingModulator(int sampleRate, int channels, const RingModulatorOptions& options);
    void process(float* interleaved, std::size_t frames);

private:
    std::size_t m_channels;
    double m_step;
    double m_mix;
    std::size_t m_frame = 0; // of the next block's first frame
};

class BandPass {
public:
    BandPass(int sampleRate, int channels, const BandPassOptions& options);
    void process(float* interleaved, std::size_t frames);

private:
    std::vector<std::vector<audio_detail::Biquad>> m_chains; // by channel
};

namespace audio_detail {

// Throws AudioError(invalidArgument) naming `what` unless
// low <= value <= high (and value is a number).
void checkRange(double value, double low, double high, const char* what);
// out = (1 − mix)·dry + mix·wet.
inline float blend(float dry, float wet, double mix)
{
    return static_cast<float>((1.0 - mix) * dry + mix * wet);
}

} // namespace audio_detail

} // namespace olvo
