/*
 * Makes test signals and measures recorded ones. The two generators fill interleaved buffers,
 * channelOf() cuts one channel out of such a buffer, and the measuring functions take the
 * resulting plain sample vector. They keep no state, and the measurements return 0 for input too
 * short to measure.
 */
#include "platform/audio/AudioTestSignals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace olvo::test {

AudioBuffer sineBuffer(double frequency, double seconds, double amplitude, int sampleRate, int channels)
{
    AudioBuffer buffer;
    buffer.sampleRate = sampleRate;
    buffer.channels = channels;
    // Rounds instead of truncating, so that a product a hair below a whole number does not cost a
    // frame.
    const auto frames = static_cast<std::size_t>(std::lround(seconds * sampleRate));
    buffer.samples.resize(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate));
        for (int c = 0; c < channels; ++c)
            buffer.samples[i * channels + c] = value;
    }
    return buffer;
}

AudioBuffer impulseBuffer(double seconds, double at, int sampleRate, int channels)
{
    AudioBuffer buffer;
    buffer.sampleRate = sampleRate;
    buffer.channels = channels;
    const auto frames = static_cast<std::size_t>(std::lround(seconds * sampleRate));
    buffer.samples.assign(frames * static_cast<std::size_t>(channels), 0.0f);
    const auto index = static_cast<std::size_t>(std::lround(at * sampleRate));
    // An index at or past the end leaves the buffer silent instead of writing outside it.
    for (int c = 0; c < channels && index < frames; ++c)
        buffer.samples[index * channels + c] = 1.0f;
    return buffer;
}

std::vector<float> channelOf(const AudioBuffer& buffer, int channel, double fromSeconds, double toSeconds)
{
    const std::size_t frames = buffer.frames();
    // The start is raised to 0 before the cast, because converting a negative double to an
    // unsigned type is undefined. A start past the end gives an empty result.
    const auto from = std::min(frames, static_cast<std::size_t>(std::max(0.0, fromSeconds) * buffer.sampleRate));
    const std::size_t to =
        toSeconds < 0 ? frames : std::min(frames, static_cast<std::size_t>(toSeconds * buffer.sampleRate));
    std::vector<float> out;
    for (std::size_t i = from; i < to; ++i)
        out.push_back(buffer.samples[i * buffer.channels + channel]);
    return out;
}

double toneAmplitude(const std::vector<float>& samples, double frequency, int sampleRate)
{
    if (samples.empty())
        return 0;
    double re = 0;
    double im = 0;
    const double step = 2 * std::numbers::pi * frequency / sampleRate;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        re += samples[i] * std::cos(step * static_cast<double>(i));
        im += samples[i] * std::sin(step * static_cast<double>(i));
    }
    // Correlates with a cosine and a sine and takes the length of the two sums, so the phase does
    // not matter. Over whole periods a sine of amplitude a sums to a * n / 2, which the factor 2 /
    // n turns back into a.
    return 2 * std::hypot(re, im) / static_cast<double>(samples.size());
}

double steadyToneAmplitude(const std::vector<float>& samples, double frequency, int sampleRate)
{
    // At 48000 Hz a window has 4800 samples, which is 44 whole periods of a 440 Hz tone. Samples
    // after the last full window are ignored.
    const auto window = static_cast<std::size_t>(sampleRate / 10);
    std::vector<double> amplitudes;
    for (std::size_t at = 0; at + window <= samples.size(); at += window)
        amplitudes.push_back(toneAmplitude(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                                              samples.begin() + static_cast<std::ptrdiff_t>(at + window)),
                                           frequency, sampleRate));
    if (amplitudes.empty())
        return 0;
    std::sort(amplitudes.begin(), amplitudes.end());
    // With an even count this is the upper of the two middle values: of 4 windows, the third
    // smallest.
    return amplitudes[amplitudes.size() / 2];
}

double zeroCrossingFrequency(const std::vector<float>& samples, int sampleRate)
{
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // Places the crossing between the two samples by linear interpolation: -0.25 at index
            // 10 and 0.75 at index 11 give 10.25. The divisor cannot be 0, as one sample is
            // negative and the other is not.
            const double at = static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    // The first crossing only opens the count, so `crossings` is the number of periods: rising
    // crossings at 10, 110 and 210 give 2 * 48000 / 200 = 480 Hz.
    return crossings > 0 ? crossings * sampleRate / (last - first) : 0;
}

double rmsOf(const std::vector<float>& samples)
{
    double sum = 0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

double peakOf(const std::vector<float>& samples)
{
    double peak = 0;
    for (float s : samples)
        peak = std::max(peak, static_cast<double>(std::fabs(s)));
    return peak;
}

} // namespace olvo::test
