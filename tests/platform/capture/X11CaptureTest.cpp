// Display and window capture on the test X server, with windows the test
// draws itself.
#include "platform/capture/CaptureError.h"
#include "platform/capture/X11ScreenCapture.h"
#include "platform/capture/X11Screens.h"
#include "platform/capture/X11TestWindows.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace olvo {
namespace {

using test::bgra;
using test::blue;
using test::green;
using test::red;
using test::yellow;
using test::TestWindowSpec;
using test::X11TestWindows;

// Collects the frames a capture delivers.
struct FrameSink {
    // Guards `first` and `latest`, which the capture's thread writes while the test thread reads
    // them.
    std::mutex lock;
    std::shared_ptr<const BgraImage> first;
    std::shared_ptr<const BgraImage> latest;
    // Raised only after `latest` is stored, so a test that has seen a count above zero gets a
    // frame that isn't null from `frame()`.
    std::atomic<int> count = 0;

    // The handler keeps a plain pointer to this sink, so the sink has to outlive the capture. The
    // tests declare it first, which makes it the last of the two to be destroyed.
    X11ScreenCapture::FrameHandler handler()
    {
        return [this](std::shared_ptr<const BgraImage> frame) {
            std::lock_guard guard(lock);
            // The first frame is kept by sharing it before the pointer is moved into `latest`.
            // Holding it also lets a test check that later grabs leave a delivered frame alone.
            if (!first)
                first = frame;
            latest = std::move(frame);
            ++count;
        };
    }
    // Hands out a share of the frame, so its pixels can be read after the lock is released, even
    // when a newer frame replaces it meanwhile.
    std::shared_ptr<const BgraImage> frame()
    {
        std::lock_guard guard(lock);
        return latest;
    }
    std::shared_ptr<const BgraImage> firstFrame()
    {
        std::lock_guard guard(lock);
        return first;
    }
};

// Without an id the capture picks the display itself; on the test server that is the 1920 × 1080
// one.
X11ScreenCapture::Options displayOptions(std::optional<std::uint32_t> id = std::nullopt)
{
    X11ScreenCapture::Options options;
    options.target = {X11ScreenCapture::Target::Kind::display, id};
    options.rate = CaptureRate::fromFramesPerSecond(30);
    return options;
}

X11ScreenCapture::Options windowOptions(std::uint32_t id)
{
    X11ScreenCapture::Options options;
    options.target = {X11ScreenCapture::Target::Kind::window, id};
    options.rate = CaptureRate::fromFramesPerSecond(30);
    return options;
}

// Window A (red | blue halves) partly covered by window B (green).
class CoveredWindow : public ::testing::Test {
protected:
    // B is added last and lies in front. It spans x 200 to 399 and y 150 to 249 on screen, which
    // is x 100 to 299 and y 50 to 149 inside A, across the line at 160 where A turns from red to
    // blue. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(windows.isOpen()) << "no test X server";
        a = windows.add({.x = 100, .y = 100, .width = 320, .height = 240, .left = red, .right = blue, .title = "A"});
        b = windows.add({.x = 200, .y = 150, .width = 200, .height = 100, .left = green, .right = green, .title = "B"});
    }

    X11TestWindows windows;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};

TEST_F(CoveredWindow, WindowFeedDeliversTheWindowsOwnPixels)
{
    FrameSink sink;
    X11ScreenCapture capture(windowOptions(a), sink.handler());
    // The size is known as soon as the constructor returns, before any frame has arrived.
    EXPECT_EQ(capture.width(), 320);
    EXPECT_EQ(capture.height(), 240);
    // The window repaints when it is asked to; its frame follows.
    ASSERT_TRUE(windows.pumpUntil([&] { return sink.count > 0; }, 5)) << "no frame of the window";
    const auto frame = sink.frame();
    ASSERT_EQ(frame->width(), 320);
    ASSERT_EQ(frame->height(), 240);
    // (150, 100) and (250, 100) of A lie under B on screen.
    EXPECT_EQ(frame->pixel(150, 100), bgra(red));
    // A grab of the screen would give green here and at the point before, since B covers both. The
    // two points further down are uncovered and show that the whole window is delivered.
    EXPECT_EQ(frame->pixel(250, 100), bgra(blue));
    EXPECT_EQ(frame->pixel(10, 10), bgra(red));
    EXPECT_EQ(frame->pixel(310, 230), bgra(blue));

    // A change of the window is delivered as a new frame.
    const int before = sink.count;
    windows.fill(a, yellow);
    ASSERT_TRUE(windows.pumpUntil([&] {
        const auto latest = sink.frame();
        // A higher count alone isn't enough: a frame grabbed before the fill may still arrive
        // after it was counted, so the wait also asks for the new colour.
        return sink.count > before && latest->pixel(150, 100) == bgra(yellow);
    }, 5));
    capture.stop();
}

