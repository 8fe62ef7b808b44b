#include "editor/timeline/TimelinePlayhead.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace olvo {

TimelinePlayhead::TimelinePlayhead(Clock clock)
    : m_clock(std::move(clock))
{
}

TimelinePlayhead::Clock TimelinePlayhead::monotonicClock()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    // Seconds since some fixed point; only differences matter. Starting
    // above 0 keeps the first scrub's publication (last one "at 0") due.
    return [timer] { return 1000.0 + double(timer->nsecsElapsed()) / 1e9; };
}

void TimelinePlayhead::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

bool TimelinePlayhead::setPlayheadTime(double seconds)
{
    if (!std::isfinite(seconds) || seconds == m_playheadTime)
        return false;
    m_playheadTime = seconds;
    return true;
}

TimelinePlayhead::ScrubStep TimelinePlayhead::scrub(double seconds, double duration, bool final)
{
    double t = std::isnan(seconds) ? 0.0 : seconds;
    const double end = std::isfinite(duration) && duration > 0 ? duration : 0.0;
    t = std::max(0.0, std::min(t, end));
    setPlayheadTime(t);
    const double now = m_clock();
    ScrubStep step{t, false};
    if (final || now - m_lastScrubPublish > kPublishInterval) {
        m_lastScrubPublish = now;
        step.publish = true;
    }
    return step;
}

void TimelinePlayhead::settle()
{
    m_scrubSettlesAt = m_clock() + kSettleTime;
}

bool TimelinePlayhead::isSettling() const
{
    return m_clock() < m_scrubSettlesAt;
}

std::optional<double> TimelinePlayhead::followScroll(double x, double visibleLeft, double visibleRight)
{
    if (!std::isfinite(x))
        return std::nullopt;
    if (x > visibleRight - kFollowMargin || x < visibleLeft)
        return std::max(0.0, x - kFollowLead);
    return std::nullopt;
}

double TimelinePlayhead::wheelZoom(double verticalDelta, double zoom)
{
    return (verticalDelta * kWheelZoomFactor + 1) * zoom;
}

double TimelinePlayhead::pinchZoom(double magnification, double zoom)
{
    return (magnification + 1) * zoom;
}

} // namespace olvo
