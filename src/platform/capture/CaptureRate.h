#pragma once

#include <chrono>
#include <cstdint>

namespace olvo {

// A capture frame rate as a fraction of whole numbers, so that 29.97 frames
// a second stays 30000/1001 instead of becoming 29 or 30.
struct CaptureRate {
    std::int64_t numerator = 1;
    std::int64_t denominator = 1;

    // A rate within 0.005 of an NTSC rate (23.976, 29.97, 59.94, ...) is that
    // rate exactly (30000/1001 for 29.97); any other is the nearest fraction
    // with a denominator of at most 1001 (12.5 is 25/2). Rates
    // below 1, and rates that are not numbers, become 1 frame a second;
    // rates above 1000 become 1000.
    static CaptureRate fromFramesPerSecond(double framesPerSecond);

    double framesPerSecond() const { return double(numerator) / double(denominator); }
    // The time between frame `index` and frame 0, exactly to the nanosecond
    // (rounded down), so that frame times do not drift.
    std::chrono::nanoseconds offsetOfFrame(std::int64_t index) const;

    friend bool operator==(const CaptureRate&, const CaptureRate&) = default;
};

} // namespace olvo
