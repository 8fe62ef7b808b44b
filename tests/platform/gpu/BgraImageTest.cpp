/*
 * Checks that image equality ignores row padding, that copies drop it, and that impossible sizes
 * throw `GpuError`.
 */
#include "platform/gpu/BgraImage.h"

#include "platform/gpu/GpuError.h"
#include "platform/gpu/GpuTestSupport.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(BgraImageTest, ComparesVisiblePixelsOnlyAndCopiesIntoTightRows)
{
    // Each row holds 12 bytes of pixels and 6 of padding, so a stride of 18 has to become 12 in
    // the copy.
    const BgraImage padded = test::patternImage(3, 2, 3 * 4 + 6);
    const BgraImage copy = BgraImage::copyOf(padded.view());
    EXPECT_EQ(copy.stride(), 12);
    EXPECT_EQ(copy, padded);
    EXPECT_EQ(copy.pixel(2, 1), padded.pixel(2, 1));

    BgraImage changed = copy;
    changed.setPixel(2, 1, {1, 2, 3, 4});
    EXPECT_FALSE(changed == padded);
    EXPECT_FALSE(BgraImage(3, 3) == BgraImage(3, 2));
    EXPECT_TRUE(BgraImage().isNull());
    EXPECT_TRUE(BgraImage(0, 5).isNull());
}

TEST(BgraImageTest, RefusesSizesThatCannotHoldAnImage)
{
    // A stride of 0 stands for width × 4. {4, 2, 12} is refused because four pixels need 16 bytes.
    const std::tuple<int, int, std::ptrdiff_t> cases[] = {{-1, 2, 0}, {2, -1, 8}, {4, 2, 12}, {1 << 20, 1 << 20, 0}};
    for (const auto& [width, height, stride] : cases) {
        try {
            BgraImage image(width, height, stride ? stride : std::ptrdiff_t(width) * 4);
            ADD_FAILURE() << "made " << width << " × " << height;
        } catch (const GpuError& error) {
            EXPECT_EQ(error.kind(), GpuError::Kind::invalidImage);
        }
    }
}

} // namespace
} // namespace olvo
