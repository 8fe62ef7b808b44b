/*
 * Derives media time from a base plus the steady time since the last start or set; the public
 * methods take the mutex, and nowLocked relies on it being held.
 */
#include "platform/audio/MonotonicMediaClock.h"

namespace olvo {

void MonotonicMediaClock::start()
{
    std::lock_guard lock(m_mutex);
    // Restarting a running clock would discard the time since m_startedAt.
    if (!m_startedAt)
        m_startedAt = Clock::now();
}

void MonotonicMediaClock::pause()
{
    std::lock_guard lock(m_mutex);
    // Must precede the reset, which ends the elapsed part.
    m_base = nowLocked();
    m_startedAt.reset();
}

void MonotonicMediaClock::set(double mediaTime)
{
    std::lock_guard lock(m_mutex);
    m_base = mediaTime;
    if (m_startedAt)
        m_startedAt = Clock::now();
}

double MonotonicMediaClock::now() const
{
    std::lock_guard lock(m_mutex);
    return nowLocked();
}

bool MonotonicMediaClock::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_startedAt.has_value();
}

double MonotonicMediaClock::nowLocked() const
{
    if (!m_startedAt)
        return m_base;
    return m_base + std::chrono::duration<double>(Clock::now() - *m_startedAt).count();
}

} // namespace olvo
