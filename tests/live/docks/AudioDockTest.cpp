// The Audio dock on a real LiveAudioSources over a PulseAudio server of the
// test's own, with two inputs of its own: the microphone picker, the add
// menu, the source blocks and their buttons, the problem lines.
#include "DocksTestSupport.h"

#include "engine/Theme.h"
#include "streaming/audio/LiveAudioSources.h"
#include "live/docks/AudioDock.h"
#include "live/docks/DockButton.h"
#include "live/docks/MicLevelViews.h"
#include "live/docks/SourceIcon.h"
#include "streaming/session/LiveController.h"
#include "platform/audio/AudioConnection.h"
#include "platform/audio/PulseTestSupport.h"
#include "platform/livekit/MediaMixer.h"
#include "support/Screenshot.h"

#include <QSlider>

namespace olvo {
namespace {

// Runs the dock against a real sound server that belongs to the test, with two remapped inputs
// made here. Tests press the dock's buttons or choose from its menus, then check both sides: what
// the audio sources now hold and what the dock shows. The dock asks the server for its inputs on a
// worker, so answered() has to succeed before names or menus are read, after the start and after a
// change of microphone. The dock refers to the controller and the audio sources, and these use the
// server, so teardown starts with the dock and ends with the server.
bool loadInput(const QString& name, const QString& description)
{
    // A remapped source passes the monitor of `private_sink` on under a name of its own, so that
    // sink must exist before. The description has underscores because a space would end the value
    // in the module's arguments.
    return test::runPactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                           QStringLiteral("master=private_sink.monitor"), QStringLiteral("source_name=") + name,
                           QStringLiteral("source_properties=device.description=") + description});
}

class AudioDockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::freshDockSettings();
        server = std::make_unique<test::PrivatePulseServer>();
        ASSERT_TRUE(server->isRunning()) << server->error().toStdString();
        ASSERT_TRUE(loadInput("usb_mic", "USB_Microphone"));
        ASSERT_TRUE(loadInput("desk_mic", "Desk_Microphone"));
        // The default source decides what "System default" stands for, so later checks expect
        // USB_Microphone whenever no device is chosen.
        ASSERT_TRUE(test::runPactl({QStringLiteral("set-default-source"), QStringLiteral("usb_mic")}));
        audio = std::make_unique<LiveAudioSources>();
        dock = std::make_unique<AudioDock>(live, *audio);
        dock->resize(210, 420);
        dock->show();
        ASSERT_TRUE(answered(*dock));
    }
    void TearDown() override
    {
        // The dock goes first because it refers to `audio`; pending work of `audio` is waited for
        // before that is destroyed; the server is last, as the others talk to it.
        dock.reset();
        // TearDown() also runs when SetUp() stopped at a failed assertion, so `audio` may still be
        // null.
        if (audio)
            QCoro::waitFor(audio->settled());
        audio.reset();
        if (mixer)
            mixer->stop();
        server.reset();
    }

    // Whether the dock shows the sound server's answer (it asks on a
    // worker), waited for up to 10 s.
    static bool answered(const AudioDock& shown)
    {
        // qWaitFor() keeps the event loop running meanwhile, which lets the worker's answer reach
        // the GUI thread.
        return QTest::qWaitFor([&] { return !shown.isAsking(); }, 10000);
    }

    QStringList addMenu()
    {
        // Each call builds a new menu, so the titles show the state at that moment.
        std::unique_ptr<QMenu> menu = dock->addMenuButton()->makeMenu();
        QStringList titles = test::menuTitles(*menu);
        for (QAction* action : menu->actions())
            if (!action->isEnabled() && !action->isSeparator())
                titles.replace(menu->actions().indexOf(action), action->text() + " (off)");
        return titles;
    }
    void chooseAdd(const QString& title)
    {
        std::unique_ptr<QMenu> menu = dock->addMenuButton()->makeMenu();
        QAction* action = test::menuAction(*menu, {title});
        // A fatal assertion in a helper ends just the helper, and the calling test carries on.
        ASSERT_TRUE(action && action->isEnabled()) << title.toStdString();
        action->trigger();
    }

    std::unique_ptr<test::PrivatePulseServer> server;
    LiveController live;
    std::unique_ptr<LiveAudioSources> audio;
    std::unique_ptr<AudioDock> dock;
    std::shared_ptr<MediaMixer> mixer;
};

