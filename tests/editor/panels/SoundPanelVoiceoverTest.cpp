// Voiceovers recorded through the sound panel on the test services' sound
// server, from the monitor of a null sink of the test's own that a tone
// is played into.
#include "PanelTestSupport.h"
#include "RecordingPlayer.h"
#include "document/ProjectStore.h"
#include "editor/panels/PanelFaceButton.h"
#include "editor/panels/SoundPanel.h"
#include "platform/audio/PulseTestSupport.h"
#include "platform/system/TemporaryFiles.h"
#include "studio/StudioModel.h"
#include "ui/PanelPrompt.h"
#include "support/TempDir.h"

#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QSignalSpy>

#include <qcoro/qcorotask.h>

namespace olvo {
namespace {

// Drives real recordings through the panel's record button and reads the resulting audio clip back
// from the project. SetUp plays a tone into a private null sink, the panels record from that
// sink's monitor, and startRecording returns after the level meter has shown the tone, so the
// later checks work on audible input. The fixture's project already holds one audio clip, which is
// why a kept recording shows as a size of 2. A recording can end by a second click, by the panel's
// destruction or by the event loop quitting, and a long enough one must reach the project each
// way.
class SoundPanelVoiceoverTest : public test::PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // server, a sink and a player.
        ASSERT_TRUE(test::havePulseServer());
        ASSERT_TRUE(sink.isValid());
        // A tone played into the sink keeps its monitor delivering sound.
        AudioOutput::Options playback;
        playback.device = sink.name();
        playback.streamName = QStringLiteral("olvo-test-voiceover-panel");
        playback.latency = 0.15;
        player = std::make_unique<AudioOutput>(playback, tone.source());
        player->start();
    }

    // Builds the panel on the fixture's store and hands it to the caller, who can destroy it early
    // to test what happens to a running recording.
    std::unique_ptr<SoundPanel> makePanel()
    {
        SoundPanel::Options options;
        options.files = &files;
        // The recorder listens to the monitor of the sink the player writes to, so the tone comes
        // back as if from a microphone and no real input device is needed.
        options.recorder.device = sink.monitorName();
        auto panel = std::make_unique<SoundPanel>(*store, options);
        panel->setTab(SoundPanel::Tab::voiceover);
        panel->resize(300, 220);
        panel->show();
        // EXPECT is used because an ASSERT macro returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        return panel;
    }

    // Presses the record button and waits until the recorder runs.
    void startRecording(SoundPanel& panel)
    {
        test::click(panel.recordButton());
        // A failed ASSERT leaves this helper only; the calling test carries on after it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.recorder().isRecording(); }, 10000));
        // The sound has reached the recording once the meter shows it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.recorder().level() > 0.5; }, 6000));
        EXPECT_EQ(panel.recordCaption()->text(), "Recording \u2014 tap to stop");
        EXPECT_EQ(panel.recordButton()->face().symbol, "stop.fill");
        EXPECT_EQ(panel.recordButton()->accessibleName(), "Stop recording");
    }

    // Members are destroyed in reverse order, so the player goes before the tone it plays and the
    // sink it plays into. Keep it declared after both.
    test::PrivateNullSink sink;
    test::ToneSource tone{660, 0.5, 48000, 2};
    std::unique_ptr<AudioOutput> player;
    test::TempDir dir;
    // Its initializer reads dir, so it has to stay declared after it.
    TemporaryFiles files{dir.filePath(QStringLiteral("tmp"))};
};

TEST_F(SoundPanelVoiceoverTest, AVoiceoverStartsWhereTheRecordingBegan)
{
    auto panel = makePanel();
    store->setPlayhead(2.5);
    startRecording(*panel);
    store->setPlayhead(7); // moving the playhead meanwhile changes nothing
    // The wait has to exceed the 0.4 s that the duration is checked against below.
    QTest::qWait(600);
    // The second click stops the recording and inserts the clip before it returns: nothing is
    // waited for between this line and the count.
    test::click(panel->recordButton());
    ASSERT_EQ(project().audioClips.size(), 2);
    const AudioClip& voice = project().audioClips.last();
    EXPECT_EQ(voice.kind, AudioKind::voiceover);
    EXPECT_EQ(voice.title, "Voiceover");
    EXPECT_EQ(voice.timelineRange.start, 2.5);
    EXPECT_GT(voice.timelineRange.duration, 0.4);
    EXPECT_EQ(voice.lane, 1) << "the fixture's music holds lane 0 there";
    // The asset is held as a file URL and has to be turned into a path before it can be compared
    // with the folder.
    EXPECT_TRUE(QUrl(voice.assetID).toLocalFile().startsWith(files.folder()));
    EXPECT_EQ(store->undoStack().size(), 1);
    EXPECT_EQ(panel->recordCaption()->text(), "Tap to record from the playhead");
}

