// Screen sharing in a Wayland session, end to end on the test services'
// PipeWire: the capture asks the tests' own portal on the private session
// bus, which hands out a PipeWire screen of the test's own with known
// pixels. Layouts, padding and crops, the pointer, refusals and cancels, a
// missing portal, the end of sharing and the restore token.
#include "platform/capture/PortalScreenCapture.h"

#include "support/screencast/FakeScreenCastPortal.h"
#include "support/screencast/TestScreenProducer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

namespace olvo {
namespace {

using test::FakeScreenCastPortal;
using test::TestScreenProducer;
using Step = FakeScreenCastPortal::Step;

// What a capture delivered, read from the test's thread.
struct Received {
    std::mutex lock;
    std::shared_ptr<const BgraImage> latest;
    int frames = 0;
    std::optional<CaptureError::Kind> ended;

    PortalScreenCapture::FrameHandler frameHandler()
    {
        return [this](std::shared_ptr<const BgraImage> frame) {
            std::lock_guard locked(lock);
            latest = std::move(frame);
            ++frames;
        };
    }
    PortalScreenCapture::EndHandler endHandler()
    {
        return [this](const CaptureError& error) {
            std::lock_guard locked(lock);
            ended = error.kind();
        };
    }
    template <typename Check>
    bool waitFor(Check check, int limitMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limitMs) {
            {
                std::lock_guard locked(lock);
                if (check())
                    return true;
            }
            QThread::msleep(10);
        }
        std::lock_guard locked(lock);
        return check();
    }
};

PortalScreenCapture::Options displayOptions()
{
    PortalScreenCapture::Options options;
    options.rate = CaptureRate::fromFramesPerSecond(60);
    options.threadLabel = QStringLiteral("test-portal-capture");
    return options;
}

std::unique_ptr<PortalScreenCapture> capture(Received& received, PortalScreenCapture::Options options = displayOptions())
{
    return std::make_unique<PortalScreenCapture>(options, received.frameHandler(), received.endHandler());
}

CaptureError::Kind failureOf(const PortalScreenCapture::Options& options)
{
    Received received;
    try {
        capture(received, options);
    } catch (const CaptureError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the capture started";
    return CaptureError::Kind::captureFailed;
}

TEST(PortalScreenCapture, PicturesArriveInEveryLayoutWithPaddingAndCrop)
{
    FakeScreenCastPortal portal;
    struct Case {
        SharedPixelFormat format;
        int padding;
        std::optional<FrameRegion> crop;
    };
    const Case cases[] = {
        {SharedPixelFormat::bgrx, 0, std::nullopt},
        {SharedPixelFormat::rgbx, 16, std::nullopt},
        {SharedPixelFormat::bgra, 0, FrameRegion {8, 6, 40, 30}},
        {SharedPixelFormat::rgba, 8, FrameRegion {20, 0, 44, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.format));
        TestScreenProducer screen({c.format, 64, 48, c.padding, c.crop});
        const FrameRegion region = c.crop.value_or(FrameRegion {0, 0, 64, 48});
        const BgraImage expected = TestScreenProducer::quadrants(region.width, region.height);
        screen.show(expected);
        portal.shareNode(screen.nodeId());
        Received received;
        auto running = capture(received);
        ASSERT_TRUE(received.waitFor([&] { return received.latest != nullptr; })) << "no picture";
        std::lock_guard locked(received.lock);
        EXPECT_TRUE(*received.latest == expected)
            << received.latest->width() << "×" << received.latest->height() << " corner (" << int(received.latest->pixel(0, 0).r)
            << "," << int(received.latest->pixel(0, 0).g) << "," << int(received.latest->pixel(0, 0).b) << ")";
    }
}

TEST(PortalScreenCapture, PointerFromTheMetadataIsDrawnOnlyWhenShown)
{
    FakeScreenCastPortal portal;
    TestScreenProducer screen({SharedPixelFormat::bgrx, 64, 48, 0, std::nullopt});
    const BgraImage picture = TestScreenProducer::quadrants(64, 48);
    TestScreenProducer::Pointer pointer;
    pointer.picture = BgraImage(6, 6);
    pointer.picture.fill({255, 255, 255, 255});
    pointer.x = 12;
    pointer.y = 10;
    pointer.hotspotX = 2;
    pointer.hotspotY = 2;
    screen.show(picture, pointer);
    portal.shareNode(screen.nodeId());
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        PortalScreenCapture::Options options = displayOptions();
        options.showPointer = shown;
        Received received;
        auto running = capture(received, options);
        // Enough pictures for a bitmap to have come along.
        ASSERT_TRUE(received.waitFor([&] { return received.frames >= 8; }));
        std::lock_guard locked(received.lock);
        // The hotspot sits at (12, 10): the picture covers (10, 8) to (15, 13).
        EXPECT_EQ(received.latest->pixel(10, 8), shown ? (Bgra {255, 255, 255, 255}) : picture.pixel(10, 8));
        EXPECT_EQ(received.latest->pixel(15, 13), shown ? (Bgra {255, 255, 255, 255}) : picture.pixel(15, 13));
        EXPECT_EQ(received.latest->pixel(16, 14), picture.pixel(16, 14));
        EXPECT_EQ(portal.lastSelection().value(QStringLiteral("cursor_mode")).toUInt(), shown ? 4u : 1u);
    }
}

TEST(PortalScreenCapture, RefusalsAndCancelsOfEveryStepAreToldApart)
{
    FakeScreenCastPortal portal;
    TestScreenProducer screen({SharedPixelFormat::bgrx, 32, 32, 0, std::nullopt});
    portal.shareNode(screen.nodeId());
    struct Case {
        Step step;
        unsigned code;
        CaptureError::Kind kind;
        int sessionsClosed; // a session made before the refusal is closed again
    };
    const Case cases[] = {
        {Step::createSession, 2, CaptureError::Kind::declined, 0},
        {Step::selectSources, 1, CaptureError::Kind::cancelled, 1},
        {Step::start, 1, CaptureError::Kind::cancelled, 1},
        {Step::start, 2, CaptureError::Kind::declined, 1},
    };
    int closedBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.step) * 10 + int(c.code));
        portal.answer(c.step, c.code);
        EXPECT_EQ(failureOf(displayOptions()), c.kind);
        portal.answer(c.step, 0);
        QElapsedTimer timer;
        timer.start();
        while (portal.sessionsClosed() < closedBefore + c.sessionsClosed && timer.elapsed() < 2000)
            QThread::msleep(5);
        EXPECT_EQ(portal.sessionsClosed(), closedBefore + c.sessionsClosed);
        closedBefore = portal.sessionsClosed();
    }
    EXPECT_EQ(portal.sessionsStarted(), 0);
}