TEST_F(AudioDockTest, TheMicrophoneShowsAlsoWhenThereIsNoOtherSource)
{
    ASSERT_TRUE(audio->sources().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(dock->micBlock()->isVisible());
    // The detail counts the microphone together with the sources, so 1 is the microphone alone.
    EXPECT_EQ(dock->detail(), std::optional<QString>("1"));
    // Adding and removing the only source keeps it.
    ASSERT_TRUE(audio->addInput({"desk_mic", "Desk_Microphone"}));
    audio->removeSource(audio->sources().first().id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dock->micBlock()->isVisible());
    EXPECT_TRUE(dock->sourceBlocks().isEmpty());
}

TEST_F(AudioDockTest, TheAddMenuNeverOffersAnInputInUseWhileThePickerListsThemAll)
{
    EXPECT_EQ(dock->micName(), "USB_Microphone");
    EXPECT_EQ(dock->detail(), std::optional<QString>("1"));
    // The microphone in use is not offered.
    EXPECT_EQ(addMenu(), QStringList({"Microphone or interface", "Desk_Microphone", "---",
                                      "Desktop audio (the computer's sound)"}));
    chooseAdd("Desk_Microphone");
    ASSERT_EQ(audio->sources().size(), 1);
    EXPECT_EQ(audio->sources()[0].deviceID, "desk_mic");
    EXPECT_EQ(audio->sources()[0].name, "Desk_Microphone");
    EXPECT_EQ(dock->detail(), "2");
    // USB_Microphone is the microphone and Desk_Microphone is now a source, so nothing is left to
    // offer and a disabled line says so.
    EXPECT_EQ(addMenu(), QStringList({"Microphone or interface", "No other inputs connected (off)", "---",
                                      "Desktop audio (the computer's sound)"}));

    std::unique_ptr<QMenu> picker = dock->makeMicMenu();
    EXPECT_EQ(test::menuTitles(*picker), QStringList({"System default", "---", "USB_Microphone", "Desk_Microphone"}));
    test::menuAction(*picker, {"Desk_Microphone"})->trigger();
    EXPECT_EQ(audio->micDeviceID(), "desk_mic");
    // Another microphone makes the dock ask the server again, so its name is read after the
    // answer.
    ASSERT_TRUE(answered(*dock));
    EXPECT_EQ(dock->micName(), "Desk_Microphone");
    EXPECT_EQ(dock->micPicker()->text(), "Desk_Microphone");
    // Now the other one is free.
    EXPECT_EQ(addMenu()[1], "USB_Microphone");
    picker = dock->makeMicMenu();
    test::menuAction(*picker, {"System default"})->trigger();
    EXPECT_FALSE(audio->micDeviceID());
    ASSERT_TRUE(answered(*dock));
    EXPECT_EQ(dock->micName(), "USB_Microphone");

    // Desktop audio: one at most.
    chooseAdd("Desktop audio (the computer's sound)");
    EXPECT_EQ(dock->detail(), "3");
    EXPECT_EQ(addMenu().last(), "Desktop audio (the computer's sound) (off)");
    // The struct is copied but its pointers still lead to the dock's widgets, so none of them is
    // used after the click on `remove`.
    const AudioDock::SourceBlock desktop = dock->sourceBlocks().last();
    EXPECT_EQ(desktop.name->text(), "Desktop audio");
    EXPECT_EQ(desktop.tile->symbol(), "speaker.wave.2.fill");
    EXPECT_EQ(desktop.remove->toolTip(), "Remove");
    desktop.remove->click();
    EXPECT_EQ(audio->sources().size(), 1);
    EXPECT_EQ(dock->detail(), "2");
    EXPECT_EQ(addMenu().last(), "Desktop audio (the computer's sound)");
}

// A sound server that stalls holds up nothing on the GUI thread: the dock
// shows without its answer, its menus stand for the inputs with "…", and
// the names fill in once the server answers.
TEST_F(AudioDockTest, AStalledSoundServerHoldsUpNeitherTheDockNorItsMenus)
{
    // The pause comes before the second dock is made, so that dock has not had an answer yet,
    // while the fixture's dock got its own in SetUp().
    server->pause();
    AudioDock stalled(live, *audio);
    stalled.resize(210, 420);
    stalled.show();
    EXPECT_TRUE(stalled.isAsking()) << "the dock waited for the sound server";
    EXPECT_EQ(stalled.micPicker()->text(), "Microphone");
    std::unique_ptr<QMenu> menu = stalled.addMenuButton()->makeMenu();
    EXPECT_EQ(test::menuTitles(*menu), QStringList({"Microphone or interface", AudioDock::askingText(), "---",
                                                    "Desktop audio (the computer's sound)"}));
    EXPECT_FALSE(test::menuAction(*menu, {AudioDock::askingText()})->isEnabled());
    std::unique_ptr<QMenu> picker = stalled.makeMicMenu();
    EXPECT_EQ(test::menuTitles(*picker), QStringList({"System default", "---", AudioDock::askingText()}));
    // The dock made before the stall keeps the last answer.
    EXPECT_EQ(addMenu(), QStringList({"Microphone or interface", "Desk_Microphone", "---",
                                      "Desktop audio (the computer's sound)"}));

    server->resume();
    ASSERT_TRUE(answered(stalled));
    EXPECT_EQ(stalled.micName(), "USB_Microphone");
    // The menus are built anew, since the ones above were filled while the answer was pending.
    menu = stalled.addMenuButton()->makeMenu();
    EXPECT_EQ(test::menuTitles(*menu), QStringList({"Microphone or interface", "Desk_Microphone", "---",
                                                    "Desktop audio (the computer's sound)"}));
    picker = stalled.makeMicMenu();
    EXPECT_EQ(test::menuTitles(*picker), QStringList({"System default", "---", "USB_Microphone", "Desk_Microphone"}));
}

TEST_F(AudioDockTest, MuteAndLevelGoThroughTheAudioSourcesAndShowAtOnce)
{
    ASSERT_TRUE(audio->addInput({"desk_mic", "Desk_Microphone"}));
    ASSERT_EQ(dock->sourceBlocks().size(), 1);
    // The copied pointers are used across the mute clicks below, which holds because the dock
    // updates a block in place; the ASSERT_EQ on `block.block` guards that.
    AudioDock::SourceBlock block = dock->sourceBlocks().first();
    EXPECT_EQ(block.tile->symbol(), "mic.fill");
    EXPECT_TRUE(block.tile->isActive());
    EXPECT_EQ(block.mute->symbol(), "speaker.wave.1.fill");
    EXPECT_EQ(block.mute->toolTip(), "Mute");

    block.mute->click();
    EXPECT_TRUE(audio->sources()[0].isMuted);
    // The same block shows it.
    ASSERT_EQ(dock->sourceBlocks().first().block, block.block);
    EXPECT_FALSE(block.tile->isActive());
    EXPECT_EQ(block.mute->symbol(), "speaker.slash.fill");
    EXPECT_EQ(block.mute->toolTip(), "Unmute");
    EXPECT_EQ(block.mute->symbolColour(), Theme::accent());
    EXPECT_TRUE(test::sameColour(test::textColour(block.name), Theme::secondaryText()));
    block.mute->click();
    EXPECT_FALSE(audio->sources()[0].isMuted);

    // Dragging reports every position; the label follows.
    block.volume->slider()->setSliderDown(true);
    // The slider counts in thousandths: 1250 is a volume of 1.25, shown as 125%, and it is passed
    // on while the slider is still held down.
    block.volume->slider()->setValue(1250);
    EXPECT_DOUBLE_EQ(audio->sources()[0].volume, 1.25);
    EXPECT_EQ(block.volume->percentLabel()->text(), "125%");
    block.volume->slider()->setValue(1500);
    block.volume->slider()->setSliderDown(false);
    EXPECT_DOUBLE_EQ(audio->sources()[0].volume, 1.5);
    // The row must survive a drag, as replacing it would take the slider away from under the
    // pointer.
    EXPECT_EQ(dock->sourceBlocks().first().volume, block.volume);

    dock->micVolume()->slider()->setValue(500);
    EXPECT_DOUBLE_EQ(audio->micVolume(), 0.5);
    audio->setMicVolume(0.8);
    EXPECT_EQ(dock->micVolume()->slider()->value(), 800);
    EXPECT_EQ(dock->micVolume()->percentLabel()->text(), "80%");

    // The microphone's mute is the controller's.
    EXPECT_EQ(dock->micMuteButton()->toolTip(), "Mute");
    dock->micMuteButton()->click();
    // The mute goes through the controller and need not be done when click() returns, so the test
    // waits up to 2 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.isMicMuted(); }, 2000));
    EXPECT_EQ(dock->micMuteButton()->toolTip(), "Unmute");
    EXPECT_EQ(dock->micMuteButton()->symbol(), "speaker.slash.fill");
    EXPECT_FALSE(dock->micTile()->isActive());
    EXPECT_TRUE(dock->micIcon()->isMuted());
    EXPECT_TRUE(dock->micLevelBar()->isMuted());
    test::saveScreenshot(*dock, QStringLiteral("live-audio-dock-muted"));
    dock->micMuteButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !live.isMicMuted(); }, 2000));
    EXPECT_TRUE(dock->micTile()->isActive());
}

