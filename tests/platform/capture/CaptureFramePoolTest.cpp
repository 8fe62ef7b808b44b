// The capture's frame pool: a frame comes back only once nobody holds it,
// with its pixels, and frames of another size or past the idle limit go.
#include "platform/capture/CaptureFramePool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace olvo {
namespace {

TEST(CaptureFramePool, AFrameIsHandedOutAgainOnlyOnceItsLastHolderLetsGo)
{
    CaptureFramePool pool(2);
    std::shared_ptr<BgraImage> first = pool.acquire(64, 32);
    ASSERT_EQ(first->width(), 64);
    ASSERT_EQ(first->height(), 32);
    first->setPixel(3, 4, {1, 2, 3, 255});
    const std::uint8_t* firstBits = first->bits();
    std::shared_ptr<const BgraImage> reader = first; // a consumer still holds it
    first.reset();

    std::shared_ptr<BgraImage> second = pool.acquire(64, 32);
    EXPECT_NE(second->bits(), firstBits) << "a held frame was handed out to be written";
    EXPECT_EQ(reader->pixel(3, 4), (Bgra {1, 2, 3, 255}));

    // Released on another thread, as a consumer does.
    std::thread([held = std::move(reader)]() mutable { held.reset(); }).join();
    EXPECT_EQ(pool.idleCount(), 1u);
    std::shared_ptr<BgraImage> third = pool.acquire(64, 32);
    EXPECT_EQ(third->bits(), firstBits) << "the released frame's memory is reused";
    EXPECT_EQ(third->pixel(3, 4), (Bgra {1, 2, 3, 255})) << "with the pixels it had";
    EXPECT_EQ(pool.idleCount(), 0u);
}

TEST(CaptureFramePool, OtherSizesAndFramesPastTheIdleLimitAreLetGo)
{
    CaptureFramePool pool(2);
    std::vector<std::shared_ptr<BgraImage>> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(pool.acquire(16, 16));
    frames.clear();
    EXPECT_EQ(pool.idleCount(), 2u);

    const std::shared_ptr<BgraImage> larger = pool.acquire(32, 16);
    EXPECT_EQ(larger->width(), 32);
    EXPECT_EQ(pool.idleCount(), 0u) << "frames of the old size are freed";

    // A frame that outlives its pool is freed by its last holder.
    std::shared_ptr<BgraImage> outliving;
    {
        CaptureFramePool gone;
        outliving = gone.acquire(8, 8);
    }
    outliving->fill({9, 9, 9, 9});
    outliving.reset();
}

} // namespace
} // namespace olvo
