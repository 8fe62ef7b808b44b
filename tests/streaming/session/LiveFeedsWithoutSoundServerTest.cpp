// The Live workspace's feeds with no sound server to reach (PULSE_SERVER
// names a socket nobody listens on): a camera, a display, a window, the
// microphone and the desktop audio are started and stopped over and over,
// many of them stopped or dropped while a worker still opens them. Every
// start fails or runs, every stop ends what was opened, and nothing touches
// memory it does not own (the sanitizer build checks that part).
#include "streaming/session/LiveController.h"

#include "LiveSessionTestSupport.h"
#include "platform/capture/X11TestWindows.h"
#include "streaming/audio/DesktopAudioFeed.h"
#include "streaming/audio/LiveAudioSources.h"
#include "streaming/scenes/CameraFeed.h"
#include "streaming/scenes/FakeCameraSystem.h"
#include "streaming/scenes/SceneCollection.h"
#include "streaming/scenes/ScreenFeed.h"
#include "support/FreshSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTest>
#include <QThreadPool>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace olvo {
namespace {

using test::finish;

// Points the sound server at a socket path with nothing behind it for the
// life of the object.
class NoSoundServer {
public:
    NoSoundServer()
        : m_previous(qgetenv("PULSE_SERVER"))
        , m_hadPrevious(qEnvironmentVariableIsSet("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", ("unix:" + m_dir.filePath(QStringLiteral("no-server"))).toLocal8Bit());
    }
    ~NoSoundServer()
    {
        if (m_hadPrevious)
            qputenv("PULSE_SERVER", m_previous);
        else
            qunsetenv("PULSE_SERVER");
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

std::shared_ptr<test::FakeCameraSystem> oneCamera()
{
    auto cameras = std::make_shared<test::FakeCameraSystem>();
    cameras->devices.push_back({QStringLiteral("cam-1"), QStringLiteral("Test camera"), QStringLiteral("/dev/null")});
    return cameras;
}

// Runs the task to its end; a failure it throws is what the caller reads.
bool succeeds(QCoro::Task<>&& task)
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        try {
            co_await inner;
        } catch (const std::exception&) {
            co_return false;
        }
        co_return true;
    };
    return QCoro::waitFor(wrapped(std::move(task)));
}

class LiveFeedsWithoutSoundServer : public testing::Test {
protected:
    void SetUp() override
    {
        test::clearSettingsOf(QStringLiteral("LiveFeedsWithoutSoundServerTest"));
        ASSERT_TRUE(windows.isOpen()) << "no test X server";
        window = windows.add({.x = 40, .y = 40, .width = 160, .height = 120, .left = test::red, .right = test::blue});
        windows.publishClientList();
    }

