/*
 * Applies distortion, ring modulation, echo and band-pass filtering to interleaved float samples
 * in place. The functions that take an AudioBuffer validate it first; for distortion, ring
 * modulation and band-pass they then hand its samples to the block version. RingModulator and
 * BandPass carry their phase or filter memory between calls, so one object must see the blocks of
 * one sound in order. Echo works on a whole buffer and keeps its delay line locally.
 */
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
    // Written as a negated test so that NaN, which fails both comparisons, is rejected too.
    if (!(value >= low && value <= high))
        throw AudioError(AudioError::Kind::invalidArgument, QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(value));
}

// At a quarter of the rate cosw is 0 and a0 is about 1.707, so the low-pass gets b0 = 0.293, b1 =
// 0.586 and a2 = 0.172. Its gain for a constant signal is then 1.172 / 1.172 = 1. The high-pass
// has b1 negated, so its b terms sum to 0 and a constant signal is removed.
audio_detail::Biquad audio_detail::Biquad::butterworth(double frequency, double rate, bool highPass)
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

void applyDistortion(float* interleaved, std::size_t samples, const DistortionOptions& options)
{
    checkRange(options.driveDecibels, 0, 60, "drive (dB)");
    checkRange(options.mix, 0, 1, "mix");
    const double gain = std::pow(10.0, options.driveDecibels / 20.0);
    // A drive of at least 0 dB keeps gain at 1 or more, so tanh(gain) is never near zero. At 20 dB
    // the gain is 10, and a sample of 0.1 becomes about 0.76 while 1.0 stays 1.0.
    const double norm = 1.0 / std::tanh(gain);
    for (std::size_t i = 0; i < samples; ++i)
        interleaved[i] = blend(interleaved[i], static_cast<float>(std::tanh(gain * interleaved[i]) * norm), options.mix);
}

void applyDistortion(AudioBuffer& buffer, const DistortionOptions& options)
{
    buffer.validate();
    applyDistortion(buffer.samples.data(), buffer.samples.size(), options);
}

RingModulator::RingModulator(int sampleRate, int channels, const RingModulatorOptions& options)
    : m_channels(static_cast<std::size_t>(channels))
    , m_step(2 * std::numbers::pi * options.frequency / sampleRate)
    , m_mix(options.mix)
{
    AudioBuffer::validateFormat(sampleRate, channels);
    checkRange(options.frequency, 1e-6, sampleRate / 2.0 - 1e-6, "carrier frequency (Hz)");
    checkRange(options.mix, 0, 1, "mix");
}

void RingModulator::process(float* interleaved, std::size_t frames)
{
    for (std::size_t i = 0; i < frames; ++i) {
        // The phase comes from the absolute frame number, not a running sum, so block borders
        // leave no jump and rounding errors do not add up. At 60 Hz and 48000 Hz a cycle takes 800
        // frames, with its peak at frame 200.
        const double carrier = std::sin(m_step * static_cast<double>(m_frame + i));
        for (std::size_t c = 0; c < m_channels; ++c) {
            float& sample = interleaved[i * m_channels + c];
            sample = blend(sample, static_cast<float>(sample * carrier), m_mix);
        }
    }
    m_frame += frames;
}

void applyRingModulator(AudioBuffer& buffer, const RingModulatorOptions& options)
{
    buffer.validate();
    RingModulator(buffer.sampleRate, buffer.channels, options).process(buffer.samples.data(), buffer.frames());
}

void applyEcho(AudioBuffer& buffer, const EchoOptions& options)
{
    buffer.validate();
    checkRange(options.delay, 1e-6, 10, "echo delay (s)");
    checkRange(options.feedback, 0, 0.95, "echo feedback");
    checkRange(options.mix, 0, 1, "mix");
    const auto channels = static_cast<std::size_t>(buffer.channels);
    // At least one frame, because a tiny delay would round to 0 and break the modulo below.
    const auto delayFrames = std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(options.delay * buffer.sampleRate)));
    std::vector<float> line(delayFrames * channels, 0.0f);
    std::size_t at = 0;
    for (std::size_t i = 0; i < buffer.frames(); ++i) {
        for (std::size_t c = 0; c < channels; ++c) {
            float& sample = buffer.samples[i * channels + c];
            float& slot = line[at * channels + c];
            const float delayed = slot;
            // Stored before sample is overwritten, so the line is fed by the dry input and not by
            // the mix. With feedback 0.4 and a delay of 12000 frames, a single 1.0 comes back as
            // 1.0, 0.4 and 0.16 at frames 12000, 24000 and 36000, each then scaled by mix.
            slot = static_cast<float>(sample + options.feedback * delayed);
            sample = blend(sample, delayed, options.mix);
        }
        at = (at + 1) % delayFrames;
    }
}

BandPass::BandPass(int sampleRate, int channels, const BandPassOptions& options)
{
    AudioBuffer::validateFormat(sampleRate, channels);
    const double nyquist = sampleRate / 2.0;
    checkRange(options.lowHz, 1e-3, nyquist, "band low edge (Hz)");
    // The upper limit keeps the low-pass short of half the rate, where alpha would reach 0. At
    // 48000 Hz it is 23976 Hz.
    checkRange(options.highHz, options.lowHz + 1e-3, nyquist * 0.999, "band high edge (Hz)");
    checkRange(options.stages, 1, 8, "band-pass stages");
    std::vector<audio_detail::Biquad> sections;
    // Each section is 3 dB down at its edge, so two stages are 6 dB down there.
    for (int s = 0; s < options.stages; ++s) {
        sections.push_back(audio_detail::Biquad::butterworth(options.lowHz, sampleRate, true));
        sections.push_back(audio_detail::Biquad::butterworth(options.highHz, sampleRate, false));
    }
    // Each channel gets its own copy of the sections, since their memory must not mix channels.
    m_chains.assign(static_cast<std::size_t>(channels), sections);
}

void BandPass::process(float* interleaved, std::size_t frames)
{
    const std::size_t channels = m_chains.size();
    for (std::size_t c = 0; c < channels; ++c) {
        // Must be a reference, like q below: the sections keep their memory here for the next
        // block.
        std::vector<audio_detail::Biquad>& chain = m_chains[c];
        for (std::size_t i = 0; i < frames; ++i) {
            float& sample = interleaved[i * channels + c];
            double value = sample;
            for (audio_detail::Biquad& q : chain)
                value = q.process(value);
            sample = static_cast<float>(value);
        }
    }
}

void applyBandPass(AudioBuffer& buffer, const BandPassOptions& options)
{
    buffer.validate();
    BandPass(buffer.sampleRate, buffer.channels, options).process(buffer.samples.data(), buffer.frames());
}

} // namespace olvo
