// Screen sharing in a Wayland session, end to end on the test services'
// PipeWire: the capture asks the tests' own portal on the private session
// bus, which hands out a PipeWire screen of the test's own with known
// pixels. Layouts, padding and crops, the pointer, refusals and cancels, a
// missing portal, the end of sharing and the restore token; a hostile
// portal (answers of another type, silence, quitting, texts and tokens of
// any size) and a hostile screen (buffers that can't be read, a pointer
// bitmap out of bounds, screens too large).
#include "platform/capture/PortalScreenCapture.h"

#include "platform/capture/CaptureSize.h"
#include "platform/capture/PipeWireScreenStream.h"

#include "support/screencast/FakeScreenCastPortal.h"
#include "support/screencast/HostileScreenCastPortal.h"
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
    // Guards the fields below: the handlers write them while a capture runs, and the tests read
    // them from their own thread.
    std::mutex lock;
    std::shared_ptr<const BgraImage> latest;
    int frames = 0;
    // Empty until the end handler is called; a later call overwrites it.
    std::optional<CaptureError::Kind> ended;
    // The problem standing now: nullopt before the first one and again once the capture reports it
    // cleared.
    std::optional<QString> problem;
    QStringList problemsTold; // in order; an empty one: cleared

    // The handlers keep a pointer to this object, so it has to outlive the capture. The tests
    // declare it before the capture, and locals are destroyed in reverse order.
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
    std::function<void(const std::optional<QString>&)> problemHandler()
    {
        return [this](const std::optional<QString>& told) {
            std::lock_guard locked(lock);
            problem = told;
            problemsTold.append(told.value_or(QString()));
        };
    }
    // Waits for `check` to hold; the limit is only for a capture that hangs
    // (a busy machine may take seconds for what takes milliseconds here).
    template <typename Check>
    bool waitFor(Check check, int limitMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        // The check runs with the lock held, so it can read the fields directly and must not lock
        // again, as std::mutex is not recursive. The lock is dropped before the sleep to let the
        // handlers in.
        while (timer.elapsed() < limitMs) {
            {
                std::lock_guard locked(lock);
                if (check())
                    return true;
            }
            QThread::msleep(10);
        }
        // One more look after the limit catches what arrived during the last sleep.
        std::lock_guard locked(lock);
        return check();
    }
};

// The start that most tests use. It leaves the kind at its default, which the restore token test
// sees reach the portal as type 1, a display. Tests that need more change single fields on their
// own copy.
PortalScreenCapture::Options displayOptions()
{
    PortalScreenCapture::Options options;
    options.rate = CaptureRate::fromFramesPerSecond(60);
    options.threadLabel = QStringLiteral("test-portal-capture");
    return options;
}

// Constructing the capture runs the start, talks with the portal included, and a failed start
// comes out as a thrown CaptureError. Keep the returned pointer for as long as pictures are
// wanted, since dropping it destroys the capture.
std::unique_ptr<PortalScreenCapture> capture(Received& received, PortalScreenCapture::Options options = displayOptions())
{
    return std::make_unique<PortalScreenCapture>(options, received.frameHandler(), received.endHandler());
}

// Expects the start to fail and returns the error for the caller to examine. If the start
// succeeds, the temporary capture is destroyed at once and ADD_FAILURE marks the test as failed,
// so the captureFailed returned afterwards can't make a case pass by happening to match.
CaptureError failureFrom(const PortalScreenCapture::Options& options)
{
    Received received;
    try {
        capture(received, options);
    } catch (const CaptureError& error) {
        return error;
    }
    ADD_FAILURE() << "the capture started";
    return CaptureError(CaptureError::Kind::captureFailed);
}

CaptureError::Kind failureOf(const PortalScreenCapture::Options& options)
{
    return failureFrom(options).kind();
}

