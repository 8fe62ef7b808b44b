#pragma once

#include "platform/livekit/StreamTransport.h"

#include <cstdint>

namespace olvo {

// Moves a stream's video bit rate with what its connection can carry. The
// stream polls it about once a second with its transport's health:
// - frames dropped since the last poll: the bit rate falls to 70 %;
// - a queue of more than half a second that has not shrunk since the last
//   poll: the bit rate falls to 85 %;
// - a queue that stays (nearly) empty, under a tenth of a second, for five
//   polls in a row without drops: the bit rate rises by a tenth of the
//   maximum, and again after each further five such polls.
// It never goes above the maximum, nor below the floor: a tenth of the
// maximum, at least 100 kbit/s (the maximum itself when that is lower).
// Polled by one stream at a time.
class AdaptiveBitRateStrategy {
public:
    explicit AdaptiveBitRateStrategy(int64_t maxBitRate);

    int64_t maxBitRate() const { return m_max; }
    int64_t minBitRate() const { return m_min; }

    // One poll: the transport's health now and the bit rate the encoder runs
    // at; returns the bit rate to encode with from now on.
    int64_t adjust(const TransportHealth& health, int64_t currentBitRate);

private:
    int64_t m_max = 0;
    int64_t m_min = 0;
    bool m_polled = false;
    int64_t m_lastDropped = 0;
    double m_lastQueuedSeconds = 0;
    int m_calmPolls = 0;
};

} // namespace olvo
