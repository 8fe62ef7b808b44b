#pragma once

#include "platform/media/MediaTime.h"

namespace olvo::test {

// Times written in seconds, and the frames of a 30 fps clip.
inline MediaTimeRange secs(double start, double duration)
{
    return MediaTimeRange::fromSeconds(start, duration);
}

inline MediaTime at(double seconds)
{
    return MediaTime::fromSeconds(seconds);
}

inline MediaTime frameTime(int frame)
{
    return MediaTime(frame * 20, 600); // 30 frames per second
}

} // namespace olvo::test
