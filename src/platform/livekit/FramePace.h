#pragma once

#include <cstdint>
#include <deque>

namespace olvo {

// How fast a stream's pictures really go out, from the running counts of an
// output sampled now and then (the pictures it sent on, the pictures lost on
// the way: the mixer that could not composite in time, the encoder that fell
// behind, the connection that could not keep up). The frame rate is taken
// over the last `window` seconds of samples; the output falls behind when,
// over that window, it sends under 90 % of the frames it should or drops
// frames.
class FramePace {
public:
    static constexpr double window = 2.0;
    static constexpr double shortfall = 0.9; // of the expected rate
    static constexpr int64_t droppedAllowed = 2; // in a window: a hiccup, not a trend

    // The counts at `seconds` (a monotonic clock). Counts that go down (an
    // output that started again) start the pace again.
    void add(double seconds, int64_t sent, int64_t dropped);

    // Frames sent per second over the window; 0 before two samples.
    double framesPerSecond() const;
    // Frames dropped since the first sample.
    int64_t dropped() const;
    // Whether, over a whole window of samples, fewer than `shortfall` of
    // `expectedRate` frames a second were sent or more than
    // `droppedAllowed` frames were dropped.
    bool isFallingBehind(double expectedRate) const;

private:
    struct Sample {
        double seconds = 0;
        int64_t sent = 0;
        int64_t dropped = 0;
    };
    // The oldest sample still needed for a window: the newest at least
    // `window` older than the last.
    const Sample& windowStart() const;

    std::deque<Sample> m_samples;
    int64_t m_firstDropped = 0;
};

} // namespace olvo
