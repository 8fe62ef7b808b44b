// Keeping the computer awake through the desktop's screen saver service,
// against a screen saver of our own on the test session bus.
#include "platform/system/KeepAwake.h"

#include "FakeScreenSaver.h"
#include "services/ToolRun.h"

#include <gtest/gtest.h>

#include <QTest>

namespace olvo {
namespace {

TEST(KeepAwakeTest, HoldsTheScreenSaverUntilReleased)
{
    ASSERT_TRUE(test::haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
    test::FakeScreenSaver screenSaver;
    ASSERT_TRUE(screenSaver.isRegistered());

    auto first = KeepAwake::hold(QStringLiteral("Streaming live"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind(), "screensaver");
    auto second = KeepAwake::hold(QStringLiteral("Streaming live"));
    ASSERT_TRUE(second);
    EXPECT_EQ(screenSaver.heldCount(), 2);
    EXPECT_EQ(screenSaver.lastReason(), "Streaming live");

    first.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenSaver.heldCount() == 1; }, 5000));
    second.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenSaver.heldCount() == 0; }, 5000));
}

} // namespace
} // namespace olvo
