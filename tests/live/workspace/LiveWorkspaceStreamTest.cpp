// The Live workspace going live for real: the stream key in the test
// session's keyring, the stream on the test services' nginx, the mixers on
// Mesa's software renderer.
#include "live/workspace/LiveWorkspace.h"

#include "streaming/control/DestinationStore.h"
#include "streaming/control/StreamKeys.h"
#include "streaming/moments/SessionMoments.h"
#include "streaming/session/LiveController.h"
#include "live/workspace/DestinationEditor.h"
#include "live/workspace/DestinationListSheet.h"
#include "live/workspace/FinishedStreamSheet.h"
#include "live/workspace/LiveStage.h"
#include "live/workspace/PreviewCard.h"
#include "live/workspace/StreamStatusBar.h"
#include "live/docks/OutputsDock.h"
#include "ui/SettingsSwitch.h"
#include "platform/rtmp/RtmpTestServers.h"
#include "services/ToolRun.h"
#include "FinishedSheetPixels.h"
#include "StudioModelFixture.h"
#include "support/Screenshot.h"
#include "streaming/control/DestinationStoreTasks.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

namespace olvo {
namespace {

using Phase = LiveController::Phase;

// Takes a whole LiveWorkspace through real streams: it stores a destination, starts the preview,
// goes live with the bar's button and ends again. The controller works in the background, so each
// step waits for its phase or flag before the next one acts. The first test streams to the shared
// test server and follows the finished recording to its sheet. The second runs a server of its own
// that it can stop, which leaves a recording without a stream.
class LiveWorkspaceStreamTest : public StudioModelFixture {
protected:
    static void SetUpTestSuite() {} // keeps the test bus of the services

    void SetUp() override
    {
        ASSERT_TRUE(test::haveServiceVariables("rtmp", {"OLVO_TEST_RTMP_PORT"}));
        ASSERT_TRUE(test::haveServiceVariables("secrets", {"DBUS_SESSION_BUS_ADDRESS"}));
        // Saved before the base fixture sets up the model, so the controller starts with these
        // values. Low quality at 10 frames a second keeps the work small for a software renderer.
        LiveSettings settings;
        settings.quality = LiveSettings::Quality::low;
        settings.frameRate = 10;
        settings.save();
        StudioModelFixture::SetUp();
    }
    void TearDown() override
    {
        // The model is missing when SetUp stopped at one of its first checks, before the base
        // fixture ran.
        if (model) {
            // A stream or preview still running after a failed check is stopped first, so the
            // destinations are removed when nothing uses them.
            if (model->live().isPreviewing() || model->live().phase() != Phase::idle)
                QCoro::waitFor(model->live().stopPreview());
            const QList<StreamDestination> left = model->destinations().destinations();
            for (const StreamDestination& d : left)
                test::settle(model->destinations().remove(d.id));
        }
        // The workspace was built on the model, so it goes before the base fixture takes its own
        // things down.
        workspace.reset();
        StudioModelFixture::TearDown();
    }

    // A Custom destination at `url` with a key of its own in the keyring.
    StreamDestination addDestination(const QString& name, const QString& url)
    {
        StreamDestination destination = StreamDestination::make(StreamDestination::Platform::custom);
        destination.name = name;
        destination.url = url;
        test::settle(model->destinations().upsert(destination, test::uniqueStreamKey()));
        return destination;
    }

    void showWorkspace()
    {
        workspace = std::make_unique<LiveWorkspace>(*model);
        workspace->resize(1280, 800);
        workspace->show();
    }

    std::unique_ptr<LiveWorkspace> workspace;
};

TEST_F(LiveWorkspaceStreamTest, GoesLiveMarksAMomentGuardsTheDestinationAndOffersTheRecording)
{
    const quint16 port = quint16(qEnvironmentVariable("OLVO_TEST_RTMP_PORT").toUInt());
    const StreamDestination destination =
        addDestination(QStringLiteral("Test server"), QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port));
    showWorkspace();
    LiveController& live = model->live();
    // Both formats, so the stream is recorded in both.
    live.setDualFormat(true);
    StreamStatusBar& bar = workspace->statusBar();
    EXPECT_FALSE(bar.goLiveButton()->isEnabled()) << "no camera yet";

