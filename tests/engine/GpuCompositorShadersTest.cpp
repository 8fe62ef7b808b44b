/*
 * Builds compositors from altered copies of the built-in shaders and checks which kinds of drawing
 * still work, what the frames look like and which lines are printed. One helper leaves out or
 * replaces shader files and another passes the resulting library to a compositor through its
 * options. Diagnostics appear both while a compositor is made and while a frame is rendered, so
 * output is captured around each of these steps. The last test covers a machine on which no
 * graphics device can be had at all.
 */
#include "engine/GpuCompositor.h"

#include "CompositorFixtures.h"
#include "engine/CompositorError.h"
#include "engine/ShaderLibrary.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace olvo {
namespace {

using test::Rgba;
using test::near;
using test::pixelAt;

const QSize square(32, 32);

// The built-in shader files with some left out or replaced.
ShaderLibrary libraryWith(const std::map<std::string, std::optional<std::string>>& changes)
{
    std::map<std::string, std::string> files;
    const QDir folder(QStringLiteral(":/olvo/shaders"));
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        files.emplace(name.toStdString(), file.readAll().toStdString());
    }
    // A name mapped to no text is removed, and a name mapped to text replaces that file or adds
    // it.
    for (const auto& [name, text] : changes) {
        if (text)
            files[name] = *text;
        else
            files.erase(name);
    }
    return ShaderLibrary(std::move(files));
}

std::unique_ptr<GpuCompositor> compositorWith(ShaderLibrary shaders)
{
    GpuCompositor::Options options;
    options.shaders = std::move(shaders);
    return std::make_unique<GpuCompositor>(options);
}

