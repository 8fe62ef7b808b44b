#include "platform/gpu/GlBlend.h"

#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GpuTestSupport.h"
#include "platform/gpu/PixelReadback.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using test::GpuTest;

const char* const solidFragment = R"(#version 300 es
precision highp float;
uniform vec4 solid;
out vec4 colour;
void main()
{
    colour = solid;
}
)";

struct BlendCase {
    const char* name;
    GlBlend blend;
    std::array<float, 4> clear;  // RGBA
    std::array<float, 4> source; // RGBA, premultiplied
    int draws;
    Bgra expected;
};

void PrintTo(const BlendCase& c, std::ostream* out)
{
    *out << c.name;
}

class GlBlendModeTest : public GpuTest, public testing::WithParamInterface<BlendCase> {};

// The destination's alpha after drawing is the coverage so far:
// a + d × (1 − a), the same rule as colour.
TEST_P(GlBlendModeTest, WritesTheExpectedColourAndDestinationAlpha)
{
    const BlendCase& c = GetParam();
    const GlProgram solid = program("solid", solidFragment);
    solid.setUniform("solid", c.source);
    GlRenderTarget target(4, 4);
    target.clear(c.clear[0], c.clear[1], c.clear[2], c.clear[3]);
    applyBlend(c.blend);
    for (int i = 0; i < c.draws; ++i)
        quad->draw();
    applyBlend(GlBlend::replace);
    EXPECT_TRUE(test::near(PixelReadback().read(target).pixel(2, 1), c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Blends, GlBlendModeTest,
    testing::Values(
        // Half-covering red over nothing: half red, half covered.
        BlendCase{"overTransparent", GlBlend::premultipliedOver, {0, 0, 0, 0}, {0.5f, 0, 0, 0.5f}, 1, {0, 0, 128, 128}},
        // Twice: 0.5 + 0.5 × 0.5 = 0.75 for colour and coverage alike.
        BlendCase{"overTwice", GlBlend::premultipliedOver, {0, 0, 0, 0}, {0.5f, 0, 0, 0.5f}, 2, {0, 0, 191, 191}},
        // Over opaque blue: the result stays opaque.
        BlendCase{"overOpaque", GlBlend::premultipliedOver, {0, 0, 1, 1}, {0.5f, 0, 0, 0.5f}, 1, {128, 0, 128, 255}},
        // Fully transparent source changes nothing.
        BlendCase{"overNothing", GlBlend::premultipliedOver, {0, 0.4f, 0, 0.4f}, {0, 0, 0, 0}, 1, {0, 102, 0, 102}},
        // Blending off writes the source as it is, alpha included.
        BlendCase{"replace", GlBlend::replace, {0, 0, 1, 1}, {0.5f, 0, 0, 0.5f}, 1, {0, 0, 128, 128}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace olvo
