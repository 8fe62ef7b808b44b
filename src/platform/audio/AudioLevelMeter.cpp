/*
 * Folds interleaved float or 16-bit samples into a running peak and sum of squares, and publishes
 * a result each time a window of frames fills. Both process overloads feed accumulate once per
 * sample and endFrame once per frame, so a window can span several calls. The finished pair
 * travels through one atomic word, which level unpacks without touching the running fields.
 */
#include "platform/audio/AudioLevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace olvo {

namespace {

// Copies the bits rather than converting the values, with the peak in the upper half. Zero bits
// are 0.0f, so the plain 0 stored by reset unpacks to a silent level.
uint64_t pack(float peak, float rms)
{
    uint32_t a = 0;
    uint32_t b = 0;
    std::memcpy(&a, &peak, sizeof a);
    std::memcpy(&b, &rms, sizeof b);
    return (static_cast<uint64_t>(a) << 32) | b;
}

AudioLevel unpack(uint64_t word)
{
    const auto a = static_cast<uint32_t>(word >> 32);
    const auto b = static_cast<uint32_t>(word);
    AudioLevel level;
    std::memcpy(&level.peak, &a, sizeof a);
    std::memcpy(&level.rms, &b, sizeof b);
    return level;
}

} // namespace

float AudioLevel::toDecibels(float linear)
{
    // The negated test also sends NaN to the floor; the threshold matches it, as 20·log10(1e-6) is
    // -120.
    if (!(linear > 1e-6f))
        return -120.0f;
    return 20.0f * std::log10(linear);
}

AudioLevelMeter::AudioLevelMeter(std::size_t windowFrames)
    : m_windowFrames(std::max<std::size_t>(1, windowFrames))
{
}

void AudioLevelMeter::accumulate(float sample)
{
    // A sample that is not a number counts as full scale: it is a fault worth seeing.
    const float magnitude = std::isfinite(sample) ? std::fabs(sample) : 1.0f;
    m_peak = std::max(m_peak, magnitude);
    m_sumSquares += static_cast<double>(magnitude) * magnitude;
    ++m_samples;
}

void AudioLevelMeter::endFrame()
{
    if (++m_frames < m_windowFrames)
        return;
    // Divides by samples, not frames: two stereo frames holding 1, 0, 0, 0 give sqrt(1/4) = 0.5.
    const auto rms = static_cast<float>(std::sqrt(m_sumSquares / static_cast<double>(std::max<std::size_t>(1, m_samples))));
    m_published.store(pack(m_peak, rms), std::memory_order_release);
    m_frames = 0;
    m_peak = 0;
    m_sumSquares = 0;
    m_samples = 0;
}

void AudioLevelMeter::process(const float* interleaved, std::size_t frames, int channels)
{
    if (!interleaved || channels < 1)
        return;
    for (std::size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            accumulate(interleaved[i * channels + c]);
        endFrame();
    }
}

void AudioLevelMeter::process(const int16_t* interleaved, std::size_t frames, int channels)
{
    if (!interleaved || channels < 1)
        return;
    for (std::size_t i = 0; i < frames; ++i) {
        // -32768 maps to exactly -1, so 16-bit magnitudes never exceed full scale.
        for (int c = 0; c < channels; ++c)
            accumulate(static_cast<float>(interleaved[i * channels + c]) / 32768.0f);
        endFrame();
    }
}

AudioLevel AudioLevelMeter::level() const
{
    return unpack(m_published.load(std::memory_order_acquire));
}

void AudioLevelMeter::reset()
{
    m_frames = 0;
    m_peak = 0;
    m_sumSquares = 0;
    m_samples = 0;
    m_published.store(0, std::memory_order_release);
}

} // namespace olvo
