/*
 * Builds small shader programs and judges them by what they draw: the fixture's `quad` is drawn
 * into a small render target, which is read back and compared pixel by pixel. One parameterised
 * suite draws the same picture with two vertex shaders, and another feeds in sources that must
 * fail and checks the error's kind and text. Between them, a single test sends uniforms of several
 * types and a uniform block into one colour whose channels can be worked out by hand.
 */
#include "platform/gpu/GlProgram.h"

#include "platform/gpu/GlBlend.h"
#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GlUniformBuffer.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/GpuTestSupport.h"
#include "platform/gpu/PixelReadback.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using test::GpuTest;

// Red top left, green top right, blue bottom left, white bottom right, by
// the texture coordinate the vertex stage hands on.
const char* const quadrantFragment = R"(#version 300 es
precision highp float;
in vec2 uv;
out vec4 colour;
void main()
{
    bool right = uv.x > 0.5;
    bool bottom = uv.y > 0.5;
    colour = bottom ? (right ? vec4(1.0) : vec4(0.0, 0.0, 1.0, 1.0))
                    : (right ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0));
}
)";

// `name` becomes the last part of the test's name, so it may hold only characters that GoogleTest
// accepts there.
struct VertexCase {
    const char* name;
    const char* vertex;
};

// GoogleTest finds this overload by the argument's namespace and prints the case's name instead of
// its raw bytes.
void PrintTo(const VertexCase& c, std::ostream* out)
{
    *out << c.name;
}

class GlProgramQuadTest : public GpuTest, public testing::WithParamInterface<VertexCase> {};

