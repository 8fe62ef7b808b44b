/*
 * Turns timed chunks into one continuous run of samples, and holds sound that comes before a clock
 * exists. The timeline compares each chunk's time with the end of what it has laid, counted in
 * frames from its start, then pads or cuts. The preroll is a bounded queue that release() empties.
 */
#include "platform/livekit/AudioTimeline.h"

#include <algorithm>
#include <cmath>

namespace olvo::livekit_detail {

AudioTimeline::AudioTimeline(int sampleRate, int channels, double toleranceSeconds)
    : m_sampleRate(sampleRate)
    , m_channels(channels)
    , m_tolerance(toleranceSeconds)
{
}

void AudioTimeline::place(const float* interleaved, std::size_t frames, double seconds, std::vector<float>& out)
{
    if (!m_started) {
        m_start = m_fixedStart ? *m_fixedStart : std::max(seconds, 0.0);
        m_started = true;
    }
    const double expected = m_start + double(m_frames) / m_sampleRate;
    const double delta = seconds - expected;
    std::size_t skip = 0;
    if (delta > m_tolerance) {
        // At 48 kHz a chunk 0.05 s late brings 2400 frames of silence; they count in m_frames, so
        // the next chunk is measured from after them.
        const auto gap = std::size_t(std::llround(delta * m_sampleRate));
        out.insert(out.end(), gap * std::size_t(m_channels), 0.0f);
        m_frames += int64_t(gap);
    } else if (delta < -m_tolerance) {
        // Capped at the chunk's length: a chunk that lies wholly in the past adds nothing.
        skip = std::min(frames, std::size_t(std::llround(-delta * m_sampleRate)));
    }
    const std::size_t channels = std::size_t(m_channels);
    out.insert(out.end(), interleaved + skip * channels, interleaved + frames * channels);
    m_frames += int64_t(frames - skip);
}

AudioPreroll::AudioPreroll(int sampleRate, int channels, std::size_t maxChunks)
    : m_sampleRate(sampleRate)
    , m_channels(channels)
    , m_maxChunks(maxChunks)
{
}

void AudioPreroll::keep(const float* interleaved, std::size_t frames, double time)
{
    m_chunks.push_back({std::vector<float>(interleaved, interleaved + frames * std::size_t(m_channels)), time});
    while (m_chunks.size() > m_maxChunks)
        m_chunks.pop_front();
}

} // namespace olvo::livekit_detail
