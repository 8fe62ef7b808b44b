#include "platform/audio/AudioEffects.h"

#include "platform/audio/AudioError.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace olvo {

using audio_detail::blend;
using audio_detail::checkRange;

void audio_detail::checkRange(double value, double low, double high, const char* what)
{
    if (!(value >= low && value <= high))
        throw AudioError(AudioError::Kind::invalidArgument, QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(value));
}

namespace {

double nyquist(const AudioBuffer& buffer)
{
    return buffer.sampleRate / 2.0;
}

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
    static Biquad butterworth(double frequency, double rate, bool highPass)
    {
        const double w0 = 2 * std::numbers::pi * frequency / rate;
        const double cosw = std::cos(w0);
        const double alpha = std::sin(w0) / std::numbers::sqrt2; // sin ω0 / 2Q with Q = 1/√2
        const double a0 = 1 + alpha;
        Biquad q;
        if (highPass) {
            q.b0 = (1 + cosw) / 2 / a0;
            q.b1 = -(1 + cosw) / a0;
        } else {
            q.b0 = (1 - cosw) / 2 / a0;
            q.b1 = (1 - cosw) / a0;
        }
        q.b2 = q.b0;
        q.a1 = -2 * cosw / a0;
        q.a2 = (1 - alpha) / a0;
        return q;
    }
};

} // namespace

void applyDistortion(AudioBuffer& buffer, const DistortionOptions& options)
{
    buffer.validate();
    checkRange(options.driveDecibels, 0, 60, "drive (dB)");
    checkRange(options.mix, 0, 1, "mix");
    const double gain = std::pow(10.0, options.driveDecibels / 20.0);
    const double norm = 1.0 / std::tanh(gain);
    for (float& sample : buffer.samples)
        sample = blend(sample, static_cast<float>(std::tanh(gain * sample) * norm), options.mix);
}

void applyRingModulator(AudioBuffer& buffer, const RingModulatorOptions& options)
{
    buffer.validate();
    checkRange(options.frequency, 1e-6, nyquist(buffer) - 1e-6, "carrier frequency (Hz)");
    checkRange(options.mix, 0, 1, "mix");
    const auto channels = static_cast<std::size_t>(buffer.channels);
    const double step = 2 * std::numbers::pi * options.frequency / buffer.sampleRate;
    for (std::size_t i = 0; i < buffer.frames(); ++i) {
        const double carrier = std::sin(step * static_cast<double>(i));
        for (std::size_t c = 0; c < channels; ++c) {
            float& sample = buffer.samples[i * channels + c];
            sample = blend(sample, static_cast<float>(sample * carrier), options.mix);
        }
    }
}

void applyEcho(AudioBuffer& buffer, const EchoOptions& options)
{
    buffer.validate();
    checkRange(options.delay, 1e-6, 10, "echo delay (s)");
    checkRange(options.feedback, 0, 0.95, "echo feedback");
    checkRange(options.mix, 0, 1, "mix");
    const auto channels = static_cast<std::size_t>(buffer.channels);
    const auto delayFrames = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(options.delay * buffer.sampleRate)));
    std::vector<float> line(delayFrames * channels, 0.0f);
    std::size_t at = 0;
    for (std::size_t i = 0; i < buffer.frames(); ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
            float& sample = buffer.samples[i * channels + c];
            float& slot = line[at * channels + c];
            const float delayed = slot;
            slot = static_cast<float>(sample + options.feedback * delayed);
            sample = blend(sample, delayed, options.mix);
        }
        at = (at + 1) % delayFrames;
    }
}

void applyBandPass(AudioBuffer& buffer, const BandPassOptions& options)
{
    buffer.validate();
    checkRange(options.lowHz, 1e-3, nyquist(buffer), "band low edge (Hz)");
    checkRange(options.highHz, options.lowHz + 1e-3, nyquist(buffer) * 0.999, "band high edge (Hz)");
    checkRange(options.stages, 1, 8, "band-pass stages");
    const auto channels = static_cast<std::size_t>(buffer.channels);
    std::vector<Biquad> sections;
    for (int s = 0; s < options.stages; ++s) {
        sections.push_back(Biquad::butterworth(options.lowHz, buffer.sampleRate, true));
        sections.push_back(Biquad::butterworth(options.highHz, buffer.sampleRate, false));
    }
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<Biquad> chain = sections;
        for (std::size_t i = 0; i < buffer.frames(); ++i) {
            float& sample = buffer.samples[i * channels + c];
            double value = sample;
            for (Biquad& q : chain)
                value = q.process(value);
            sample = static_cast<float>(value);
        }
    }
}

} // namespace olvo
