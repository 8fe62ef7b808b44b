/*
 * Keeps a sliding list of arrival times and compares the rate of its newest part with that of the
 * rest, staying silent for the cooldown after a report.
 */
#include "streaming/moments/MomentDetector.h"

#include <algorithm>

namespace olvo {

namespace {

// Seconds from `earlier` to `later`, to the millisecond.
double ageOf(const QDateTime& earlier, const QDateTime& later)
{
    return double(earlier.msecsTo(later)) / 1000.0;
}

} // namespace

bool MomentDetector::observe(const QDateTime& date)
{
    m_recent.push_back(date);
    std::erase_if(m_recent, [&](const QDateTime& d) { return ageOf(d, date) > window; });

    // Tested after the arrival is stored, so messages during the cooldown still count towards
    // later rates.
    if (m_lastFired && ageOf(*m_lastFired, date) < cooldown)
        return false;

    const auto burstCount = std::count_if(m_recent.begin(), m_recent.end(),
                                          [&](const QDateTime& d) { return ageOf(d, date) <= burst; });
    if (burstCount < minimumBurstCount)
        return false;

    const auto older = qsizetype(m_recent.size()) - qsizetype(burstCount);
    const double burstRate = double(burstCount) * (1.0 / burst);
    // With the defaults and 20 older arrivals the baseline is 20 / 82 * 3.5 = 0.854 per second: 6
    // messages in the burst (0.75) stay silent, 7 (0.875) report.
    const double baselineRate = double(std::max<qsizetype>(1, older)) / (window - burst) * multiplier;
    if (!(burstRate > baselineRate))
        return false;

    m_lastFired = date;
    return true;
}

} // namespace olvo
