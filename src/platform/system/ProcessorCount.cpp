/*
 * Reads the calling thread's affinity mask, first into a fixed-size set, then into one sized for
 * the machine, and falls back on the standard library's count.
 */
#include "platform/system/ProcessorCount.h"

#include <algorithm>
#include <thread>

#include <sched.h>
#include <unistd.h>

namespace olvo {

int usableProcessorCount()
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        return std::max(1, CPU_COUNT(&mask));
    // More processors than a cpu_set_t holds: a mask of the machine's size.
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    if (configured > 0) {
        if (cpu_set_t* large = CPU_ALLOC(std::size_t(configured))) {
            const std::size_t size = CPU_ALLOC_SIZE(std::size_t(configured));
            CPU_ZERO_S(size, large);
            // A failed call counts as 0, so the set is freed before falling through.
            const int count = sched_getaffinity(0, size, large) == 0 ? CPU_COUNT_S(size, large) : 0;
            CPU_FREE(large);
            if (count > 0)
                return count;
        }
    }
    // hardware_concurrency() may return 0 for "unknown".
    return std::max(1, int(std::thread::hardware_concurrency()));
}

} // namespace olvo
