#include "platform/gpu/GlRenderTarget.h"

#include "platform/gpu/GlBlend.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/GpuTestSupport.h"
#include "platform/gpu/PixelReadback.h"
#include "platform/gpu/RenderTargetPool.h"

#include <gtest/gtest.h>

#include <set>

namespace olvo {
namespace {

using test::GpuTest;

// Reads the previous pass's picture at this very pixel and brightens its red.
const char* const brightenFragment = R"(#version 300 es
precision highp float;
uniform sampler2D previous;
uniform float step;
out vec4 colour;
void main()
{
    vec4 below = texelFetch(previous, ivec2(gl_FragCoord.xy), 0);
    colour = vec4(below.r + step, below.g, below.b, below.a);
}
)";

// The way blend modes read what lies below: two targets drawn in turn, each
// pass reading the other's picture at the same pixel. The picture must stay
// in place (no flip, no shift) however many passes go by.
TEST_F(GpuTest, TwoTargetsInTurnReadEachOthersPictureInPlace)
{
    RenderTargetPool pool;
    std::shared_ptr<GlRenderTarget> targets[2] = {pool.acquire(6, 4), pool.acquire(6, 4)};
    ASSERT_NE(targets[0], targets[1]);

    // Start from a picture in which every pixel differs.
    const BgraImage start = test::patternImage(6, 4, 24);
    const GlTexture startTexture = GlTexture::fromBgra(start.view(), GlTexture::Filter::nearest);
    targets[0]->bind();
    applyBlend(GlBlend::replace);
    startTexture.bind(0);
    sampler->setUniform("source", 0);
    quad->draw();

    const GlProgram brighten = program("brighten", brightenFragment);
    brighten.setUniform("previous", 0);
    brighten.setUniform("step", 10.0f / 255.0f);
    const int passes = 3;
    for (int pass = 0; pass < passes; ++pass) {
        const GlRenderTarget& from = *targets[pass % 2];
        const GlRenderTarget& to = *targets[(pass + 1) % 2];
        to.bind();
        from.texture().bind(0);
        quad->draw();
    }

    const BgraImage back = PixelReadback().read(*targets[passes % 2]);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            Bgra expected = start.pixel(x, y);
            expected.r = std::uint8_t(std::min(255, expected.r + passes * 10));
            EXPECT_TRUE(test::near(back.pixel(x, y), expected)) << x << ", " << y;
        }
    }
}

TEST_F(GpuTest, ARenderTargetTheGpuCannotOfferIsRefused)
{
    for (const auto& [width, height] : {std::pair{0, 4}, std::pair{4, -1}, std::pair{1 << 20, 1}}) {
        try {
            GlRenderTarget target(width, height);
            ADD_FAILURE() << "made " << width << " × " << height;
        } catch (const GpuError& error) {
            EXPECT_EQ(error.kind(), GpuError::Kind::invalidImage) << error.what();
        }
    }
}

TEST_F(GpuTest, ThePoolHandsOutIdleTargetsOfTheAskedSize)
{
    RenderTargetPool pool;
    std::set<const GlRenderTarget*> eightByEight;
    {
        auto first = pool.acquire(8, 8);
        auto second = pool.acquire(8, 8);
        auto other = pool.acquire(4, 2);
        eightByEight = {first.get(), second.get()};
        EXPECT_NE(first, second);
        EXPECT_EQ(other->width(), 4);
        EXPECT_EQ(other->height(), 2);
        EXPECT_EQ(pool.count(), 3u);
        EXPECT_EQ(pool.idleCount(), 0u);
    }
    EXPECT_EQ(pool.idleCount(), 3u);
    auto again = pool.acquire(8, 8);
    EXPECT_EQ(pool.count(), 3u); // reused, not made anew
    EXPECT_TRUE(eightByEight.contains(again.get()));

    pool.releaseIdle();
    EXPECT_EQ(pool.count(), 1u); // only the one still held
    EXPECT_NE(pool.acquire(8, 8), again);
}

} // namespace
} // namespace olvo
