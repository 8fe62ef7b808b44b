// The X server the capture tests use: reachable with the published DISPLAY
// and XAUTHORITY, full-HD, and offering the extensions that display and
// window capture rely on.
#include "services/ToolRun.h"

#include <gtest/gtest.h>

namespace olvo::test {
namespace {

TEST(ServicesX11, DisplayOpensAtFullHdWithDepth24)
{
    ASSERT_TRUE(haveServiceVariables("x11", {"DISPLAY", "XAUTHORITY"}));
    const ToolRun run = runTool("xdpyinfo", {});
    ASSERT_TRUE(run.succeeded()) << run.describe();
    EXPECT_TRUE(run.out.contains("dimensions:    1920x1080 pixels")) << run.out.constData();
    EXPECT_TRUE(run.out.contains("depth of root window:    24 planes")) << run.out.constData();
}

TEST(ServicesX11, ServerOffersTheCaptureExtensions)
{
    ASSERT_TRUE(haveServiceVariables("x11", {"DISPLAY", "XAUTHORITY"}));
    const ToolRun run = runTool("xdpyinfo", {"-queryExtensions"});
    ASSERT_TRUE(run.succeeded()) << run.describe();
    for (const char* extension : {"Composite", "DAMAGE", "XFIXES", "RANDR", "MIT-SHM"}) {
        EXPECT_TRUE(run.out.contains(QByteArray("    ") + extension + "  (opcode")) << extension;
    }
}

} // namespace
} // namespace olvo::test
