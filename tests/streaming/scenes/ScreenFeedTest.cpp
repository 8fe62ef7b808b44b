// Screen feeds and the catalogue on the test X server, with windows the test
// draws and the window manager's client list the test writes itself.
#include "streaming/scenes/ScreenCatalog.h"
#include "streaming/scenes/ScreenFeed.h"

#include "platform/capture/X11Screens.h"
#include "platform/capture/X11TestWindows.h"

#include <QCoreApplication>

#include <qcoro/qcorotask.h>

#include "streaming/scenes/TaskFailure.h"

#include <gtest/gtest.h>

#include <atomic>

namespace olvo {
namespace {

using test::failureOf;
using test::bgra;
using test::blue;
using test::green;
using test::red;
using test::X11TestWindows;

// Two feeds watch the same spot of the screen: the window feed must deliver the window's own
// pixels even where another window covers it, the display feed what is really seen there.
TEST(ScreenFeed, WindowAndDisplayFeedsFillTheirBoxes)
{
    X11TestWindows windows;
    ASSERT_TRUE(windows.isOpen()) << "no test X server";
    const std::uint32_t a = windows.add({.x = 300, .y = 300, .width = 200, .height = 160, .left = red, .right = blue});
    // Covers screen x 350 to 649 and y 320 to 379, which is columns 50 to 199 and rows 20 to 79 of
    // the first window.
    windows.add({.x = 350, .y = 320, .width = 300, .height = 60, .left = green, .right = green});

    ScreenFeed window(ScreenFeed::Target::window(a), 29.97);
    ScreenFeed display(ScreenFeed::Target::display(std::nullopt), 30);
    // Atomic, so the feed may call back from a thread other than the one that reads the count.
    std::atomic<int> windowPokes = 0;
    // Set before the start, so that the first frame is counted too.
    window.setOnFrame([&] { ++windowPokes; });
    ASSERT_EQ(failureOf(window.start()), std::nullopt);
    ASSERT_EQ(failureOf(display.start()), std::nullopt);
    // Serials above 0 mean both feeds have a frame, so the buffers read below can be dereferenced.
    ASSERT_TRUE(windows.pumpUntil([&] {
        return window.frames().read().serial > 0 && display.frames().read().serial > 0;
    }, 5)) << "no frames";

    const auto own = window.frames().read().buffer;
    ASSERT_EQ(own->width(), 200);
    ASSERT_EQ(own->height(), 160);
    EXPECT_EQ(own->pixel(60, 40), bgra(red)); // under the green window
    // Column 150 lies in the right half, which begins at column 100; this point is under the green
    // window as well.
    EXPECT_EQ(own->pixel(150, 40), bgra(blue));
    EXPECT_GE(windowPokes, 1);

    const auto screen = display.frames().read().buffer;
    ASSERT_EQ(screen->width(), 1920);
    // The same point as the window's pixel (60, 40): 300 + 60 and 300 + 40. Here the window on top
    // wins.
    EXPECT_EQ(screen->pixel(360, 340), bgra(green));
    // The first window's pixel (10, 100), below the green window's last row at y 379.
    EXPECT_EQ(screen->pixel(310, 400), bgra(red));

    QCoro::waitFor(window.stop());
    QCoro::waitFor(display.stop());
    // A stop is final: a later start fails with a sentence of its own instead of capturing again.
    EXPECT_EQ(failureOf(window.start()), CaptureFeed::stoppedDescription());
}

TEST(ScreenFeed, GoneTargetsFailWithTheNotFoundSentence)
{
    X11TestWindows windows;
    ASSERT_TRUE(windows.isOpen());
    // Created and then destroyed, so the id did name a window once.
    const std::uint32_t closed = windows.add({.width = 100, .height = 100});
    windows.destroy(closed);
    const QString notFound = QStringLiteral(
        "That display or window isn't available — it may have closed. Pick it again in the source's properties.");
    // A stored display id that is gone is not replaced by another display.
    for (const ScreenFeed::Target& target : {ScreenFeed::Target::display(0x7ffffff0u), ScreenFeed::Target::window(closed)}) {
        ScreenFeed feed(target, 30);
        EXPECT_EQ(failureOf(feed.start()), notFound);
        QCoro::waitFor(feed.stop());
    }
}

TEST(ScreenCatalog, ListsTheDisplaysByName)
{
    const std::vector<ScreenCatalog::Display> displays = QCoro::waitFor(ScreenCatalog::displays());
    // Must hold before the first entry is indexed below.
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].name, QStringLiteral("Main display (1920×1080)"));
    EXPECT_EQ(displays[0].id, listX11Displays().at(0).id);
    // The feed captures the display under the catalogue's id.
    ScreenFeed feed(ScreenFeed::Target::display(displays[0].id), 30);
    EXPECT_EQ(failureOf(feed.start()), std::nullopt);
    QCoro::waitFor(feed.stop());
}

TEST(ScreenCatalog, ListsCapturableWindowsWithoutTheProgramsOwn)
{
    X11TestWindows windows;
    ASSERT_TRUE(windows.isOpen());
    const qint64 self = QCoreApplication::applicationPid();
    const std::uint32_t zebra = windows.add({.width = 200, .height = 100, .title = "Inbox", .app = "Zebra"});
    const std::uint32_t second = windows.add({.width = 200, .height = 100, .title = "b", .app = "Alpha"});
    const std::uint32_t first = windows.add({.width = 200, .height = 100, .title = "a", .app = "Alpha"});
    // One pixel wider and higher than the limits the next windows probe: a width of 80 or a height
    // of 60 is already too small to be listed.
    const std::uint32_t untitled = windows.add({.width = 81, .height = 61, .app = "Alpha"});
    // Large enough to be listed; its process id, the test's own, is what keeps it out.
    windows.add({.width = 300, .height = 200, .title = "Own", .app = "Olvo", .pid = self});
    windows.add({.width = 80, .height = 200, .title = "Narrow", .app = "Alpha"});
    windows.add({.width = 200, .height = 60, .title = "Flat", .app = "Alpha"});
    windows.add({.width = 1920, .height = 30, .title = "Panel", .app = "Alpha", .dock = true});
    windows.add({.width = 200, .height = 100, .title = "Closed", .app = "Alpha", .mapped = false});
    windows.publishClientList();

    const std::vector<ScreenCatalog::Window> listed = QCoro::waitFor(ScreenCatalog::windows());
    const std::vector<ScreenCatalog::Window> expected = {
        {untitled, QStringLiteral("Untitled window"), QStringLiteral("Alpha")},
        {first, QStringLiteral("a"), QStringLiteral("Alpha")},
        {second, QStringLiteral("b"), QStringLiteral("Alpha")},
        {zebra, QStringLiteral("Inbox"), QStringLiteral("Zebra")},
    };
    EXPECT_EQ(listed, expected);
}

} // namespace
} // namespace olvo