TEST(PortalScreenCapture, WithoutAPortalOrWindowSharingTheStartSaysWhy)
{
    EXPECT_EQ(failureOf(displayOptions()), CaptureError::Kind::noPortal);
    const QString text = CaptureError(CaptureError::Kind::noPortal).what();
    EXPECT_TRUE(text.contains(QStringLiteral("portal"))) << text.toStdString();

    FakeScreenCastPortal portal;
    portal.offer(1); // displays only
    PortalScreenCapture::Options options = displayOptions();
    options.kind = PortalScreenCapture::Kind::window;
    EXPECT_EQ(failureOf(options), CaptureError::Kind::notShareable);
}

TEST(PortalScreenCapture, TheEndOfSharingIsReported)
{
    FakeScreenCastPortal portal;
    TestScreenProducer screen({SharedPixelFormat::bgrx, 32, 32, 0, std::nullopt});
    screen.show(TestScreenProducer::quadrants(32, 32));
    portal.shareNode(screen.nodeId());
    Received received;
    auto running = capture(received);
    ASSERT_TRUE(received.waitFor([&] { return received.frames > 0; }));
    screen.end();
    ASSERT_TRUE(received.waitFor([&] { return received.ended.has_value(); })) << "the end went unnoticed";
    std::lock_guard locked(received.lock);
    EXPECT_EQ(*received.ended, CaptureError::Kind::sharingEnded);
}

TEST(PortalScreenCapture, EachStartHandsTheLastRestoreTokenBack)
{
    FakeScreenCastPortal portal;
    TestScreenProducer screen({SharedPixelFormat::bgrx, 32, 32, 0, std::nullopt});
    screen.show(TestScreenProducer::quadrants(32, 32));
    portal.shareNode(screen.nodeId());
    PortalScreenCapture::Options options = displayOptions();
    QString token;
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        Received received;
        auto running = capture(received, options);
        const QVariantMap selection = portal.lastSelection();
        EXPECT_EQ(selection.value(QStringLiteral("persist_mode")).toUInt(), 2u);
        EXPECT_EQ(selection.value(QStringLiteral("restore_token")).toString(), token);
        EXPECT_EQ(selection.value(QStringLiteral("types")).toUInt(), 1u);
        token = running->restoreToken();
        EXPECT_EQ(token, QStringLiteral("restore-%1").arg(start));
        options.restoreToken = token;
    }
    // A portal older than version 4 keeps nothing: no persist mode is asked for.
    portal.offer(3, 3);
    Received received;
    auto running = capture(received, options);
    EXPECT_FALSE(portal.lastSelection().contains(QStringLiteral("persist_mode")));
    EXPECT_TRUE(running->restoreToken().isEmpty());
}

} // namespace
} // namespace olvo