// A window's pixels start as a copy of the screen, the window in front
// included, until the window draws over them. A window that takes its time
// to draw all of itself never shows that copy as its own picture: its
// first frame waits for the rest, or, when it keeps the capture waiting
// too long, leaves the rest empty.
TEST(X11Capture, AWindowsFirstFrameShowsNothingOfTheWindowsInFrontOfIt)
{
    struct Case {
        int pauseMs;
        Bgra right; // the first frame's right half
    };
    // What the capture is expected to leave where the window hasn't drawn: opaque black, unlike
    // any colour the windows use.
    const Bgra empty {0, 0, 0, 255};
    // With a pause of 100 ms the first frame is expected to wait for the blue half. With 900 ms
    // the capture is expected to give up waiting, and the right half comes out empty. A change to
    // how long the capture waits has to stay between the two.
    for (const Case& c : {Case {100, bgra(blue)}, Case {900, empty}}) {
        SCOPED_TRACE(c.pauseMs);
        X11TestWindows windows;
        ASSERT_TRUE(windows.isOpen()) << "no test X server";
        const std::uint32_t slow = windows.add({.x = 600, .y = 100, .width = 320, .height = 240, .left = red,
            .right = blue, .pauseBetweenHalvesMs = c.pauseMs});
        // In front of both halves.
        windows.add({.x = 640, .y = 150, .width = 260, .height = 100, .left = green, .right = green});
        // In the slow window's own coordinates the green one covers x 40 to 299 and y 50 to 149.
        // The points (60, 100) and (250, 100) lie under it, one in each half, and (310, 230) lies
        // in the right half outside it.
        FrameSink sink;
        X11ScreenCapture capture(windowOptions(slow), sink.handler());
        ASSERT_TRUE(windows.pumpUntil([&] { return sink.count > 0; }, 5)) << "no frame of the window";
        // The first frame and not the latest, because later ones may already hold the finished
        // right half.
        const auto first = sink.firstFrame();
        EXPECT_EQ(first->pixel(60, 100), bgra(red));
        EXPECT_EQ(first->pixel(250, 100), c.right);
        EXPECT_EQ(first->pixel(310, 230), c.right);
        // The rest follows once drawn.
        EXPECT_TRUE(windows.pumpUntil([&] { return sink.frame()->pixel(250, 100) == bgra(blue); }, 5));
        capture.stop();
    }
}

TEST_F(CoveredWindow, DisplayFeedDeliversWhatTheScreenShowsAndOnlyChanges)
{
    FrameSink sink;
    X11ScreenCapture capture(displayOptions(), sink.handler());
    EXPECT_EQ(capture.width(), 1920);
    EXPECT_EQ(capture.height(), 1080);
    ASSERT_TRUE(windows.pumpUntil([&] { return sink.count > 0; }, 5)) << "no frame of the display";
    auto frame = sink.frame();
    ASSERT_EQ(frame->width(), 1920);
    ASSERT_EQ(frame->height(), 1080);
    // On screen (110, 110) is in A's left half, (250, 200) is inside B, and (410, 300) is in A's
    // right half beyond B's edges.
    EXPECT_EQ(frame->pixel(110, 110), bgra(red));
    EXPECT_EQ(frame->pixel(250, 200), bgra(green)); // B in front of A
    EXPECT_EQ(frame->pixel(410, 300), bgra(blue));

    // A screen that does not change delivers nothing more.
    windows.pumpUntil([] { return false; }, 0.3);
    // The pump before this lets frames already under way arrive; only the second, equally long one
    // is measured. Its predicate is false throughout, so the full time passes.
    const int still = sink.count;
    windows.pumpUntil([] { return false; }, 0.3);
    EXPECT_EQ(sink.count, still);

    windows.fill(b, yellow);
    ASSERT_TRUE(windows.pumpUntil([&] { return sink.frame()->pixel(250, 200) == bgra(yellow); }, 5));
    // The sink still holds the first frame, so the capture has to grab the change into another
    // buffer instead of reusing that one.
    EXPECT_EQ(sink.firstFrame()->pixel(250, 200), bgra(green)) << "a frame still held was grabbed into";
    capture.stop();
    // Counted after `stop` has returned, so a frame delivered during the stop is allowed. The fill
    // that follows is a real change that a running capture would deliver.
    const int stopped = sink.count;
    windows.fill(b, green);
    windows.pumpUntil([] { return false; }, 0.2);
    EXPECT_EQ(sink.count, stopped) << "a frame after the stop";
}

