#include "platform/gpu/SoftwareRenderer.h"

#include "platform/gpu/GpuContext.h"
#include "platform/system/ProcessorCount.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace olvo {
namespace {

struct ThreadsCase {
    const char* current; // LP_NUM_THREADS as it stands; null: unset
    int usable;
    std::optional<int> set;
};

class SoftwareRendererThreadsTest : public testing::TestWithParam<ThreadsCase> {};

// Unset, it follows the processors the process may use (none beside the
// drawing thread for one); whatever the user set stands, even a value
// Mesa would not read.
TEST_P(SoftwareRendererThreadsTest, FollowsTheUsableProcessorsUnlessTheUserSetIt)
{
    const ThreadsCase& c = GetParam();
    EXPECT_EQ(softwareRendererThreadsFor(c.current, c.usable), c.set);
}

INSTANTIATE_TEST_SUITE_P(Cases, SoftwareRendererThreadsTest,
    testing::Values(ThreadsCase{nullptr, 1, 0}, ThreadsCase{nullptr, 2, 2}, ThreadsCase{nullptr, 8, 8},
        ThreadsCase{nullptr, 64, 64}, ThreadsCase{"8", 2, std::nullopt}, ThreadsCase{"0", 8, std::nullopt},
        ThreadsCase{"", 4, std::nullopt}, ThreadsCase{"many", 4, std::nullopt}));

// The first context of a process sets the variable before Mesa reads it.
TEST(SoftwareRendererTest, TheFirstContextSetsTheThreadsFromTheUsableProcessors)
{
    if (std::getenv("LP_NUM_THREADS"))
        GTEST_SKIP() << "LP_NUM_THREADS is set (by the user, or by a context made before in this process)";
    const int usable = usableProcessorCount();
    const auto context = GpuContext::create();
    EXPECT_EQ(softwareRendererThreads(), QString::number(usable > 1 ? usable : 0));
}

} // namespace
} // namespace olvo
