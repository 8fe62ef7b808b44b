/*
 * Reads the system clock in microseconds since the Unix epoch and shifts it to the 2001 epoch,
 * keeping the fraction of a second.
 */
#include "document/Date.h"

#include <chrono>

namespace olvo {

namespace {
// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr double kReferenceDateUnixSeconds = 978307200.0;
} // namespace

Date Date::now()
{
    using namespace std::chrono;
    const auto since = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return Date{double(since) / 1e6 - kReferenceDateUnixSeconds};
}

} // namespace olvo