// The pixels of the 16 × 16 square around (x, y) that are not `colour`.
int pixelsOtherThan(const BgraImage& frame, int x, int y, Bgra colour)
{
    // Looks at 256 pixels, from 8 before the centre to 7 after it. Nothing is clipped, so the
    // centre has to lie at least 8 pixels inside the frame.
    int count = 0;
    for (int row = y - 8; row < y + 8; ++row) {
        for (int column = x - 8; column < x + 8; ++column)
            count += frame.pixel(column, row) != colour;
    }
    return count;
}

TEST(X11Capture, DisplayFramesShowThePointerWhereverItMoves)
{
    X11TestWindows windows;
    ASSERT_TRUE(windows.isOpen());
    // The window covers x 600 to 999 and y 600 to 899, with room around both pointer positions.
    // The background there is plain green, so each other pixel counted belongs to the pointer.
    windows.add({.x = 600, .y = 600, .width = 400, .height = 300, .left = green, .right = green});
    windows.movePointer(700, 700);
    FrameSink sink;
    X11ScreenCapture capture(displayOptions(), sink.handler());
    ASSERT_TRUE(windows.pumpUntil([&] {
        const auto frame = sink.frame();
        // The predicate also runs before the first frame has come, hence the check for null. The
        // second wait needs none, as a frame has arrived by then.
        return frame && pixelsOtherThan(*frame, 700, 700, bgra(green)) > 20;
    }, 5)) << "no pointer in the frame";
    // Moving the pointer damages nothing; the capture sees it all the same.
    windows.movePointer(900, 800);
    ASSERT_TRUE(windows.pumpUntil([&] {
        const auto frame = sink.frame();
        // Both conditions must hold in the same frame: the pointer is drawn at its new place and
        // nothing of it is left at the old one. The two squares are too far apart to overlap.
        return pixelsOtherThan(*frame, 900, 800, bgra(green)) > 20 && pixelsOtherThan(*frame, 700, 700, bgra(green)) == 0;
    }, 5)) << "the pointer did not move in the frames";
    // Back to the middle of the 1920 × 1080 screen, since the server keeps the pointer's position
    // after this test.
    windows.movePointer(960, 540);
}

TEST(X11Capture, MissingTargetsAreNotFound)
{
    X11TestWindows windows;
    ASSERT_TRUE(windows.isOpen());
    // An id the server really gave out, for a window that is gone by the time the capture asks for
    // it.
    const std::uint32_t closed = windows.add({.x = 0, .y = 0, .width = 100, .height = 100});
    windows.destroy(closed);
    const std::vector<X11Display> displays = listX11Displays();
    ASSERT_FALSE(displays.empty());
    // Counts on from an arbitrary number until no listed display has it, so the test doesn't
    // depend on the ids the server assigns.
    std::uint32_t unknownDisplay = 12345;
    while (std::any_of(displays.begin(), displays.end(), [&](const X11Display& d) { return d.id == unknownDisplay; }))
        ++unknownDisplay;
    for (const X11ScreenCapture::Options& options : {displayOptions(unknownDisplay), windowOptions(closed)}) {
        try {
            X11ScreenCapture capture(options, [](std::shared_ptr<const BgraImage>) {});
            // Doesn't end the loop, so the window target is still tried when the display target
            // fails.
            ADD_FAILURE() << "a capture started for a target that does not exist";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.kind(), CaptureError::Kind::notFound) << error.what();
        }
    }
}

