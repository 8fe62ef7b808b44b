#include "platform/capture/CaptureRate.h"

#include <cmath>

namespace olvo {

CaptureRate CaptureRate::fromFramesPerSecond(double framesPerSecond)
{
    if (!(framesPerSecond >= 1))
        return {1, 1};
    if (framesPerSecond > 1000)
        return {1000, 1};
    // The rates of NTSC video are meant whenever a rate is written as
    // 23.976, 29.97, 59.94 or the like.
    for (const std::int64_t whole : {24, 30, 48, 60, 120, 240}) {
        const double ntsc = double(whole * 1000) / 1001;
        if (std::abs(framesPerSecond - ntsc) < 0.005)
            return {whole * 1000, 1001};
    }
    // Otherwise continued fractions: the convergents are the best approximations; the
    // last one within the denominator limit is taken.
    constexpr std::int64_t maxDenominator = 1001;
    std::int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double x = framesPerSecond;
    for (int step = 0; step < 32; ++step) {
        const double whole = std::floor(x);
        const auto a = static_cast<std::int64_t>(whole);
        const std::int64_t h2 = a * h1 + h0;
        const std::int64_t k2 = a * k1 + k0;
        if (k2 > maxDenominator)
            break;
        h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        const double rest = x - whole;
        if (rest < 1e-9 || std::abs(double(h1) / double(k1) - framesPerSecond) < 1e-9)
            break;
        x = 1 / rest;
    }
    return {h1, k1};
}

std::chrono::nanoseconds CaptureRate::offsetOfFrame(std::int64_t index) const
{
    // index × denominator / numerator seconds; split so that the product
    // stays in range for captures of years.
    constexpr std::int64_t nano = 1'000'000'000;
    const std::int64_t ticks = index * denominator; // in 1/numerator seconds
    const std::int64_t seconds = ticks / numerator;
    const std::int64_t remainder = ticks % numerator;
    return std::chrono::nanoseconds(seconds * nano + remainder * nano / numerator);
}

} // namespace olvo