TEST_F(SoundPanelVoiceoverTest, ARecordingRunningWhenThePanelGoesIsKept)
{
    auto panel = makePanel();
    store->setPlayhead(1);
    startRecording(*panel);
    QTest::qWait(500);
    // Destroying the panel has to finish the recording by itself, as no event loop runs between
    // here and the checks.
    panel.reset();
    ASSERT_EQ(project().audioClips.size(), 2) << "stopped and inserted, not lost";
    const AudioClip& voice = project().audioClips.last();
    EXPECT_EQ(voice.timelineRange.start, 1);
    EXPECT_GT(voice.timelineRange.duration, 0.3);
    EXPECT_TRUE(QFileInfo::exists(QUrl(voice.assetID).toLocalFile()));
}

TEST_F(SoundPanelVoiceoverTest, ARecordingRunningAtQuitIsInsertedBeforeTheProgramsLastSave)
{
    // The program saves after its event loop ends and before its window
    // (and this panel) goes: the recording must be in the project by then.
    auto panel = makePanel();
    store->setPlayhead(1);
    startRecording(*panel);
    QTest::qWait(400);
    // The timer fires once exec is running; a quit called before the loop starts would have no
    // effect, and exec would not return.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    // The panel is still alive here, so the clip checked below cannot have come from its
    // destructor.
    EXPECT_FALSE(panel->recorder().isRecording());
    ASSERT_EQ(project().audioClips.size(), 2) << "inserted at quit, with the panel still there";
    EXPECT_EQ(project().audioClips.last().timelineRange.start, 1);
    EXPECT_TRUE(QFileInfo::exists(QUrl(project().audioClips.last().assetID).toLocalFile()));
}

TEST_F(SoundPanelVoiceoverTest, ARecordingRunningAtQuitIsOnDiskOnceTheProgramHasQuit)
{
    // As the program is put together: the studio model saves when the event
    // loop is asked to end, before the panel has stopped the recording, and
    // its quit step saves again once the loop has ended.
    QDir(ProjectStore::localProjectsFolder()).removeRecursively();
    StudioModelOptions options;
    options.makePlayer = [] { return std::make_unique<test::RecordingPlayer>(); };
    // The model has a store of its own, so the fixture's project is loaded into it and the
    // fixture's store plays no part in this test.
    StudioModel model(options);
    model.store().loadProject(project());
    // Qt calls the slots of a signal in the order they were connected. Connecting before the panel
    // is built puts this save ahead of whatever the panel connects to the same signal.
    const QMetaObject::Connection quitSave =
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &model, [&model] { model.saveNow(); });

    SoundPanel::Options panelOptions;
    panelOptions.files = &files;
    panelOptions.recorder.device = sink.monitorName();
    SoundPanel panel(model.store(), panelOptions);
    panel.setTab(SoundPanel::Tab::voiceover);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    model.store().setPlayhead(1);
    startRecording(panel);
    QTest::qWait(400);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    qApp->exec();
    // Blocks until the coroutine has finished, so the load below reads what the quit step wrote.
    QCoro::waitFor(model.prepareToQuit());
    QObject::disconnect(quitSave);

    // Read back from storage, since the store in memory would hold the clip even if the last save
    // had missed it.
    const Project stored = ProjectStore::load(model.store().project().id);
    ASSERT_EQ(stored.audioClips.size(), 2) << "the voiceover reached the stored document";
    EXPECT_EQ(stored.audioClips.last().kind, AudioKind::voiceover);
    EXPECT_EQ(stored.audioClips.last().timelineRange.start, 1);
}

TEST_F(SoundPanelVoiceoverTest, ThePromptGoesOnceTheMicrophoneIsThere)
{
    // The process id keeps the names apart when several test runs share one sound server.
    const QString name = QStringLiteral("olvo_late_mic_%1").arg(QCoreApplication::applicationPid());
    SoundPanel::Options options;
    options.files = &files;
    // PulseAudio names a sink's monitor after the sink with this suffix, so the device can be
    // asked for before the sink exists.
    options.recorder.device = name + QStringLiteral(".monitor");
    SoundPanel panel(*store, options);
    panel.setTab(SoundPanel::Tab::voiceover);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    test::click(panel.recordButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.recorder().permissionDenied(); }, 10000));
    EXPECT_TRUE(panel.microphonePrompt()->isVisible());

    // The sink appears without another click: the panel has to notice the device and drop the
    // prompt on its own.
    test::PrivateNullSink late(name);
    ASSERT_TRUE(late.isValid());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel.microphonePrompt()->isVisible(); }, 15000));
    EXPECT_TRUE(panel.recordButton()->isVisible());
    EXPECT_FALSE(panel.recorder().permissionDenied());
}

TEST_F(SoundPanelVoiceoverTest, ARecordingTooShortAddsNothing)
{
    // startRecording is not used here because it waits for sound; this recording has to stop as
    // soon as it runs.
    auto panel = makePanel();
    test::click(panel->recordButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->recorder().isRecording(); }, 10000));
    test::click(panel->recordButton());
    EXPECT_EQ(project().audioClips.size(), 1);
    EXPECT_TRUE(store->undoStack().isEmpty());
}

} // namespace
} // namespace olvo