// A full-frame quad with a small program: the frame's top comes out as the
// read-back image's top rows, whether the corners come from the quad's buffer
// or from gl_VertexID.
TEST_P(GlProgramQuadTest, AFullFrameQuadFillsTheTargetUpright)
{
    const GlProgram quadrants = GlProgram::build("quadrants", GetParam().vertex, quadrantFragment);
    GlRenderTarget target(8, 6);
    target.clear(0, 0, 0, 0);
    quadrants.use();
    quad->draw();
    const BgraImage back = PixelReadback().read(target);
    // `Bgra` lists blue first, so red is {0, 0, 255, 255}.
    const Bgra red{0, 0, 255, 255}, green{0, 255, 0, 255}, blue{255, 0, 0, 255}, white{255, 255, 255, 255};
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Pixel centres never fall on the shader's 0.5 limit: x = 3 samples at 3.5 / 8 =
            // 0.4375 and x = 4 at 0.5625. The colours can therefore be compared exactly.
            const Bgra expected = y < 3 ? (x < 4 ? red : green) : (x < 4 ? blue : white);
            EXPECT_EQ(back.pixel(x, y), expected) << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corners, GlProgramQuadTest,
                         testing::Values(VertexCase{"quadBuffer", GlQuad::uprightVertexSource},
                                         VertexCase{"vertexId", test::vertexIdVertex}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every kind of uniform setter and a uniform block reach the shader: the
// fragment adds them up into one colour, and a matrix shrinks the quad.
TEST_F(GpuTest, UniformsAndUniformBlocksReachTheShader)
{
    const char* vertex = R"(#version 300 es
layout(location = 0) in vec2 corner;
uniform mat4 transform;
void main()
{
    gl_Position = transform * vec4(corner, 0.0, 1.0);
}
)";
    const char* fragment = R"(#version 300 es
precision highp float;
precision highp int;
uniform float redPart;
uniform int greenSteps;
uniform vec2 blueParts;
uniform vec4 tint;
uniform ivec4 flags;
layout(std140) uniform Extra {
    vec4 extraColour;
    float extraAlpha;
};
out vec4 colour;
void main()
{
    colour = vec4(redPart, float(greenSteps) / 10.0, blueParts.x + blueParts.y, extraAlpha)
           + tint * float(flags.z) + extraColour;
}
)";
    // Mirrors the std140 layout of the block: the vec4 at byte 0, the float at byte 16, and
    // padding up to 32 because the block's size is rounded up to a multiple of 16.
    struct Extra {
        float colour[4];
        float alpha;
        float pad[3];
    };
    const GlProgram program = GlProgram::build("uniforms", vertex, fragment);
    program.setUniform("redPart", 0.25f);
    program.setUniform("greenSteps", 3);
    program.setUniform("blueParts", std::array<float, 2>{0.25f, 0.25f});
    program.setUniform("tint", std::array<float, 4>{0.25f, 0.0f, 0.0f, 0.0f});
    // Only `flags.z` is read; its 2 doubles the tint's red from 0.25 to 0.5.
    program.setUniform("flags", std::array<int, 4>{0, 0, 2, 0});
    // Half size: only the middle of the frame is drawn.
    program.setUniform("transform", std::array<float, 16>{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    GlUniformBuffer extra;
    extra.write(Extra{{0.0f, 0.2f, 0.0f, 0.0f}, 1.0f, {}});
    // The block and the buffer meet only through the binding point, so this number and the one
    // given to `extra.bind` have to match. A name the program lacks gives false rather than an
    // error.
    EXPECT_TRUE(program.bindUniformBlock("Extra", 3));
    EXPECT_FALSE(program.bindUniformBlock("Missing", 4));
    extra.bind(3);
    EXPECT_TRUE(program.hasUniform("tint"));
    EXPECT_FALSE(program.hasUniform("missing"));
    program.setUniform("missing", 1.0f); // ignored, as GL does

    // At half size the quad covers pixels 2 to 5 in each direction, so (4, 4) shows the shader's
    // colour while the corners keep the cleared zeros.
    GlRenderTarget target(8, 8);
    target.clear(0, 0, 0, 0);
    applyBlend(GlBlend::replace);
    quad->draw();
    const BgraImage back = PixelReadback().read(target);
    // red 0.25 + 0.25 × 2, green 0.3 + 0.2, blue 0.5, alpha 1
    EXPECT_TRUE(test::near(back.pixel(4, 4), {128, 128, 191, 255}));
    EXPECT_EQ(back.pixel(0, 0), (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(back.pixel(7, 7), (Bgra{0, 0, 0, 0}));
}

// `mentions` are pieces of text that must all occur in the error message, in any order.
struct BrokenCase {
    const char* name;
    const char* vertex;
    const char* fragment;
    GpuError::Kind kind;
    std::vector<const char*> mentions;
};

void PrintTo(const BrokenCase& c, std::ostream* out)
{
    *out << c.name;
}

class GlProgramErrorTest : public GpuTest, public testing::WithParamInterface<BrokenCase> {};

// The program's name is the same in every case, so the message itself has to tell whether the
// vertex stage, the fragment stage or the link failed.
TEST_P(GlProgramErrorTest, ABrokenShaderGivesAReadableError)
{
    const BrokenCase& c = GetParam();
    try {
        GlProgram::build("clipFragment", c.vertex, c.fragment);
        FAIL() << "built";
    } catch (const GpuError& error) {
        EXPECT_EQ(error.kind(), c.kind);
        const std::string text = error.what();
        for (const char* mention : c.mentions)
            EXPECT_NE(text.find(mention), std::string::npos) << "no \"" << mention << "\" in:\n" << text;
    }
    // The context is still fine for the next program.
    EXPECT_NO_THROW(program("fine", test::sampleFragment));
}

const char* const danglingPlus = R"(#version 300 es
precision highp float;
out vec4 colour;
void main()
{
    colour = vec4(1.0) +; // nothing after the plus
}
)";

const char* const unknownName = R"(#version 300 es
precision highp float;
out vec4 colour;
void main()
{
    colour = colr;
}
)";

const char* const vertexSyntax = R"(#version 300 es
void main()
{
    gl_Position = vec4(0.0) +;
}
)";

// Links only if the vertex stage hands on `shade`, which it does not.
const char* const needsShade = R"(#version 300 es
precision highp float;
in vec3 shade;
out vec4 colour;
void main()
{
    colour = vec4(shade, 1.0);
}
)";

// The first three cases expect the failing source line behind its line number. In the link case
// both stages compile by themselves, so the error has to be `programLink` and name the unmatched
// input.
INSTANTIATE_TEST_SUITE_P(
    Shaders, GlProgramErrorTest,
    testing::Values(BrokenCase{"fragmentSyntax", GlQuad::uprightVertexSource, danglingPlus,
                               GpuError::Kind::shaderCompile,
                               {"A shader does not compile", "fragment shader \"clipFragment\"", "error",
                                "    6 |     colour = vec4(1.0) +; // nothing after the plus"}},
                    BrokenCase{"unknownName", GlQuad::uprightVertexSource, unknownName, GpuError::Kind::shaderCompile,
                               {"fragment shader \"clipFragment\"", "colr", "    6 |     colour = colr;"}},
                    BrokenCase{"vertexSyntax", vertexSyntax, test::sampleFragment, GpuError::Kind::shaderCompile,
                               {"vertex shader \"clipFragment\"", "    4 |     gl_Position = vec4(0.0) +;"}},
                    BrokenCase{"link", GlQuad::uprightVertexSource, needsShade, GpuError::Kind::programLink,
                               {"A shader program does not link", "program \"clipFragment\"", "shade"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace olvo