// A white square of 6 × 6 pixels at (12, 10), its hotspot at its corner.
TestScreenProducer::Pointer whiteSquarePointer()
{
    // With the hotspot left at its default corner, the square covers (12, 10) to (17, 15).
    TestScreenProducer::Pointer pointer;
    pointer.picture = BgraImage(6, 6);
    pointer.picture.fill({255, 255, 255, 255});
    pointer.x = 12;
    pointer.y = 10;
    return pointer;
}

bool hasControlCharacters(const QString& text)
{
    // Other_Control is Unicode's category Cc, which holds line breaks and tabs as well as escape.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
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
        // The receiver must see a crop as the whole picture: for {8, 6, 40, 30} an image of 40 ×
        // 30 has to arrive, with nothing of the 64 × 48 around it. Without a crop the region is
        // the full screen.
        const FrameRegion region = c.crop.value_or(FrameRegion {0, 0, 64, 48});
        const BgraImage expected = TestScreenProducer::quadrants(region.width, region.height);
        screen.show(expected);
        portal.shareNode(screen.nodeId());
        Received received;
        // Locals go in reverse order: the lock taken below is released first, then the capture is
        // destroyed, then the Received it writes to. A handler still waiting for the lock can get
        // it before the capture is torn down.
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
    TestScreenProducer::Pointer pointer = whiteSquarePointer();
    pointer.hotspotX = 2;
    pointer.hotspotY = 2;
    screen.show(picture, pointer);
    portal.shareNode(screen.nodeId());
    // The screen is given the pointer once for both rounds and only the option differs, so the
    // second round shows that a pointer nobody asked for stays out of the picture.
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
        // Just past the square's last pixel, this one must keep the picture's colour in both
        // rounds.
        EXPECT_EQ(received.latest->pixel(16, 14), picture.pixel(16, 14));
        // The portal's cursor modes are bits: 4 asks for the pointer as metadata beside the
        // picture, 1 for a hidden pointer.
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
    // In the portal's interface, response 0 is success, 1 a cancel by the user and 2 any other
    // end. The code alone decides between cancelled and declined, as the two Start cases show. A
    // refused createSession leaves no session behind, hence its 0.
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
        // Back to success, or the next case would be stopped at this step before reaching its own.
        portal.answer(c.step, 0);
        QElapsedTimer timer;
        timer.start();
        // The close may reach the portal after the failure has been returned, so the count is
        // polled. Counting from closedBefore keeps the cases apart.
        while (portal.sessionsClosed() < closedBefore + c.sessionsClosed && timer.elapsed() < 60000)
            QThread::msleep(5);
        EXPECT_EQ(portal.sessionsClosed(), closedBefore + c.sessionsClosed);
        closedBefore = portal.sessionsClosed();
    }
    // Each case is refused at Start or earlier, so no session may count as started.
    EXPECT_EQ(portal.sessionsStarted(), 0);
}

TEST(PortalScreenCapture, WithoutAPortalOrWindowSharingTheStartSaysWhy)
{
    // This has to run before the portal below is made, while the private bus still has none.
    EXPECT_EQ(failureOf(displayOptions()), CaptureError::Kind::noPortal);
    const QString text = CaptureError(CaptureError::Kind::noPortal).what();
    EXPECT_TRUE(text.contains(QStringLiteral("portal"))) << text.toStdString();

    FakeScreenCastPortal portal;
    portal.offer(1); // displays only
    PortalScreenCapture::Options options = displayOptions();
    // Source types are bits, 1 for displays and 2 for windows, so a portal offering 1 can't serve
    // this request. It must be told apart from having no portal at all.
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
    // Waiting for a picture first makes sure that the end meets a running capture and not one that
    // is still starting.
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
    // The first start has no token, and toString on a missing entry gives the same empty string.
    // It receives restore-1, which the second start must hand over before it receives restore-2.
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        Received received;
        auto running = capture(received, options);
        const QVariantMap selection = portal.lastSelection();
        // Mode 2 asks the portal to keep the permission until it is revoked.
        EXPECT_EQ(selection.value(QStringLiteral("persist_mode")).toUInt(), 2u);
        EXPECT_EQ(selection.value(QStringLiteral("restore_token")).toString(), token);
        EXPECT_EQ(selection.value(QStringLiteral("types")).toUInt(), 1u);
        token = running->restoreToken();
        EXPECT_EQ(token, QStringLiteral("restore-%1").arg(start));
        options.restoreToken = token;
    }
    // A portal older than version 4 keeps nothing: no persist mode is asked for.
    portal.offer(3, 3);
    // The options still carry restore-2 here, yet a version 3 portal has neither persist mode nor
    // tokens, so the capture must end up with an empty one.
    Received received;
    auto running = capture(received, options);
    EXPECT_FALSE(portal.lastSelection().contains(QStringLiteral("persist_mode")));
    EXPECT_TRUE(running->restoreToken().isEmpty());
}

