/*
 * Chooses the thread count in a function that leaves the environment alone, and writes it to the
 * environment once per process.
 */
#include "platform/gpu/SoftwareRenderer.h"

#include "platform/system/ProcessorCount.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace olvo {

namespace {

constexpr const char* threadsVariable = "LP_NUM_THREADS";

} // namespace

std::optional<int> softwareRendererThreadsFor(const char* current, int usable)
{
    // A variable set to an empty string counts as set too.
    if (current)
        return std::nullopt;
    // 8 usable processors give 8; a single one gives 0, which makes the calling thread rasterise.
    return usable > 1 ? usable : 0;
}

void prepareSoftwareRenderer()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (const std::optional<int> threads = softwareRendererThreadsFor(std::getenv(threadsVariable), usableProcessorCount()))
            setenv(threadsVariable, std::to_string(*threads).c_str(), 0);
    });
}

QString softwareRendererThreads()
{
    const char* value = std::getenv(threadsVariable);
    return value ? QString::fromLocal8Bit(value) : QStringLiteral("unset");
}

} // namespace olvo
