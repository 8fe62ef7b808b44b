/*
 * Each poll takes the first case that applies: new drops, a growing backlog, a queue that is not
 * calm, the maximum already reached, or a calm poll that counts towards a raise. Every case but
 * the last starts the calm count again, so a raise needs an unbroken run.
 */
#include "platform/livekit/AdaptiveBitRateStrategy.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

constexpr int64_t kLowestFloor = 100'000;
constexpr double kDropFactor = 0.70;
constexpr double kBacklogFactor = 0.85;
constexpr double kBacklogSeconds = 0.5;
constexpr double kCalmSeconds = 0.1;
constexpr int kCalmPollsBeforeRaise = 5;

} // namespace

// A maximum of 2,000,000 gives a floor of 200,000, one of 500,000 gives 100,000, and one of 50,000
// is its own floor.
AdaptiveBitRateStrategy::AdaptiveBitRateStrategy(int64_t maxBitRate)
    : m_max(std::max<int64_t>(maxBitRate, 1))
    , m_min(std::min(m_max, std::max(m_max / 10, kLowestFloor)))
{
}

int64_t AdaptiveBitRateStrategy::adjust(const TransportHealth& health, int64_t currentBitRate)
{
    const int64_t current = std::clamp(currentBitRate, m_min, m_max);
    // The transport's counter is cumulative; the first poll only takes note
    // of it (drops before this strategy came are not its business).
    const int64_t newlyDropped = m_polled ? std::max<int64_t>(0, health.droppedFrames - m_lastDropped) : 0;
    // The last queue length starts at 0, so a long queue at the first poll counts as growing.
    const bool backlogGrowing = health.queuedSeconds > kBacklogSeconds && health.queuedSeconds >= m_lastQueuedSeconds;
    m_polled = true;
    m_lastDropped = health.droppedFrames;
    m_lastQueuedSeconds = health.queuedSeconds;

    auto lowered = [&](double factor) {
        m_calmPolls = 0;
        return std::max(m_min, int64_t(std::llround(double(current) * factor)));
    };
    if (newlyDropped > 0)
        return lowered(kDropFactor);
    if (backlogGrowing)
        return lowered(kBacklogFactor);
    // A middling queue, or a long one that is shrinking, holds the bit rate.
    if (health.queuedSeconds >= kCalmSeconds) {
        m_calmPolls = 0;
        return current;
    }
    if (current >= m_max) {
        m_calmPolls = 0;
        return current;
    }
    if (++m_calmPolls < kCalmPollsBeforeRaise)
        return current;
    m_calmPolls = 0;
    return std::min(m_max, current + m_max / 10);
}

} // namespace olvo
