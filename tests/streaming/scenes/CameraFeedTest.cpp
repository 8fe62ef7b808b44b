/*
 * Drives a CameraFeed against a FakeCameraSystem, from the choice of a camera through its frames
 * to the stop. Start and stop are coroutine tasks, which the tests finish with QCoro::waitFor, or
 * with failureOf when the error text matters. The fake passes frames to the handler the feed gave
 * it on opening, and the tests read them back from the feed's frame box. The fake's count of
 * cameras still on must return to zero after a stop or when the feed is dropped.
 */
#include "streaming/scenes/CameraFeed.h"

#include "streaming/scenes/FakeCameraSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <qcoro/qcorotask.h>

#include "streaming/scenes/TaskFailure.h"

#include <gtest/gtest.h>

#include <atomic>

namespace olvo {
namespace {

using test::failureOf;
using test::FakeCameraSystem;

// The built-in camera comes first in the list; the tests expect it whenever no listed camera is
// named.
std::shared_ptr<FakeCameraSystem> twoCameras()
{
    auto system = std::make_shared<FakeCameraSystem>();
    system->devices = {{QStringLiteral("usb-Built_in-video-index0"), QStringLiteral("Built-in"), QStringLiteral("/dev/video0")},
        {QStringLiteral("usb-Desk-video-index0"), QStringLiteral("Desk"), QStringLiteral("/dev/video2")}};
    return system;
}

std::shared_ptr<const BgraImage> solidFrame(std::uint8_t value)
{
    auto image = std::make_shared<BgraImage>(4, 2);
    image->fill({value, value, value, 255});
    return image;
}

// Polls for up to five seconds and runs the event loop between checks, so work queued to this
// thread can go on while the test waits.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

TEST(CameraFeed, ChoosesTheNamedCameraOrElseTheDefault)
{
    struct Case {
        std::optional<QString> deviceID;
        QString opened;
    };
    // An id that is no longer listed falls back to the default camera just as no id does; it is
    // not an error.
    const Case cases[] = {
        {QStringLiteral("usb-Desk-video-index0"), QStringLiteral("usb-Desk-video-index0")},
        {QStringLiteral("usb-Unplugged-video-index0"), QStringLiteral("usb-Built_in-video-index0")},
        {std::nullopt, QStringLiteral("usb-Built_in-video-index0")},
    };
    for (const Case& c : cases) {
        auto system = twoCameras();
        CameraFeed feed(c.deviceID, system);
        ASSERT_EQ(failureOf(feed.start()), std::nullopt);
        EXPECT_EQ(system->opened(), std::vector<QString> {c.opened}) << c.deviceID.value_or("(none)").toStdString();
        EXPECT_EQ(system->threadLabel(), QStringLiteral("com.brenwick.olvo.scene.camera"));
        QCoro::waitFor(feed.stop());
        EXPECT_EQ(system->camerasOn(), 0);
    }
}

TEST(CameraFeed, FailuresCarryTheirSentences)
{
    // With an empty list there is no default to fall back to, so the start itself must fail.
    auto none = std::make_shared<FakeCameraSystem>();
    CameraFeed noCamera(QStringLiteral("usb-Desk-video-index0"), none);
    EXPECT_EQ(failureOf(noCamera.start()), QStringLiteral("That camera isn't connected."));

    auto busy = twoCameras();
    // The fake throws before it counts a camera as on, so a failed open leaves nothing to turn
    // off.
    busy->openFailure = CaptureError::Kind::cannotOpen;
    CameraFeed busyCamera(std::nullopt, busy);
    EXPECT_EQ(failureOf(busyCamera.start()), QStringLiteral("The camera can't be opened — Built-in"));
    // Stopping a feed whose start failed is allowed and leaves nothing on.
    QCoro::waitFor(busyCamera.stop());
    EXPECT_EQ(busy->camerasOn(), 0);
}

TEST(CameraFeed, FramesReachTheBoxAndTheCallbackUntilTheStop)
{
    auto system = twoCameras();
    CameraFeed feed(std::nullopt, system);
    std::atomic<int> pokes = 0;
    feed.setOnFrame([&] { ++pokes; });
    EXPECT_EQ(feed.frames().read().serial, 0u);
    EXPECT_EQ(feed.frames().read().buffer, nullptr);
    ASSERT_EQ(failureOf(feed.start()), std::nullopt);

    ASSERT_TRUE(system->sendFrame(solidFrame(10)));
    // Kept in a variable because the box is compared by pointer: it must hold this very image, not
    // a copy.
    const auto last = solidFrame(20);
    ASSERT_TRUE(system->sendFrame(last));
    const FrameBox::Contents contents = feed.frames().read();
    EXPECT_EQ(contents.serial, 2u);
    EXPECT_EQ(contents.buffer, last);
    EXPECT_EQ(pokes, 2);

    QCoro::waitFor(feed.stop());
    EXPECT_EQ(system->camerasOn(), 0);
    // The fake returns false here because no camera is on, so the handler isn't called and the
    // serial stays at 2.
    EXPECT_FALSE(system->sendFrame(solidFrame(30)));
    // The box keeps the last frame after the stop.
    EXPECT_EQ(feed.frames().read().buffer, last);
    EXPECT_EQ(feed.frames().read().serial, 2u);
    QCoro::waitFor(feed.stop()); // a second stop does nothing
}

TEST(CameraFeed, NoStartAfterAStop)
{
    auto system = twoCameras();
    CameraFeed feed(std::nullopt, system);
    QCoro::waitFor(feed.stop());
    // A stop is final even before the first start: the start fails with the stopped text and never
    // reaches the camera system.
    EXPECT_EQ(failureOf(feed.start()), CaptureFeed::stoppedDescription());
    EXPECT_TRUE(system->opened().empty());
    EXPECT_EQ(system->camerasOn(), 0);
}

TEST(CameraFeed, AStopWhileTheCameraOpensTurnsItOffAgain)
{
    auto system = twoCameras();
    CameraFeed feed(std::nullopt, system);
    // The hold must be set before the start, or the open could finish before the stop is asked
    // for.
    system->holdOpens();
    QCoro::Task<> starting = feed.start();
    // This blocks the test's thread without running its event loop, so the open has to run on
    // another thread.
    ASSERT_TRUE(system->waitUntilOpening());
    QCoro::Task<> stopping = feed.stop();
    // Released before the wait below, since the held open can't return until then. The fake then
    // hands over a camera that is already unwanted, and the feed must turn it off.
    system->releaseOpens();
    QCoro::waitFor(std::move(stopping));
    EXPECT_EQ(system->camerasOn(), 0) << "the camera stayed on after the stop";
    EXPECT_EQ(failureOf(std::move(starting)), CaptureFeed::stoppedDescription());
    EXPECT_EQ(system->camerasOn(), 0);
}

TEST(CameraFeed, ADroppedFeedTurnsItsCameraOff)
{
    auto system = twoCameras();
    {
        CameraFeed feed(std::nullopt, system);
        ASSERT_EQ(failureOf(feed.start()), std::nullopt);
        // Shows that the camera was on, so the zero after the scope means that it was turned off.
        ASSERT_EQ(system->camerasOn(), 1);
    }
    // Polled because the camera may go off a little after the feed's destructor returns.
    EXPECT_TRUE(waitUntil([&] { return system->camerasOn() == 0; }));
}

} // namespace
} // namespace olvo
