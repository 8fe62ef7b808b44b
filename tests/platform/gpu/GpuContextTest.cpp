/*
 * Checks that a GpuContext can be made for each platform choice, that it reports OpenGL ES 3, and
 * that it really draws, by clearing a small GlRenderTarget and reading pixels back. Most of this
 * happens on the test's own thread: create() leaves the context current there, so targets are made
 * after it and, as later locals, destroyed before it. The last test goes through GpuRenderThread
 * in a child process that finds no driver.
 */
#include "platform/gpu/GpuContext.h"

#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/GpuRenderThread.h"
#include "platform/gpu/PixelReadback.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace olvo {
namespace {

// An automatic choice has to settle on surfaceless, while an explicit one must come back
// unchanged.
struct PlatformCase {
    GpuContext::Platform asked;
    GpuContext::Platform expected;
};

class GpuContextPlatformTest : public testing::TestWithParam<PlatformCase> {};

TEST_P(GpuContextPlatformTest, MakesACurrentOpenGlEs3Context)
{
    const auto context = GpuContext::create({GetParam().asked});
    const GpuContext::Info& info = context->info();
    EXPECT_EQ(info.platform, GetParam().expected);
    EXPECT_TRUE(info.version.startsWith(QStringLiteral("OpenGL ES 3"))) << info.version.toStdString();
    EXPECT_TRUE(info.shadingLanguageVersion.contains(QStringLiteral("OpenGL ES GLSL ES 3")))
        << info.shadingLanguageVersion.toStdString();
    EXPECT_GE(info.maxTextureSize, 2048);
    EXPECT_TRUE(context->isCurrent());

    // It draws: a cleared target reads back as the clear colour.
    GlRenderTarget target(3, 2);
    target.clear(1, 0, 0, 1);
    PixelReadback readback;
    const BgraImage image = readback.read(target);
    // Bgra lists blue, green, red, alpha, so clear(1, 0, 0, 1) reads back as {0, 0, 255, 255}.
    EXPECT_EQ(image.pixel(2, 1), (Bgra{0, 0, 255, 255}));
}

INSTANTIATE_TEST_SUITE_P(Platforms, GpuContextPlatformTest,
                         testing::Values(PlatformCase{GpuContext::Platform::automatic,
                                                      GpuContext::Platform::surfaceless},
                                         PlatformCase{GpuContext::Platform::surfaceless,
                                                      GpuContext::Platform::surfaceless},
                                         PlatformCase{GpuContext::Platform::device, GpuContext::Platform::device}));

TEST(GpuContextTest, ANewContextWorksAfterTheLastOneWent)
{
    // The display is terminated with its last context and opened again.
    for (int round = 0; round < 3; ++round) {
        // Locals go in reverse order, so the target is released before its context, and both are
        // gone before the next round.
        auto context = GpuContext::create();
        GlRenderTarget target(2, 2);
        target.clear(0, 1, 0, 1);
        EXPECT_EQ(PixelReadback().read(target).pixel(0, 0), (Bgra{0, 255, 0, 255})) << "round " << round;
    }
}

// Without any EGL driver the layer gives the unavailable error instead of a
// crash. Runs in a fresh child process: EGL reads its driver list only once.
TEST(GpuContextDeathTest, NoDriverGivesTheUnavailableError)
{
    // This style starts the test binary anew instead of only forking, so no EGL state of earlier
    // tests comes along.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/olvo-no-driver.json", 1);
            try {
                GpuRenderThread thread(QStringLiteral("com.olvo.test"));
                std::fprintf(stderr, "made a context\n");
                std::exit(1);
            } catch (const GpuError& error) {
                std::fprintf(stderr, "kind %d: %s\n", int(error.kind()), error.what());
                // EXPECT_EXIT matches its pattern against stderr, hence the print above; the exit
                // code is 2 for another kind of error and 1 if a context was made.
                std::exit(error.kind() == GpuError::Kind::unavailable ? 0 : 2);
            }
        },
        testing::ExitedWithCode(0), "OpenGL ES 3.0 is unavailable\\. Olvo requires");
}

} // namespace
} // namespace olvo
