// Connections to the test X server opened, used and closed on many threads
// at once, as the capture feeds of a scene do when they start and stop
// together. Every connection here sets up RandR, so each one joins and
// leaves the X libraries' process-wide extension lists while the others do
// the same.
#include "platform/capture/X11Screens.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace olvo {
namespace {

TEST(X11ConnectionThreads, ConnectionsOpenAndCloseOnManyThreadsAtOnce)
{
    ASSERT_FALSE(listX11Displays().empty()) << "no test X server";

    constexpr int threadCount = 8;
    constexpr int rounds = 60;
    std::atomic<int> listed = 0;
    std::atomic<int> failed = 0;
    std::atomic<bool> go = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            for (int round = 0; round < rounds; ++round) {
                try {
                    const std::vector<X11Display> displays = listX11Displays();
                    if (displays.size() == 1 && displays.front().width == 1920)
                        ++listed;
                } catch (const std::exception&) {
                    ++failed;
                }
            }
        });
    }
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(listed, threadCount * rounds);
}

} // namespace
} // namespace olvo
