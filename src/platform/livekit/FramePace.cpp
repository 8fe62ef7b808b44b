/*
 * Keeps a short run of count samples and judges the output by the difference between its oldest
 * and newest. add() alone changes the run; the other methods only read it. The running counts must
 * come from one output, as a fall in them clears the run.
 */
#include "platform/livekit/FramePace.h"

namespace olvo {

void FramePace::add(double seconds, int64_t sent, int64_t dropped)
{
    if (!m_samples.empty()) {
        const Sample& last = m_samples.back();
        if (sent < last.sent || dropped < last.dropped || seconds < last.seconds)
            m_samples.clear();
    }
    if (m_samples.empty())
        m_firstDropped = dropped;
    // With samples at 0, 1, 2 and 3 s, the one at 0 goes, since 1 to 3 s already spans the window.
    m_samples.push_back({seconds, sent, dropped});
    // Samples older than the one that starts the window go.
    while (m_samples.size() > 2 && m_samples.back().seconds - m_samples[1].seconds >= window)
        m_samples.pop_front();
}

const FramePace::Sample& FramePace::windowStart() const
{
    return m_samples.front();
}

double FramePace::framesPerSecond() const
{
    if (m_samples.size() < 2)
        return 0;
    const Sample& first = windowStart();
    const Sample& last = m_samples.back();
    const double span = last.seconds - first.seconds;
    // Two samples taken at the same moment give 0, not a division by zero.
    return span > 0 ? double(last.sent - first.sent) / span : 0;
}

int64_t FramePace::dropped() const
{
    // The first count is held apart because its sample leaves the window.
    return m_samples.empty() ? 0 : m_samples.back().dropped - m_firstDropped;
}

bool FramePace::isFallingBehind(double expectedRate) const
{
    if (m_samples.size() < 2)
        return false;
    const Sample& first = windowStart();
    const Sample& last = m_samples.back();
    // Checked before the window's length, so three drops count at once.
    if (last.dropped - first.dropped > droppedAllowed)
        return true;
    if (last.seconds - first.seconds < window)
        return false; // too short to tell a slow start from a slow stream
    // At 30 expected, 53 frames in 2 s make 26.5, under the 27 needed.
    return framesPerSecond() < shortfall * expectedRate;
}

} // namespace olvo