TEST_F(AudioDockTest, LevelsReadInWholePercentRoundedHalfAway)
{
    struct Case {
        double volume;
        const char* text;
    };
    // 0.125 is 12.5%, where rounding half to even would give 12; 0.995 comes to 99.5 and goes up
    // to 100.
    for (const Case& c : {Case{0.994, "99%"}, Case{0.995, "100%"}, Case{0.125, "13%"}, Case{0, "0%"},
                          Case{1.0, "100%"}, Case{1.5, "150%"}})
        EXPECT_EQ(VolumeRow::percentText(c.volume), c.text) << c.volume;
}

TEST_F(AudioDockTest, ASourceThatCannotBeAttachedShowsItsProblemOnAtMostTwoLines)
{
    MediaMixer::Options options;
    options.audioConnection = AudioConnection::connect();
    mixer = std::make_shared<MediaMixer>(options);
    mixer->start();
    audio->setMixers({mixer});
    LiveAudioSource gone;
    gone.id = QUuid::createUuid();
    gone.name = QStringLiteral("Old interface");
    gone.deviceID = QStringLiteral("unplugged_interface");
    // setSources() puts in a source whose device the server does not have, and the desktop audio
    // is added behind it, so the blocks come in that order.
    audio->setSources({gone});
    ASSERT_TRUE(audio->addDesktopAudio());
    // Without an output there is nothing for the desktop audio to record.
    ASSERT_TRUE(test::runPactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
    // The sink is gone by now, so attaching fails for both; settled() is waited for so that the
    // problems are in before they are counted.
    QCoro::waitFor(audio->attachSources());
    QCoro::waitFor(audio->settled());
    ASSERT_EQ(audio->problems().size(), 2);

    const QList<AudioDock::SourceBlock>& blocks = dock->sourceBlocks();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].problem->text(), "Not connected");
    EXPECT_TRUE(blocks[0].problem->isVisible());
    EXPECT_TRUE(test::sameColour(test::textColour(blocks[0].problem), Theme::amber()));
    QLabel* long_ = blocks[1].problem;
    EXPECT_EQ(long_->text(), LiveAudioSources::desktopProblemText());
    // The text needs more than two lines at this width; two are shown.
    const QFontMetrics metrics(long_->font());
    // If the text fitted into two lines, the height check after this would prove nothing.
    ASSERT_GT(metrics.boundingRect(QRect(0, 0, long_->width(), 1000), Qt::TextWordWrap, long_->text()).height(),
              2 * metrics.lineSpacing());
    EXPECT_LE(long_->height(), 2 * metrics.lineSpacing());
    test::saveScreenshot(*dock, QStringLiteral("live-audio-dock"));

    // Removing a source removes its problem with it.
    blocks[0].remove->click();
    // The list is asked for again after the removal; the desktop audio has moved up to position 0
    // with its own problem.
    ASSERT_EQ(dock->sourceBlocks().size(), 1);
    EXPECT_EQ(dock->sourceBlocks()[0].problem->text(), LiveAudioSources::desktopProblemText());
}

} // namespace
} // namespace olvo
