#include "platform/media/CompositionVideoReader.h"

#include "CountingComposition.h"
#include "platform/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace olvo {
namespace {

using namespace std::chrono_literals;
using Status = CompositionVideoReader::Status;

TEST(CompositionVideoReaderTest, HandsOutEveryFrameInOrderThenCompletes)
{
    const test::CountingComposition made = test::countingComposition(1, test::GreyCompositor::factory());
    CompositionVideoReader reader(made.composition, made.videoComposition);
    ASSERT_TRUE(reader.hasVideoOutput());
    EXPECT_EQ(reader.frameCount(), 30);
    EXPECT_EQ(reader.status(), Status::unknown);
    ASSERT_TRUE(reader.startReading());
    for (int k = 0; k < 30; ++k) {
        const std::optional<CompositionVideoReader::Sample> sample = reader.copyNextSample();
        ASSERT_TRUE(sample) << "frame " << k;
        EXPECT_EQ(sample->index, k);
        EXPECT_EQ(sample->time, MediaTime(k, 30));
        EXPECT_EQ(sample->frame.size(), QSize(32, 32));
        EXPECT_EQ(test::frameNumber(sample->frame), k);
    }
    EXPECT_FALSE(reader.copyNextSample());
    EXPECT_EQ(reader.status(), Status::completed);
    EXPECT_FALSE(reader.startReading()) << "a reader reads once";
}

TEST(CompositionVideoReaderTest, AFrameThatFailsEndsReadingWithItsError)
{
    test::GreyCompositor::Behaviour failing;
    failing.failFrom = MediaTime(10, 30);
    const test::CountingComposition made = test::countingComposition(1, test::GreyCompositor::factory(failing));
    CompositionVideoReader reader(made.composition, made.videoComposition);
    ASSERT_TRUE(reader.startReading());
    int handedOut = 0;
    while (reader.copyNextSample())
        ++handedOut;
    EXPECT_EQ(handedOut, 10) << "nothing after the failed frame";
    EXPECT_EQ(reader.status(), Status::failed);
    EXPECT_EQ(reader.error(), QStringLiteral("frame refused"));
}

TEST(CompositionVideoReaderTest, CancellingReleasesAWaitingConsumer)
{
    test::GreyCompositor::Behaviour slow;
    slow.delay = 200ms;
    const test::CountingComposition made = test::countingComposition(1, test::GreyCompositor::factory(slow));
    CompositionVideoReader reader(made.composition, made.videoComposition);
    ASSERT_TRUE(reader.startReading());
    auto waiting = std::async(std::launch::async, [&] {
        int n = 0;
        while (reader.copyNextSample())
            ++n;
        return n;
    });
    std::this_thread::sleep_for(50ms);
    reader.cancelReading();
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready) << "the consumer still waits";
    EXPECT_LT(waiting.get(), 30);
    EXPECT_EQ(reader.status(), Status::cancelled);
}

TEST(CompositionVideoReaderTest, WithoutACompositorThereIsNothingToRead)
{
    const test::CountingComposition made = test::countingComposition(1, {});
    CompositionVideoReader reader(made.composition, made.videoComposition);
    EXPECT_FALSE(reader.hasVideoOutput());
    EXPECT_FALSE(reader.startReading());
    EXPECT_EQ(reader.status(), Status::failed);
    EXPECT_FALSE(reader.copyNextSample());
}

} // namespace
} // namespace olvo