using Misdeed = test::HostileScreenCastPortal::Misdeed;

TEST(PortalScreenCapture, AnswersOfAnotherTypeFailTheStartWithTheTypeThatCame)
{
    TestScreenProducer screen({SharedPixelFormat::bgrx, 32, 32, 0, std::nullopt});
    struct Case {
        const char* step;
        Misdeed misdeed;
        const char* named; // in the error's detail
    };
    // The last column holds D-Bus signatures. The interface itself has a(ua{sv}) for the streams
    // and ua{sv} for a response, so a(si), for example, puts a string where the node number
    // belongs. The error has to quote the type that came, which shows what the portal really sent.
    const Case cases[] = {
        {"Start", Misdeed::streamsAsStringIntPairs, "a(si)"},
        {"Start", Misdeed::streamsAsStringMap, "a{su}"},
        {"Start", Misdeed::streamsAsBareNodes, "a(u)"},
        {"CreateSession", Misdeed::responseOfAnotherType, "sa{sv}"},
        {"Start", Misdeed::responseOfAnotherType, "sa{sv}"},
        {"OpenPipeWireRemote", Misdeed::pipeWireOfAnotherType, "(s)"},
    };
    test::HostileScreenCastPortal portal;
    portal.shareNode(screen.nodeId());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + c.named);
        portal.misbehave(QString::fromLatin1(c.step), c.misdeed);
        const CaptureError error = failureFrom(displayOptions());
        EXPECT_EQ(error.kind(), CaptureError::Kind::captureFailed);
        EXPECT_TRUE(error.detail().contains(QLatin1String(c.named))) << error.what();
    }
}

