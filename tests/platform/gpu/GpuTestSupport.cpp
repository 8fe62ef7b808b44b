/*
 * Holds what the GPU tests share: shader sources, the GpuTest fixture, a pattern image and a pixel
 * comparison with a tolerance. SetUp makes the context first, because the quad and the sampler
 * program need it current, and TearDown releases them in the opposite order.
 */
#include "platform/gpu/GpuTestSupport.h"

#include <cstdlib>

namespace olvo::test {

// Bit 0 of the vertex ID picks x and bit 1 picks y, so IDs 0 to 3 give (-1, -1), (1, -1), (-1, 1)
// and (1, 1), the order of a triangle strip. uv.y runs downwards: 0 at the top edge, 1 at the
// bottom.
const char* const vertexIdVertex = R"(#version 300 es
out vec2 uv;
void main()
{
    vec2 corner = vec2((gl_VertexID & 1) != 0 ? 1.0 : -1.0, (gl_VertexID & 2) != 0 ? 1.0 : -1.0);
    uv = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5;
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

const char* const sampleFragment = R"(#version 300 es
precision highp float;
uniform sampler2D source;
in vec2 uv;
out vec4 colour;
void main()
{
    colour = texture(source, uv);
}
)";

void GpuTest::SetUp()
{
    context = GpuContext::create();
    quad = std::make_unique<GlQuad>();
    sampler = std::make_unique<GlProgram>(program("sample", sampleFragment));
    // The program remembers this value, so a test only has to bind its texture to unit 0.
    sampler->setUniform("source", 0);
}

void GpuTest::TearDown()
{
    // GL objects first, while their context is still current.
    sampler.reset();
    quad.reset();
    context.reset();
}

GlProgram GpuTest::program(const std::string& name, const std::string& fragment) const
{
    return GlProgram::build(name, GlQuad::uprightVertexSource, fragment);
}

BgraImage patternImage(int width, int height, std::ptrdiff_t stride)
{
    BgraImage image(width, height, stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The casts keep the low eight bits: blue at (7, 0) is 259 and is stored as 3.
            image.setPixel(x, y,
                           {std::uint8_t(x * 37 + y * 11), std::uint8_t(y * 53 + 7), std::uint8_t(x * 19 + 200),
                            std::uint8_t(255 - x * 5 - y * 3)});
        }
        // Padding bytes that must never reach the picture.
        for (std::ptrdiff_t pad = std::ptrdiff_t(width) * 4; pad < stride; ++pad)
            image.scanLine(y)[pad] = 0xEE;
    }
    return image;
}

::testing::AssertionResult near(Bgra actual, Bgra expected, int tolerance)
{
    // Taking int keeps the difference signed, so 0 against 255 is 255 apart and not 1 by wrapping.
    const auto close = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (close(actual.b, expected.b) && close(actual.g, expected.g) && close(actual.r, expected.r)
        && close(actual.a, expected.a)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "BGRA (" << int(actual.b) << ", " << int(actual.g) << ", "
                                         << int(actual.r) << ", " << int(actual.a) << ") is not within "
                                         << tolerance << " of (" << int(expected.b) << ", " << int(expected.g)
                                         << ", " << int(expected.r) << ", " << int(expected.a) << ")";
}

} // namespace olvo::test
