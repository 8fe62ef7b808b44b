#include "platform/media/CompositionVideoReader.h"

#include "CountingComposition.h"
#include "platform/media/MediaFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace olvo {
namespace {

using namespace std::chrono_literals;
using Status = CompositionVideoReader::Status;

TEST(CompositionVideoReaderTest, HandsOutEveryFrameInOrderThenCompletes)
{
    // Several renderers finish out of order (even frames take longer); the
    // frames still come out in order.
    test::GreyCompositor::Behaviour uneven;
    uneven.evenFrameDelay = 15ms;
    std::atomic<int> compositors{0};
    const test::CountingComposition made = test::countingComposition(1, [&, uneven] {
        ++compositors;
        return std::make_unique<test::GreyCompositor>(uneven);
    });
    for (int renderers : {1, 3}) {
        compositors = 0;
        CompositionVideoReader::Options options;
        options.renderers = renderers;
        CompositionVideoReader reader(made.composition, made.videoComposition, options);
        ASSERT_TRUE(reader.hasVideoOutput());
        EXPECT_EQ(reader.frameCount(), 30);
        EXPECT_EQ(reader.status(), Status::unknown);
        ASSERT_TRUE(reader.startReading());
        for (int k = 0; k < 30; ++k) {
            const std::optional<CompositionVideoReader::Sample> sample = reader.copyNextSample();
            ASSERT_TRUE(sample) << "frame " << k << " of " << renderers << " renderers";
            EXPECT_EQ(sample->index, k);
            EXPECT_EQ(sample->time, MediaTime(k, 30));
            EXPECT_EQ(sample->frame.size(), QSize(32, 32));
            EXPECT_EQ(test::frameNumber(sample->frame), k) << renderers << " renderers";
        }
        EXPECT_FALSE(reader.copyNextSample());
        EXPECT_EQ(reader.status(), Status::completed);
        EXPECT_EQ(compositors, renderers) << "a compositor per renderer";
        EXPECT_FALSE(reader.startReading()) << "a reader reads once";
    }
}

TEST(CompositionVideoReaderTest, AFrameThatFailsEndsReadingWithItsError)
{
    test::GreyCompositor::Behaviour failing;
    failing.failFrom = MediaTime(10, 30);
    const test::CountingComposition made = test::countingComposition(1, test::GreyCompositor::factory(failing));
    CompositionVideoReader::Options options;
    options.renderers = 2;
    CompositionVideoReader reader(made.composition, made.videoComposition, options);
    ASSERT_TRUE(reader.startReading());
    int handedOut = 0;
    while (const auto sample = reader.copyNextSample())
        EXPECT_EQ(sample->index, handedOut++);
    EXPECT_LE(handedOut, 10) << "nothing from the failed frame on";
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