TEST(PortalScreenCapture, APortalThatFallsSilentOrQuitsEndsTheStart)
{
    struct Case {
        const char* step;
        Misdeed misdeed;
        const char* detail;
    };
    // The steps that show no picker may take a step's time; the picker
    // (Start) as long as the user likes, until the portal quits.
    const Case cases[] = {
        {"CreateSession", Misdeed::neverRespond, "did not answer"},
        {"SelectSources", Misdeed::neverRespond, "did not answer"},
        {"CreateSession", Misdeed::quitWhilePicking, "quit"},
        {"Start", Misdeed::quitWhilePicking, "quit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " " + c.detail);
        // Each case gets a fresh portal, since one that has quit can't answer the next start.
        test::HostileScreenCastPortal portal;
        portal.misbehave(QString::fromLatin1(c.step), c.misdeed);
        PortalScreenCapture::Options options = displayOptions();
        // Kept short so that the steps left unanswered fail after about 0.3 s.
        options.portalStepTimeout = std::chrono::milliseconds(300);
        const CaptureError error = failureFrom(options);
        EXPECT_EQ(error.kind(), CaptureError::Kind::captureFailed);
        EXPECT_TRUE(error.detail().contains(QLatin1String(c.detail))) << error.what();
    }

    // A picker left open outlasts many steps' time; a stop ends the wait.
    test::HostileScreenCastPortal portal;
    portal.misbehave(QStringLiteral("Start"), Misdeed::neverRespond);
    PortalScreenCapture::Options options = displayOptions();
    options.portalStepTimeout = std::chrono::milliseconds(100);
    QElapsedTimer open;
    open.start();
    // The stop comes after 1000 ms, ten times the step timeout. If Start were bound by that
    // timeout, the error would say that the portal did not answer, and the check below would fail.
    options.stopping = [&open] { return open.elapsed() > 1000; };
    const CaptureError error = failureFrom(options);
    EXPECT_TRUE(error.detail().contains(QLatin1String("stopped while the desktop was asking"))) << error.what();
}

TEST(PortalScreenCapture, ThePortalsTextsAreCutAndCleanedAndOnlyPlainTokensKept)
{
    TestScreenProducer screen({SharedPixelFormat::bgrx, 32, 32, 0, std::nullopt});
    screen.show(TestScreenProducer::quadrants(32, 32));
    test::HostileScreenCastPortal portal;
    portal.shareNode(screen.nodeId());

    portal.misbehave(QStringLiteral("SelectSources"), Misdeed::failWithText);
    const CaptureError error = failureFrom(displayOptions());
    EXPECT_EQ(error.kind(), CaptureError::Kind::captureFailed);
    // The limit applies to the detail, while control characters are looked for in the full text of
    // what(). The word "portal" must survive the cutting, so that the message still says where the
    // failure came from.
    EXPECT_LE(error.detail().size(), CaptureError::detailLimit);
    EXPECT_FALSE(hasControlCharacters(QString::fromUtf8(error.what())));
    EXPECT_TRUE(error.detail().contains(QLatin1String("portal"))) << error.what();
    // Answers are normal again from here, and the cases below change only the token.
    portal.misbehave(QString(), Misdeed::none);

    struct Case {
        const char* name;
        QString token;
        bool kept;
    };
    // The longest token kept has 256 characters, and one more is refused. The tokens with control
    // characters or a space are far below that length, so they can fail only on their content.
    const Case cases[] = {
        {"a megabyte", test::HostileScreenCastPortal::longUglyText(), false},
        {"16 megabytes", QString(16 << 20, QLatin1Char('t')), false},
        {"257 characters", QString(257, QLatin1Char('t')), false},
        {"control characters", QStringLiteral("abc\x1b[2Jdef\r\n"), false},
        {"a space", QStringLiteral("abc def"), false},
        {"256 characters", QString(256, QLatin1Char('t')), true},
        {"a UUID", QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal.misbehave(QString(), Misdeed::tokenOfText, c.token);
        Received received;
        auto running = capture(received);
        // A token is kept whole or dropped for an empty one; a shortened token would match
        // neither.
        EXPECT_EQ(running->restoreToken(), c.kept ? c.token : QString());
        // A token that is no plain one is not handed back either.
        PortalScreenCapture::Options options = displayOptions();
        options.restoreToken = c.token;
        // The second capture is built before the assignment destroys the first, so both exist for
        // a moment. The last selection is the one made by the second start, which carried the
        // token.
        running = capture(received, options);
        EXPECT_EQ(portal.lastSelection().contains(QStringLiteral("restore_token")), c.kept);
    }
}

TEST(PortalScreenCapture, BuffersThatCannotBeReadAreToldAndClearedWhenPicturesComeAgain)
{
    FakeScreenCastPortal portal;
    TestScreenProducer screen({SharedPixelFormat::bgrx, 64, 48, 8, std::nullopt});
    screen.show(TestScreenProducer::quadrants(64, 48));
    portal.shareNode(screen.nodeId());
    Received received;
    PortalScreenCapture::Options options = displayOptions();
    // The handler has to be set before the capture is built, because the options are passed to its
    // constructor.
    options.onProblem = received.problemHandler();
    auto running = capture(received, options);
    // A good picture first shows that the stream works, so a problem told later comes from the
    // fault set in the loop.
    ASSERT_TRUE(received.waitFor([&] { return received.frames > 0; }));
    struct Case {
        TestScreenProducer::Fault fault;
        const char* said;
    };
    const Case cases[] = {
        {TestScreenProducer::Fault::shortStride, "rows are shorter"},
        {TestScreenProducer::Fault::offsetAtEnd, "past the end"},
        {TestScreenProducer::Fault::emptyChunk, "empty"},
        {TestScreenProducer::Fault::pictureTooLarge, "larger than its buffer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        screen.misbehave(c.fault);
        ASSERT_TRUE(received.waitFor([&] { return received.problem.has_value(); }, 10000)) << "nothing was told";
        {
            // The inner block frees the lock before the next waitFor takes it again; holding it
            // across that call would lock up the test.
            std::lock_guard locked(received.lock);
            EXPECT_TRUE(received.problem->contains(QLatin1String(c.said))) << received.problem->toStdString();
            // A buffer that can't be read is a problem to tell, not an end: the capture goes on
            // and can recover.
            EXPECT_FALSE(received.ended.has_value());
        }
        screen.misbehave(TestScreenProducer::Fault::none);
        // Waiting for the clearing also prepares the next case, whose first wait would otherwise
        // be met by the problem left from this one.
        EXPECT_TRUE(received.waitFor([&] { return !received.problem.has_value(); })) << "the problem stayed";
    }
}

TEST(PortalScreenCapture, APointerBitmapOutsideItsMetadataIsNotRead)
{
    FakeScreenCastPortal portal;
    TestScreenProducer screen({SharedPixelFormat::bgrx, 64, 48, 0, std::nullopt});
    const BgraImage picture = TestScreenProducer::quadrants(64, 48);
    screen.show(picture, whiteSquarePointer());
    screen.misbehave(TestScreenProducer::Fault::wrappingPointer);
    portal.shareNode(screen.nodeId());
    Received received;
    auto running = capture(received);
    // As many pictures as the pointer test waits for, so the bad bitmap has had its chance to be
    // drawn.
    ASSERT_TRUE(received.waitFor([&] { return received.frames >= 8; }));
    std::lock_guard locked(received.lock);
    // The whole picture is compared, because stray pixels could land anywhere in it.
    EXPECT_TRUE(*received.latest == picture) << "a pointer was drawn from outside its bitmap";
}

TEST(PortalScreenCapture, LargeScreensAreScaledWhileCopiedAndHugeOnesRefused)
{
    FakeScreenCastPortal portal;
    {
        // Sent only at its own size: read, and scaled to the long side kept.
        TestScreenProducer screen({SharedPixelFormat::rgbx, 3000, 40, 4, std::nullopt});
        const BgraImage picture = TestScreenProducer::quadrants(3000, 40);
        screen.show(picture);
        portal.shareNode(screen.nodeId());
        Received received;
        auto running = capture(received);
        ASSERT_TRUE(received.waitFor([&] { return received.latest != nullptr; }));
        std::lock_guard locked(received.lock);
        // The factor 2560/3000 turns 40 rows into 34.13, so 34 remain. Scaling during the copy
        // must give exactly the pixels that scaledDown makes from the finished picture, padding at
        // the source or not.
        ASSERT_EQ(received.latest->width(), 2560);
        ASSERT_EQ(received.latest->height(), 34);
        EXPECT_TRUE(*received.latest == scaledDown(picture, 2560, 34));
    }
    // One side over the limit is enough for a refusal, even though a picture 4 rows high holds few
    // pixels. The start itself has to fail, and its error has to name the largest size allowed.
    TestScreenProducer huge({SharedPixelFormat::bgrx, PipeWireScreenStream::largestSharedSide + 8, 4, 0, std::nullopt});
    huge.show(TestScreenProducer::quadrants(PipeWireScreenStream::largestSharedSide + 8, 4));
    portal.shareNode(huge.nodeId());
    const CaptureError error = failureFrom(displayOptions());
    EXPECT_EQ(error.kind(), CaptureError::Kind::captureFailed);
    EXPECT_TRUE(error.detail().contains(QStringLiteral("8192 × 8192"))) << error.what();
}

} // namespace
} // namespace olvo
