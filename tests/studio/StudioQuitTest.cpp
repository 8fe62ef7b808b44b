// Quitting while live: the studio model's quit step ends the stream and
// leaves its recordings finished, with the stream key read from the real
// keyring and the stream published to the test services' nginx.
#include "RecordingPlayer.h"
#include "StudioModelFixture.h"
#include "streaming/control/StreamDestination.h"
#include "streaming/control/StreamKeys.h"
#include "streaming/session/LiveController.h"
#include "platform/rtmp/RtmpTestMedia.h"
#include "services/ToolRun.h"
#include "studio/StudioModel.h"
#include "support/FreshSettings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

namespace olvo {
namespace {

TEST(StudioQuit, QuittingWhileLiveFinishesBothRecordingsBeforeTheProgramEnds)
{
    ASSERT_TRUE(test::haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
    ASSERT_TRUE(test::haveServiceVariables("rtmp", {"OLVO_TEST_RTMP_PORT"}));
    test::clearSettingsOf(QStringLiteral("StudioQuitTest"));
    LiveSettings settings;
    settings.quality = LiveSettings::Quality::low;
    settings.frameRate = 10;
    settings.save();

    StudioModelOptions options;
    options.makePlayer = [] { return std::make_unique<test::RecordingPlayer>(); };
    StudioModel model(options);
    LiveController& live = model.live();
    live.setDualFormat(true);

    StreamDestination destination = StreamDestination::make(StreamDestination::Platform::custom);
    destination.url = QStringLiteral("rtmp://127.0.0.1:%1/live").arg(qEnvironmentVariable("OLVO_TEST_RTMP_PORT"));
    writeStreamKey(QStringLiteral("quit-%1").arg(QCoreApplication::applicationPid()), destination.id);
    QCoro::waitFor(live.goLive({destination}));
    ASSERT_EQ(live.phase(), LiveController::Phase::live) << live.message().value_or("").toStdString();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }

    QCoro::waitFor(model.prepareToQuit());
    deleteStreamKey(destination.id);
    EXPECT_EQ(live.phase(), LiveController::Phase::idle);
    EXPECT_FALSE(live.isRecording());
    EXPECT_FALSE(live.isPreviewing());
    ASSERT_TRUE(live.finished());
    ASSERT_TRUE(live.finished()->verticalURL);
    EXPECT_GE(live.finished()->duration, 2);
    for (const QUrl& url : {live.finished()->url, *live.finished()->verticalURL}) {
        // Written to the program's recordings folder on disk, and readable.
        EXPECT_TRUE(url.toLocalFile().contains("/olvo-studio/Recordings/")) << url.toLocalFile().toStdString();
        const test::ProbedFile probed = test::probe(url.toLocalFile());
        ASSERT_TRUE(probed.ok) << probed.error.toStdString();
        EXPECT_GE(probed.video.value("nb_read_frames").toString().toInt(), 1);
    }
}

// The model goes (as at the end of a window's life) with the Live preview
// running and the answer of a media probe waiting in the event queue: its
// destructor turns no event loop, so neither that answer nor anything else
// queued meanwhile reaches a model half taken apart.
class StudioModelTeardown : public StudioModelFixture {};

TEST_F(StudioModelTeardown, TheModelGoesWithThePreviewRunningAndAProbeDueWithoutTurningTheEventLoop)
{
    test::clearSettingsOf(QStringLiteral("StudioModelTeardown"));
    LiveSettings settings;
    settings.quality = LiveSettings::Quality::low;
    settings.frameRate = 10;
    settings.save();
    QCoro::waitFor(model->live().startPreview());
    ASSERT_TRUE(model->live().isPreviewing());

    // The clip's file is no movie: its probe fails and would name it in the banner.
    model->open(projectWithClip(QStringLiteral("unreadable")));
    QThreadPool::globalInstance()->waitForDone(10000);
    int bannerChanges = 0;
    QObject::connect(model.get(), &StudioModel::bannerChanged, [&bannerChanges] { ++bannerChanges; });
    bool queuedRan = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&queuedRan] { queuedRan = true; }, Qt::QueuedConnection);

    model.reset();
    EXPECT_FALSE(queuedRan);
    EXPECT_EQ(bannerChanges, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(queuedRan);
}

} // namespace
} // namespace olvo
