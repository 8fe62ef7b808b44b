#include "app/window/Shuttle.h"

#include <algorithm>

namespace olvo {

Shuttle::Shuttle(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

Shuttle& Shuttle::shared()
{
    static Shuttle shuttle;
    return shuttle;
}

double Shuttle::press(int direction)
{
    const auto now = m_clock();
    const bool quick = m_hasPressed && now - m_lastPress < quickPress;
    if (quick && direction == m_direction)
        m_step = std::min(m_step * 2, maxStepSeconds);
    else
        m_step = 1;
    m_lastPress = now;
    m_hasPressed = true;
    m_direction = direction;
    return direction * m_step;
}

} // namespace olvo