    NoSoundServer noServer;
    test::X11TestWindows windows;
    std::uint32_t window = 0;
};

TEST_F(LiveFeedsWithoutSoundServer, FeedsStoppedOrDroppedWhileTheyOpenEndWhatTheyOpened)
{
    constexpr int rounds = 40;
    auto cameras = oneCamera();
    for (int round = 0; round < rounds; ++round) {
        // As a scene and its vertical twin do: two of each screen feed.
        std::vector<std::unique_ptr<CaptureFeed>> feeds;
        feeds.push_back(std::make_unique<CameraFeed>(std::nullopt, cameras));
        for (int twice = 0; twice < 2; ++twice) {
            feeds.push_back(std::make_unique<ScreenFeed>(ScreenFeed::Target::display(std::nullopt), 30));
            feeds.push_back(std::make_unique<ScreenFeed>(ScreenFeed::Target::window(window), 30));
        }
        auto desktop = std::make_unique<DesktopAudioFeed>();
        desktop->setOnSample([](const float*, std::size_t) {});

        std::vector<QCoro::Task<>> starts;
        for (const auto& feed : feeds)
            starts.push_back(feed->start());
        QCoro::Task<> desktopStart = desktop->start();
        // Every other round the feeds are stopped while their workers open
        // them; in the others they are dropped without a stop.
        if (round % 2 == 0) {
            for (const auto& feed : feeds)
                EXPECT_TRUE(succeeds(feed->stop()));
            EXPECT_TRUE(succeeds(desktop->stop()));
            for (QCoro::Task<>& start : starts)
                succeeds(std::move(start)); // ran or lost the race: either is fine
            EXPECT_FALSE(succeeds(std::move(desktopStart))) << "no sound server, and stopped";
            EXPECT_FALSE(desktop->isRunning());
            EXPECT_EQ(cameras->camerasOn(), 0) << "a stop closes what its start opened";
        } else {
            feeds.clear();
            desktop.reset();
            for (QCoro::Task<>& start : starts)
                succeeds(std::move(start));
            EXPECT_FALSE(succeeds(std::move(desktopStart)));
        }
    }
    // The cameras that were dropped close on a worker.
    EXPECT_TRUE(test::waitUntil([&] { return cameras->camerasOn() == 0; }, 5000)) << cameras->camerasOn();
}

TEST_F(LiveFeedsWithoutSoundServer, ThePreviewStartsAndStopsWithEveryKindOfSourceInBothFormats)
{
    SceneCollection collection = SceneCollection::makeDefault(std::nullopt);
    LiveSource display;
    display.kind = LiveSource::Kind::display;
    display.frame = {0.5, 0, 0.5, 0.5};
    LiveSource shown;
    shown.kind = LiveSource::Kind::window;
    shown.windowID = window;
    shown.frame = {0, 0.5, 0.5, 0.5};
    collection.scenes[0].sources.append(display);
    collection.scenes[0].sources.append(shown);
    collection.save();

    LiveController::Options options;
    options.requestAccess = [] { return true; };
    LiveController live(options);
    live.setDualFormat(true);
    live.audioSources().addInput({QStringLiteral("some_microphone"), QStringLiteral("Some microphone")});
    ASSERT_TRUE(live.audioSources().addDesktopAudio());
    const QUuid input = live.audioSources().sources()[0].id;
    const QUuid desktopAudio = live.audioSources().sources()[1].id;

    for (int round = 0; round < 6; ++round) {
        finish(live.startPreview());
        ASSERT_TRUE(live.isPreviewing());
        EXPECT_EQ(live.message(), QStringLiteral("Microphone unavailable — the stream will be silent."));
        // The display and the window run (the camera too, where one exists).
        EXPECT_FALSE(live.scenes().problems().contains(display.id));
        EXPECT_FALSE(live.scenes().problems().contains(shown.id));
        const QMap<QUuid, QString>& silent = live.audioSources().problems();
        EXPECT_EQ(silent.value(input), LiveAudioSources::notConnectedText());
        EXPECT_EQ(silent.value(desktopAudio), LiveAudioSources::desktopProblemText());
        // A rebuild that starts the feeds again races the stop.
        live.scenes().rebuild();
        finish(live.stopPreview());
        EXPECT_FALSE(live.isPreviewing());
    }
    finish(live.audioSources().settled());
    EXPECT_TRUE(live.audioSources().desktopFeedIDs().isEmpty());
}

// The workspace starts the preview without keeping the task; a controller
// dropped meanwhile lets the start end before it goes, instead of the start
// resuming on it afterwards.
TEST_F(LiveFeedsWithoutSoundServer, AControllerDroppedWhileItsPreviewStartsGoesAtOnceAndTheStartEndsAtItsNextWait)
{
    LiveController::Options options;
    options.requestAccess = [] { return true; };
    auto live = std::make_unique<LiveController>(options);
    bool started = false;
    QObject::connect(live.get(), &LiveController::isPreviewingChanged, [&](bool previewing) { started |= previewing; });
    live->startPreview();
    ASSERT_FALSE(started); // still waiting for the sound server's answer
    bool queuedRan = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&queuedRan] { queuedRan = true; }, Qt::QueuedConnection);
    live.reset();
    EXPECT_FALSE(queuedRan) << "the controller turned the event loop while it went";
    // The answer comes, and the start finds the controller gone.
    QThreadPool::globalInstance()->waitForDone(20000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(queuedRan);
    EXPECT_FALSE(started);
}

} // namespace
} // namespace olvo
