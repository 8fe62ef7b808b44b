#pragma once

#include <QDateTime>

#include <optional>
#include <vector>

namespace olvo {

// Decides from the arrival times of chat messages when the chat has burst:
// many more messages in the last few seconds than the rate of the minute and
// a half before. Plain logic for the main thread; no timer, work only when a
// message arrives. It keeps its memory from one live session to the next:
// old arrivals leave through the window.
class MomentDetector {
public:
    // How far back arrivals are kept.
    double window = 90;
    // The span of "now" that counts as the burst.
    double burst = 8;
    // How much faster than the baseline the burst must be.
    double multiplier = 3.5;
    // The quiet time after a report.
    double cooldown = 45;
    // The fewest messages in the burst span that can be reported.
    int minimumBurstCount = 6;

    // Takes the arrival of one chat message (callers pass them in the order
    // they arrive) and answers whether it completes a burst. A true answer
    // has already started the cooldown.
    bool observe(const QDateTime& date);

    // The arrivals within the window, oldest first.
    const std::vector<QDateTime>& recent() const { return m_recent; }
    const std::optional<QDateTime>& lastFired() const { return m_lastFired; }

private:
    std::vector<QDateTime> m_recent;
    std::optional<QDateTime> m_lastFired;
};

} // namespace olvo
