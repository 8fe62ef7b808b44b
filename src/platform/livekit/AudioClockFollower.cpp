/*
 * Resamples audio from a ring buffer at a slightly varying rate, so that the reading position
 * follows a target, and adds the result to the output. sync() sets the position; until then
 * pullInto() adds nothing. For each block, steer() turns the distance to the target into a rate
 * correction, and pullInto() tops up the history from the ring, weighs it with the filter rows
 * built in the constructor and moves the position on. framesNeededFor() can be asked before
 * steer(), since it reckons with the largest correction.
 */
#include "platform/livekit/AudioClockFollower.h"

#include "platform/audio/AudioRingBuffer.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

double sinc(double x)
{
    if (x == 0)
        return 1;
    return std::sin(M_PI * x) / (M_PI * x);
}

// The Blackman window over -width…width.
double blackman(double x, double width)
{
    if (std::abs(x) >= width)
        return 0;
    // t runs from 0 to 1 across the window; at x = 0 it is 0.5 and the terms add up to 0.42 + 0.5
    // + 0.08 = 1.
    const double t = (x + width) / (2 * width);
    return 0.42 - 0.5 * std::cos(2 * M_PI * t) + 0.08 * std::cos(4 * M_PI * t);
}

} // namespace

// There is one row more than there are phases, so that the last phase also has a row above it to
// blend with.
AudioClockFollower::AudioClockFollower(int channels, int sampleRate)
    : m_channels(std::max(1, channels))
    , m_sampleRate(std::max(1, sampleRate))
    , m_rows(phases + 1)
{
    // Row q interpolates at fraction q ÷ phases: tap t weighs input frame
    // index - halfTaps + 1 + t. Each row sums to 1, so a steady level stays.
    for (int q = 0; q <= phases; ++q) {
        const double fraction = double(q) / phases;
        double sum = 0;
        for (int t = 0; t < 2 * halfTaps; ++t) {
            const double x = double(t - halfTaps + 1) - fraction;
            const double weight = sinc(x) * blackman(x, halfTaps);
            m_rows[std::size_t(q)][std::size_t(t)] = float(weight);
            sum += weight;
        }
        for (float& weight : m_rows[std::size_t(q)])
            weight = float(weight / sum);
    }
}

void AudioClockFollower::sync(double position)
{
    // Going back, the frames passed over play as silence, not again; going
    // on, what was read already plays on where it belongs.
    if (position < this->position())
        m_history.clear();
    // Rounding down keeps the fraction in 0…1 for negative positions too: -0.25 becomes index -1
    // and fraction 0.75.
    const double whole = std::floor(position);
    m_index = int64_t(whole);
    m_fraction = position - whole;
    m_smoothed = 0;
    m_synced = true;
}

void AudioClockFollower::reset()
{
    m_synced = false;
    m_index = 0;
    m_fraction = 0;
    m_ratio = 1;
    m_correction = 0;
    m_smoothed = 0;
    m_integral = 0;
    m_history.clear();
}

void AudioClockFollower::setRatio(double ratio)
{
    // Written this way round, the test turns away NaN along with zero and negative ratios.
    if (!(ratio > 0) || ratio == m_ratio)
        return;
    // A new measure of the input's clock: the drift learnt against the old
    // one no longer holds.
    m_ratio = ratio;
    m_integral = 0;
}

int64_t AudioClockFollower::framesNeededFor(std::size_t frames) const
{
    if (frames == 0)
        return 0;
    // At the fastest rate the next steer() may choose.
    const double last = position() + double(frames - 1) * m_ratio * (1.0 + maxCorrection);
    // The final tap lies halfTaps frames past the index; the 1 more turns that frame's index into
    // a count from input frame 0.
    return int64_t(std::floor(last)) + halfTaps + 1;
}

