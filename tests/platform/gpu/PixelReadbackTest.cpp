#include "platform/gpu/PixelReadback.h"

#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/GpuTestSupport.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using test::GpuTest;

// Red in the top half of the frame (GL's high window rows), blue below.
const char* const halvesFragment = R"(#version 300 es
precision highp float;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = uv.y < 0.5 ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, 1.0);
}
)";

// The top rows of the frame come out first, into a buffer with padding that
// stays untouched.
TEST_F(GpuTest, ReadBackPutsTheTopRowFirstIntoAPaddedBuffer)
{
    GlRenderTarget target(5, 4);
    target.clear(0, 0, 0, 0);
    program("halves", halvesFragment).use();
    quad->draw();
    BgraImage image(5, 4, 5 * 4 + 8);
    for (int y = 0; y < 4; ++y)
        std::fill(image.scanLine(y) + 20, image.scanLine(y) + 28, std::uint8_t(0xAB));

    PixelReadback readback;
    readback.read(target, image.view());
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(image.pixel(x, y), (y < 2 ? Bgra{0, 0, 255, 255} : Bgra{255, 0, 0, 255})) << x << ", " << y;
    }
    for (int y = 0; y < 4; ++y) {
        for (int pad = 20; pad < 28; ++pad)
            EXPECT_EQ(image.scanLine(y)[pad], 0xAB) << "padding of row " << y << " was written";
    }
}

TEST_F(GpuTest, ReadBackRefusesADestinationOfAnotherSize)
{
    GlRenderTarget target(4, 4);
    target.clear(0, 0, 0, 1);
    PixelReadback readback;
    for (const auto& [width, height] : {std::pair{4, 3}, std::pair{5, 4}}) {
        BgraImage image(width, height);
        try {
            readback.read(target, image.view());
            ADD_FAILURE() << "read into " << width << " × " << height;
        } catch (const GpuError& error) {
            EXPECT_EQ(error.kind(), GpuError::Kind::invalidImage) << error.what();
        }
    }
    // A larger target after a smaller one grows the buffer.
    GlRenderTarget larger(40, 30);
    larger.clear(1, 1, 1, 1);
    EXPECT_EQ(readback.read(larger).pixel(39, 29), (Bgra{255, 255, 255, 255}));
}

} // namespace
} // namespace olvo