std::vector<std::string> lines(const std::string& text)
{
    // A line counts once its newline is found, so text after the last newline is dropped: "a\nb"
    // yields just "a".
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A red frame with a blue layer over it, multiplied.
VideoFrame renderMultiply(GpuCompositor& compositor)
{
    // With exact blending the result is (100, 50, 50): 200 × 128 / 255 is about 100, 100 × 128 /
    // 255 about 50, and 50 × 255 / 255 stays 50.
    VideoClip top;
    top.blendMode = BlendMode::multiply;
    const auto instruction = test::instructionOf({{test::layerOf(1), test::layerOf(2, top)}, std::nullopt, {}, {}});
    return test::renderFrame(compositor, *instruction, square,
                             {{1, test::solidFrame(square, Rgba{200, 100, 50})},
                              {2, test::solidFrame(square, Rgba{128, 128, 255})}});
}

TEST(ShaderLibraryTest, FunctionsComeWithTheirIncludesInPlace)
{
    // The includes are nested, so b.glsl has to land ahead of the rest of a.glsl. An include that
    // cannot be found turns into an #error line, which makes the later shader compilation fail
    // with the file's name in its message.
    const ShaderLibrary library({{"clipVertex.vert", "#version 300 es\n#include \"a.glsl\"\nvoid main() {}\n"},
                                 {"a.glsl", "#include \"b.glsl\"\nfloat a;\n"},
                                 {"b.glsl", "float b;\n"},
                                 {"clipFragment.frag", "#version 300 es\n#include \"missing.glsl\"\n"}});
    EXPECT_EQ(library.function("clipVertex"), "#version 300 es\nfloat b;\nfloat a;\nvoid main() {}\n");
    EXPECT_EQ(library.function("clipFragment"),
              "#version 300 es\n#error the shader library cannot include \"missing.glsl\"\n");
    // A function whose file is absent gives no value, which differs from one with a broken
    // include, where text is still returned.
    EXPECT_EQ(library.function("transitionFragment"), std::nullopt);
    EXPECT_TRUE(ShaderLibrary().isEmpty());
    const ShaderLibrary builtIn = ShaderLibrary::builtIn();
    for (const char* name : {ShaderLibrary::clipVertex, ShaderLibrary::clipFragment, ShaderLibrary::clipFragmentNoFetch,
                             ShaderLibrary::transitionFragment, ShaderLibrary::targetCopy})
        EXPECT_TRUE(builtIn.function(name).has_value()) << name;
}

TEST(GpuCompositorShadersTest, WithoutShadersEveryFrameFailsAndOneLineSaysWhy)
{
    // Capturing has to begin before the compositors are made, because the line is printed during
    // construction. Two of them are made, one with no shaders and one lacking just the vertex
    // shader, yet the line is expected once.
    testing::internal::CaptureStdout();
    auto empty = compositorWith(ShaderLibrary());
    auto noVertex = compositorWith(libraryWith({{"clipVertex.vert", std::nullopt}}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Olvo: compositor shaders unavailable (no shader library); every frame fails\n");

    for (GpuCompositor* compositor : {empty.get(), noVertex.get()}) {
        testing::internal::CaptureStdout();
        const auto instruction = test::instructionOf({});
        try {
            // The failure has to reach the caller as an exception and also be printed with the
            // frame's time. Reaching the next statement means that a frame came back.
            test::renderFrame(*compositor, *instruction, square, {}, 0.5);
            ADD_FAILURE() << "the frame rendered";
        } catch (const CompositorError& error) {
            EXPECT_EQ(error.kind(), CompositorError::Kind::pipelineCreationFailed);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Olvo: frame at 0.5s failed — A render pipeline could not be created\n");
        EXPECT_FALSE(compositor->canDrawClips());
    }
}

TEST(GpuCompositorShadersTest, WithoutTheDestinationReadingProgramTheFallbackBlends)
{
    testing::internal::CaptureStdout();
    // The file is present but does not compile, so the reason printed in the brackets depends on
    // the driver. The checks below therefore match the fixed beginning, the program's name and the
    // fixed ending, not the whole line.
    auto fallback = compositorWith(libraryWith({{"clipFragment.frag", "#version 300 es\nthis does not compile\n"}}));
    const std::vector<std::string> printed = lines(testing::internal::GetCapturedStdout());
    // Stops the test unless there is exactly one line, since the checks below read printed[0].
    ASSERT_EQ(printed.size(), 1U);
    EXPECT_EQ(printed[0].rfind("Olvo: framebuffer-fetch unavailable on this GPU (", 0), 0U) << printed[0];
    EXPECT_NE(printed[0].find("clipFragment"), std::string::npos) << printed[0];
    EXPECT_NE(printed[0].find("); using the blended fallback pipeline. Overlay/difference blend modes will approximate."),
              std::string::npos);
    ASSERT_TRUE(fallback->canDrawClips());

    // Normal draws stay exact; a multiply darkens by the layer's brightness.
    const auto plain = test::instructionOf({{test::layerOf(1)}, std::nullopt, {}, {}});
    const VideoFrame normal = test::renderFrame(*fallback, *plain, square, {{1, test::solidFrame(square, {10, 20, 30})}});
    EXPECT_TRUE(near(pixelAt(normal, 5, 5), Rgba{10, 20, 30}, 0));
    // Exact multiplication would give a red of 100. The fallback just approximates it, so the
    // checks ask for a value darker than the background's 200 that has not sunk to near black.
    const Rgba multiplied = pixelAt(renderMultiply(*fallback), 16, 16);
    EXPECT_LT(multiplied.r, 200);
    EXPECT_GT(multiplied.r, 60);

    // With no clip program at all the frame renders without clips; the
    // destination-reading line is not repeated.
    testing::internal::CaptureStdout();
    // The order matters: the expected output has no framebuffer-fetch line because the compositor
    // made earlier in this test has already printed it.
    auto none = compositorWith(libraryWith({{"clipFragment.frag", std::nullopt}, {"clipFragmentNoFetch.frag", std::nullopt}}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Olvo: fallback clip pipeline failed: no \"clipFragmentNoFetch\" in the shader library\n");
    // Being unable to draw clips is not an error here: rendering does not throw, and both layers
    // are left out of a black frame.
    EXPECT_FALSE(none->canDrawClips());
    EXPECT_TRUE(near(pixelAt(renderMultiply(*none), 16, 16), Rgba{0, 0, 0}, 0));
}

TEST(GpuCompositorShadersTest, WithOnlyTheDestinationReadingProgramNormalDrawsReadTheDestinationToo)
{
    // Without the blended program, normal layers have to go through the program that reads the
    // destination, so opacity must be worked out there: half of 200 red and half of 200 blue give
    // (100, 0, 100).
    auto reading = compositorWith(libraryWith({{"clipFragmentNoFetch.frag", std::nullopt}}));
    ASSERT_TRUE(reading->canDrawClips());
    VideoClip half;
    half.transform.opacity = 0.5;
    half.transform.scale = 0.5;
    const auto instruction =
        test::instructionOf({{test::layerOf(1), test::layerOf(2, half)}, std::nullopt, {}, {}});
    const VideoFrame frame = test::renderFrame(
        *reading, *instruction, square,
        {{1, test::solidFrame(square, Rgba{200, 0, 0})}, {2, test::solidFrame(square, Rgba{0, 0, 200})}});
    EXPECT_TRUE(near(pixelAt(frame, 16, 16), Rgba{100, 0, 100}, 1));
    // The half-size layer covers 8 to 24 both ways, so this corner must keep the background
    // exactly.
    EXPECT_TRUE(near(pixelAt(frame, 1, 1), Rgba{200, 0, 0}, 0));
    // The multiply is exact here, in contrast to the range accepted from the fallback.
    EXPECT_EQ(pixelAt(renderMultiply(*reading), 16, 16), (Rgba{100, 50, 50, 255}));
}

} // namespace
} // namespace olvo

namespace olvo {
namespace {

TEST(GpuCompositorDeathTest, WithoutOpenGlEs3MakingACompositorStopsTheProgram)
{
    // In this style the child process starts the test program afresh instead of continuing from a
    // fork, so drivers that earlier tests loaded are not carried over. The environment changes are
    // made in the child and do not touch the tests that follow.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Mesa finds no driver to render with: no OpenGL ES 3 device.
    EXPECT_DEATH(
        {
            qputenv("LIBGL_DRIVERS_PATH", "/nonexistent");
            qputenv("GBM_BACKENDS_PATH", "/nonexistent");
            GpuCompositor compositor;
        },
        "OpenGL ES 3 is unavailable. Olvo requires an OpenGL ES 3-capable device.");
}

} // namespace
} // namespace olvo