// The smoothed distance drives the correction directly, while its integral learns a lasting drift,
// so a correction can remain once the distance has closed. Both are in input frames; dividing by
// the frames that pass in closingSeconds makes them a relative change of rate.
void AudioClockFollower::steer(double target, std::size_t frames)
{
    const double seconds = double(frames) / m_sampleRate;
    const double ahead = target - position(); // > 0: the input's clock has run on
    m_smoothed += (ahead - m_smoothed) * std::min(1.0, seconds / smoothingSeconds);
    // The integral alone may ask for no more than the largest correction.
    const double integralLimit = maxCorrection * closingSeconds * m_sampleRate * learningSeconds;
    m_integral = std::clamp(m_integral + m_smoothed * seconds, -integralLimit, integralLimit);
    const double wanted = (m_smoothed + m_integral / learningSeconds) / (closingSeconds * m_sampleRate * m_ratio);
    m_correction = std::clamp(wanted, -maxCorrection, maxCorrection);
}

void AudioClockFollower::trimBefore(int64_t first)
{
    const int64_t drop = std::clamp<int64_t>(first - m_historyStart, 0, int64_t(m_history.size()) / m_channels);
    if (drop > 0) {
        m_history.erase(m_history.begin(), m_history.begin() + std::ptrdiff_t(drop * m_channels));
        m_historyStart += drop;
    }
}

// `read` counts the frames taken from the ring so far. A history that is not empty ends just
// before it, so new frames can simply be appended.
void AudioClockFollower::fetchUntil(AudioRingBuffer& ring, int64_t& read, int64_t last)
{
    if (m_history.empty()) {
        // Frames the position has passed are of no use: dropped.
        const int64_t first = m_index - halfTaps + 1;
        while (read < first) {
            m_scratch.resize(std::size_t(4096 * m_channels));
            const std::size_t got = ring.read(m_scratch.data(), std::size_t(std::min<int64_t>(first - read, 4096)));
            if (got == 0)
                break;
            read += int64_t(got);
        }
        m_historyStart = read;
    }
    const int64_t wanted = last + 1 - read;
    if (wanted <= 0)
        return;
    // When the ring holds too little, the history stays short and pullInto() leaves out the taps
    // it cannot fill.
    const std::size_t count = std::min(std::size_t(wanted), ring.readableFrames());
    const std::size_t old = m_history.size();
    m_history.resize(old + count * std::size_t(m_channels));
    const std::size_t got = ring.read(m_history.data() + old, count);
    m_history.resize(old + got * std::size_t(m_channels));
    read += int64_t(got);
}

void AudioClockFollower::pullInto(AudioRingBuffer& ring, int64_t& read, float* out, std::size_t frames)
{
    if (!m_synced || frames == 0)
        return;
    trimBefore(m_index - halfTaps + 1);
    // The estimate can exceed what this block uses; the surplus stays in the history for the next
    // one.
    fetchUntil(ring, read, framesNeededFor(frames) - 1);
    const int64_t held = int64_t(m_history.size()) / m_channels;
    const double rate = this->rate();
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double phase = m_fraction * phases;
        const int row = std::min(int(phase), phases - 1);
        const auto blend = float(phase - row);
        const Row& below = m_rows[std::size_t(row)];
        const Row& above = m_rows[std::size_t(row + 1)];
        // Where tap 0 falls in the history, negative when the history starts later: at -3, taps 0
        // to 2 are skipped and count as silence.
        const int64_t first = m_index - halfTaps + 1 - m_historyStart;
        const int from = int(std::clamp<int64_t>(-first, 0, 2 * halfTaps));
        const int to = int(std::clamp<int64_t>(held - first, 0, 2 * halfTaps));
        float* into = out + frame * std::size_t(m_channels);
        for (int t = from; t < to; ++t) {
            const float weight = below[std::size_t(t)] + blend * (above[std::size_t(t)] - below[std::size_t(t)]);
            if (weight == 0.0f)
                continue;
            const float* sample = m_history.data() + (first + t) * m_channels;
            for (int c = 0; c < m_channels; ++c)
                into[c] += weight * sample[c];
        }
        // Whole frames carry over into the index: a fraction of 0.9 at a rate of 1.0002 gives
        // 1.9002, so the index moves by 1 and 0.9002 stays.
        m_fraction += rate;
        const double whole = std::floor(m_fraction);
        m_index += int64_t(whole);
        m_fraction -= whole;
    }
}

} // namespace olvo
