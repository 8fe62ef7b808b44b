/*
 * Turns a microphone level into drawing sizes; both tests are negated so that a NaN level gives 0.
 */
#include "streaming/session/MicLevel.h"

#include <algorithm>

namespace olvo::MicLevel {

double fillFraction(double level)
{
    if (!(level > 0.02))
        return 0;
    return std::min(1.0, 0.15 + 0.85 * level);
}

double barFillWidth(double width, double level, bool isMuted)
{
    if (isMuted || !(level > 0))
        return 0;
    return width * std::min(level, 1.0);
}

} // namespace olvo::MicLevel
