#include "platform/system/ProcessorCount.h"
#include "support/ThreadAffinity.h"

#include <gtest/gtest.h>

#include <thread>

namespace olvo {
namespace {

// The count follows what the thread is confined to, not the machine.
TEST(ProcessorCountTest, CountsTheProcessorsTheThreadMayUse)
{
    const int all = usableProcessorCount();
    EXPECT_GE(all, 1);
    EXPECT_LE(all, int(std::thread::hardware_concurrency()));
    for (const int count : {1, 2}) {
        const test::ConfinedThread confined(count);
        ASSERT_TRUE(confined.confined());
        EXPECT_EQ(usableProcessorCount(), confined.processors()) << count;
    }
    EXPECT_EQ(usableProcessorCount(), all);
}

} // namespace
} // namespace olvo