    // Switching to the Live workspace is what starts the camera. Until the preview runs, Go Live
    // stays disabled.
    model->setWorkspace(Workspace::live);
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.isPreviewing(); }, 30000));
    ASSERT_TRUE(bar.goLiveButton()->isEnabled());
    EXPECT_EQ(bar.goLiveButton()->text(), "Go Live");

    // The same button starts and ends the stream. Its text and effect depend on what is running.
    bar.goLiveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.phase() == Phase::live; }, 30000))
        << live.message().value_or("").toStdString();
    EXPECT_EQ(bar.goLiveButton()->text(), "End stream");
    EXPECT_TRUE(bar.goLiveButton()->isEnabled());
    ASSERT_TRUE(live.isRecording()) << live.message().value_or("").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.elapsed() >= 2; }, 20000));

    // Marked from the bar: the session counts it.
    ASSERT_TRUE(bar.markButton()->isEnabled());
    bar.markButton()->click();
    EXPECT_EQ(bar.momentCount()->text(), "1 moment");
    // The prefix fits any time from 00:00 to 00:09, so the exact second does not matter.
    EXPECT_TRUE(workspace->stage().card(LiveFormat::horizontal).badgeText().startsWith("LIVE 00:0"));
    QTest::qWait(300);
    test::saveScreenshot(*workspace, QStringLiteral("live-workspace-live"));

    // The destination takes part in the stream: it cannot be deleted, not
    // from the list and not from its editor.
    ASSERT_TRUE(live.hasOutput(destination.id));
    // A route with an id opens the sheet directly on that destination's editor.
    workspace->setRoute(LiveRoute::destinations(destination.id));
    auto* sheet = qobject_cast<DestinationListSheet*>(workspace->sheet());
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->editor());
    ASSERT_TRUE(sheet->editor()->deleteButton());
    EXPECT_FALSE(sheet->editor()->deleteButton()->isEnabled());
    EXPECT_EQ(sheet->editor()->deleteButton()->toolTip(), DestinationEditor::blockedDeleteTip());
    // Sends the request past the disabled button, as a page would that had not heard of the block.
    // The sheet has to refuse it by itself.
    emit sheet->editor()->deleteRequested(sheet->editor()->destination());
    sheet->showList();
    // Zero rows removed: the list's own delete action checks for a running output too.
    EXPECT_EQ(sheet->removeRows({0}), 0);
    ASSERT_EQ(model->destinations().destinations().size(), 1);
    EXPECT_TRUE(readStreamKey(destination.id));
    workspace->setRoute(std::nullopt);

    // Ending: the finished recording's sheet comes up by itself.
    bar.goLiveButton()->click();
    // Both conditions are needed, because the recording can go on after the phase is idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.phase() == Phase::idle && !live.isRecording(); }, 30000));
    ASSERT_TRUE(live.finished());
    // The vertical file exists because both formats were switched on before the start.
    EXPECT_TRUE(live.finished()->verticalURL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->sheet() != nullptr; }, 5000));
    auto* finished = qobject_cast<FinishedStreamSheet*>(workspace->sheet());
    ASSERT_TRUE(finished);
    EXPECT_EQ(workspace->route()->identity(), "finished-" + live.finished()->url.toString(QUrl::FullyEncoded));
    test::expectChoicesShown(*finished, QStringLiteral("live-finished-sheet-window-after-end"));
    // Still shown, so the camera keeps running.
    EXPECT_TRUE(live.isPreviewing());
    // Closing the sheet also clears the route, but only once events have been processed.
    finished->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(workspace->route());
}

// The only ingest goes away while the recording runs: the stream is over,
// the recording is not, and the bar's button, or the Recording switch, still
// ends it.
TEST_F(LiveWorkspaceStreamTest, ARecordingThatOutlivesItsStreamCanBeEnded)
{
    showWorkspace();
    LiveController& live = model->live();
    StreamStatusBar& bar = workspace->statusBar();
    auto* outputs = qobject_cast<OutputsDock*>(workspace->dock(QStringLiteral("Outputs")));
    ASSERT_TRUE(outputs);
    model->setWorkspace(Workspace::live);
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.isPreviewing(); }, 30000));

    struct Way {
        const char* what;
        QAbstractButton* button;
    };
    // Both ways run one after the other in the same workspace, so the second round also shows that
    // a new stream can start after the first was ended like this.
    for (const Way& way : {Way{"the bar's button", bar.goLiveButton()},
                           Way{"the Recording switch", outputs->recordingSwitch()}}) {
        SCOPED_TRACE(way.what);
        LiveSettings settings = live.settings();
        // Set again in each round, so recording is on at the start whatever the round before left
        // behind.
        settings.recordsVOD = true;
        live.setSettings(settings);
        // Each round has a server of its own, which can be stopped without disturbing the shared
        // one.
        test::PrivateIngest ingest;
        ASSERT_TRUE(ingest.start());
        // The key is stored separately by addDestination(), so the address is made with an empty
        // one and loses its last character.
        const StreamDestination destination =
            addDestination(QStringLiteral("Private"), ingest.url("live", "").chopped(1));
        bar.goLiveButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return live.phase() == Phase::live; }, 30000))
            << live.message().value_or("").toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return live.elapsed() >= 1; }, 20000));

        ingest.stop();
        ASSERT_TRUE(QTest::qWaitFor([&] { return live.phase() == Phase::idle; }, 30000));
        // Losing the last output ends the stream only. The button therefore keeps saying "End
        // stream" although the phase is idle.
        ASSERT_TRUE(live.isRecording());
        EXPECT_EQ(bar.goLiveButton()->text(), "End stream");
        EXPECT_TRUE(bar.goLiveButton()->isEnabled());
        EXPECT_TRUE(outputs->recordingSwitch()->isEnabled());
        QTest::qWait(200);
        test::saveScreenshot(*workspace, QStringLiteral("live-workspace-recording-alone"));

        way.button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !live.isRecording(); }, 30000));
        // Ending the recording alone leaves the phase at idle, since there is no stream left to
        // end.
        EXPECT_EQ(live.phase(), Phase::idle);
        EXPECT_EQ(bar.goLiveButton()->text(), "Go Live");
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace->sheet() != nullptr; }, 10000));
        EXPECT_TRUE(qobject_cast<FinishedStreamSheet*>(workspace->sheet()));
        workspace->sheet()->reject();
        QCoreApplication::processEvents();
        // Removed before the next round, whose stream would otherwise find a destination with a
        // stopped server.
        test::settle(model->destinations().remove(destination.id));
    }
}

} // namespace
} // namespace olvo