TEST(X11Screens, ListsTheDisplayAndTheClientListWithItsProperties)
{
    const std::vector<X11Display> displays = listX11Displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].width, 1920);
    EXPECT_EQ(displays[0].height, 1080);
    EXPECT_NE(displays[0].id, 0u);

    X11TestWindows windows;
    ASSERT_TRUE(windows.isOpen());
    const std::uint32_t editor = windows.add({.width = 300, .height = 200, .title = "Notes — ünïcode", .app = "Editor", .pid = 4242});
    const std::uint32_t dock = windows.add({.width = 1920, .height = 30, .title = "Panel", .dock = true});
    const std::uint32_t hidden = windows.add({.width = 300, .height = 200, .title = "Hidden", .pid = 0, .mapped = false});
    // Published once all three windows exist. The listing is expected to follow this list and its
    // order, which is why the unmapped window appears in it too, marked as not viewable, and the
    // dock, marked as not ordinary.
    windows.publishClientList();
    const std::vector<X11Window> listed = listX11Windows();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].id, editor);
    EXPECT_EQ(listed[0].title, QStringLiteral("Notes — ünïcode"));
    EXPECT_EQ(listed[0].app, QStringLiteral("Editor"));
    EXPECT_EQ(listed[0].pid, 4242);
    EXPECT_EQ(listed[0].width, 300);
    EXPECT_EQ(listed[0].height, 200);
    EXPECT_TRUE(listed[0].viewable);
    EXPECT_TRUE(listed[0].ordinary);
    EXPECT_EQ(listed[1].id, dock);
    EXPECT_FALSE(listed[1].ordinary);
    EXPECT_EQ(listed[2].id, hidden);
    EXPECT_FALSE(listed[2].viewable);
    EXPECT_EQ(listed[2].pid, 0);
}

// An X server of the test's own, which it can end while a capture runs.
class OwnXServer {
public:
    OwnXServer()
    {
        m_process.setProgram(QStringLiteral("Xvfb"));
        // With `-displayfd 1` Xvfb chooses a free display number itself and writes it to standard
        // output once it is ready for clients. The test therefore neither clashes with a running
        // server nor has to guess when to connect.
        m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        m_process.start();
        // Leaves the display name empty, which the test checks before it goes on.
        if (!m_process.waitForStarted(5000))
            return;
        QByteArray number;
        QElapsedTimer timer;
        timer.start();
        // The number can arrive in pieces, and only the newline shows that it is complete: "1"
        // might be the start of "12". Reading in slices of 100 ms keeps the limit of 10 seconds in
        // force.
        while (!number.contains('\n') && timer.elapsed() < 10000) {
            m_process.waitForReadyRead(100);
            number += m_process.readAllStandardOutput();
        }
        m_display = QByteArray(":") + number.trimmed();
    }
    ~OwnXServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QByteArray display() const { return m_display; }
    // Waits for the process to be gone, so that on return the capture's connection has lost its
    // server. The destructor does the same for a test that ends early, and has no effect after
    // this.
    void end()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    QByteArray m_display;
};

TEST(X11Capture, AnXServerThatQuitsEndsTheCaptureNotTheProgram)
{
    OwnXServer server;
    ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start";
    // The capture options name no server, so it is found through DISPLAY, which has to be set
    // before the capture connects. XAUTHORITY may point to the credentials of another server and
    // is removed.
    qputenv("DISPLAY", server.display());
    qunsetenv("XAUTHORITY");
    FrameSink sink;
    X11ScreenCapture capture(displayOptions(), sink.handler());
    QElapsedTimer timer;
    timer.start();
    // Only sleeps, as there are no test windows here to pump; the frames arrive on the capture's
    // own thread.
    while (sink.count == 0 && timer.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_GT(sink.count, 0);
    server.end();
    // About six frame intervals at 30 frames per second, so the capture meets the broken
    // connection by itself before it is told to stop. Xlib's default answer to a lost connection
    // is to exit the process, which would end the test program here.
    QThread::msleep(200);
    capture.stop(); // still here, and the stop returns
    // DISPLAY still names the dead server, so a new connection fails, and that has to surface as a
    // CaptureError.
    EXPECT_THROW(listX11Displays(), CaptureError);
}

} // namespace
} // namespace olvo
