// The voice effects panel: real renders of a tone, the untreated file kept
// through any number of effects, and the failures it words.
#include "AudioPanelTestSupport.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/VoiceEffectsPanel.h"
#include "support/Screenshot.h"
#include "ui/PanelPrompt.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSignalSpy>

#include <cmath>

namespace olvo {
namespace {

using test::click;

// Tests add a voiceover of the registered tone, show a panel, tap its tiles and then read voice()
// to see what the store holds. The member untreated keeps the tone's asset ID, the value a clip
// must return to when its effect is taken off.
class VoiceEffectsPanelTest : public test::AudioPanelFixture {
protected:
    void SetUp() override
    {
        AudioPanelFixture::SetUp();
        test::Tone tone;
        // As long as the timeline range that addVoiceover() gives the clip.
        tone.seconds = 1.2;
        tone.sampleRate = 44100;
        tone.codec = QStringLiteral("pcm_s16le");
        untreated = registered(test::tone(tone, QStringLiteral("wav")));
    }

    // The fixture's music clip, and a voiceover of the tone after it.
    QUuid addVoiceover(const QString& assetID)
    {
        // Edits a copy and loads it whole, which leaves no undo step, so the tests can count steps
        // from zero. The clip is appended last because voice() reads the last one.
        Project p = project();
        AudioClip voice;
        voice.kind = AudioKind::voiceover;
        voice.title = QStringLiteral("Voiceover");
        voice.assetID = assetID;
        voice.timelineRange = {0, 1.2};
        voice.lane = 1;
        p.audioClips.append(voice);
        store->loadProject(p);
        return voice.id;
    }

    std::unique_ptr<VoiceEffectsPanel> showPanel()
    {
        // The panel gets a plain pointer to the files; the fixture remains their owner.
        auto panel = std::make_unique<VoiceEffectsPanel>(*store, VoiceEffectsPanel::Options{files.get()});
        panel->resize(300, 260);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        relayout(*panel);
        return panel;
    }

    // Taps the tile of the effect and waits for its render.
    void tap(VoiceEffectsPanel& panel, VoiceEffect effect)
    {
        // The spy must exist before the click, or a signal sent during the click would be missed.
        // Buttons are indexed by the effect's value, so the tiles have to follow the enumeration.
        QSignalSpy finished(&panel, &VoiceEffectsPanel::renderFinished);
        click(panel.tiles()->buttons()[int(effect)]);
        // None renders nothing, and a tap may already have failed by the time click() returns.
        // Waiting in those cases would run into the 30 second limit.
        if (effect != VoiceEffect::none && panel.isRendering()) {
            EXPECT_TRUE(panel.renderingRow()->isVisible());
            ASSERT_TRUE(finished.wait(30000)) << rawValue(effect).toStdString();
        }
    }

    // A reference into the current project, so call it anew after each change and copy what has to
    // outlast one.
    const AudioClip& voice() const { return project().audioClips.last(); }

    QString untreated;
};

TEST_F(VoiceEffectsPanelTest, TheTargetClipFollowsTheSelection)
{
    auto panel = showPanel();
    EXPECT_FALSE(panel->showsContent()) << "only music, nothing selected";
    EXPECT_EQ(panel->prompt()->message(), "Record a voiceover first,\nthen apply an effect to it");
    EXPECT_EQ(panel->prompt()->systemImage(), "mic.circle");
    test::saveScreenshot(*panel, "panel-voice-effects-empty");

    // A selected clip is the target even when it is music; the fallback without a selection
    // considers voiceovers only.
    store->setSelection(Selection::audio(project().audioClips[0].id));
    EXPECT_TRUE(panel->showsContent());
    EXPECT_EQ(panel->targetClip()->id, project().audioClips[0].id) << "the selected music clip";

    const QUuid voiceID = addVoiceover(untreated);
    store->setSelection(Selection());
    EXPECT_EQ(panel->targetClip()->id, voiceID) << "the first voiceover";
    EXPECT_EQ(panel->titleLabel()->text(), "Voiceover");
    EXPECT_EQ(panel->tiles()->selected(), 0);
    QStringList labels;
    for (const PanelChoice& choice : panel->tiles()->choices())
        labels.append(choice.label);
    // The order matters beyond looks: tap() finds a tile by the effect's number, so a label out of
    // place would mean another effect is rendered.
    EXPECT_EQ(labels, (QStringList{"None", "Chipmunk", "Deep", "Robot", "Echo", "Megaphone", "Helium", "Giant"}));
}

TEST_F(VoiceEffectsPanelTest, EveryEffectIsRenderedFromTheUntreatedSound)
{
    addVoiceover(untreated);
    auto panel = showPanel();

    // Chipmunk: seven semitones up.
    tap(*panel, VoiceEffect::chipmunk);
    const QString chipmunk = voice().assetID;
    EXPECT_EQ(voice().originalAssetID, untreated);
    EXPECT_EQ(voice().voiceEffect, VoiceEffect::chipmunk);
    EXPECT_TRUE(QFileInfo(QUrl(chipmunk).toLocalFile()).fileName().startsWith("fx-chipmunk-"));
    EXPECT_EQ(QFileInfo(QUrl(chipmunk).toLocalFile()).absolutePath(), files->folder());
    EXPECT_EQ(panel->tiles()->selected(), int(VoiceEffect::chipmunk));
    // 440 Hz times 2^(7/12) is about 659 Hz, give or take 8.
    EXPECT_NEAR(test::decode(QUrl(chipmunk)).pitch(0.2, 1.0), 440 * std::pow(2, 7 / 12.0), 8);

    // Deep: five semitones down from the untreated 440 Hz (from the chipmunk
    // file it would be about 494 Hz).
    tap(*panel, VoiceEffect::deepVoice);
    EXPECT_EQ(voice().originalAssetID, untreated) << "kept through a second effect";
    EXPECT_NE(voice().assetID, chipmunk);
    // 440 Hz times 2^(-5/12) is about 330 Hz. The tolerance of 6 is far too narrow for the 494 Hz
    // of a stacked effect to pass.
    EXPECT_NEAR(test::decode(QUrl(voice().assetID)).pitch(0.2, 1.0), 440 * std::pow(2, -5 / 12.0), 6);

    // The same tile again: another file, another step.
    const QString deep = voice().assetID;
    tap(*panel, VoiceEffect::deepVoice);
    const QString deepAgain = voice().assetID;
    EXPECT_NE(deepAgain, deep);
    EXPECT_EQ(voice().originalAssetID, untreated);

    // None: back to the untreated file.
    tap(*panel, VoiceEffect::none);
    EXPECT_EQ(voice().assetID, untreated);
    EXPECT_FALSE(voice().originalAssetID);
    EXPECT_EQ(voice().voiceEffect, VoiceEffect::none);
    EXPECT_EQ(panel->tiles()->selected(), 0);
    // One step per tap: chipmunk, deep, deep again, none.
    EXPECT_EQ(store->undoStack().size(), 4);

    // A single undo brings back the file, the original and the effect together, so they have to
    // change in one step.
    store->undo();
    EXPECT_EQ(voice().assetID, deepAgain);
    EXPECT_EQ(voice().originalAssetID, untreated);
    EXPECT_EQ(voice().voiceEffect, VoiceEffect::deepVoice);
    for (const QString& name : temporaryFiles())
        EXPECT_TRUE(name.startsWith("fx-")) << "no partial render left: " << name.toStdString();
}

TEST_F(VoiceEffectsPanelTest, NoneOnAnUntreatedClipOnlyClearsTheEffect)
{
    addVoiceover(untreated);
    Project p = project();
    // An effect is set while originalAssetID stays unset, so None has no earlier file to go back
    // to and must leave assetID alone.
    p.audioClips.last().voiceEffect = VoiceEffect::echo;
    store->loadProject(p);
    auto panel = showPanel();
    tap(*panel, VoiceEffect::none);
    EXPECT_EQ(voice().assetID, untreated);
    EXPECT_EQ(voice().voiceEffect, VoiceEffect::none);
    EXPECT_EQ(store->undoStack().size(), 1);
    tap(*panel, VoiceEffect::none);
    EXPECT_EQ(store->undoStack().size(), 1) << "nothing to change: no empty step";
}

TEST_F(VoiceEffectsPanelTest, ARenderWhoseClipWasDeletedChangesNothing)
{
    const QUuid id = addVoiceover(untreated);
    auto panel = showPanel();
    QSignalSpy finished(panel.get(), &VoiceEffectsPanel::renderFinished);
    // Clicked directly, because tap() would wait for the render to end and the clip has to go
    // while it is still running.
    click(panel->tiles()->buttons()[int(VoiceEffect::helium)]);
    ASSERT_TRUE(panel->isRendering());
    store->mutate([&](Project& p) { p.audioClips.removeIf([&](const AudioClip& c) { return c.id == id; }); });
    // The signal comes even when the result has no clip to go to, so whoever waits for it is not
    // left hanging.
    ASSERT_TRUE(finished.wait(30000));
    // Only the fixture's music clip is left; the finished render must not bring the voiceover
    // back.
    EXPECT_EQ(project().audioClips.size(), 1);
    EXPECT_EQ(store->undoStack().size(), 1) << "only the deletion";
    EXPECT_EQ(panel->errorMessage(), "");
}

TEST_F(VoiceEffectsPanelTest, FailuresAreWordedAndLeaveTheClip)
{
    // A source that is not in the library, then one that is no sound.
    addVoiceover(QStringLiteral("file:///nowhere/voice.m4a"));
    auto panel = showPanel();
    tap(*panel, VoiceEffect::robot);
    EXPECT_EQ(panel->errorMessage(), "Couldn't find the source audio.");
    EXPECT_TRUE(panel->errorLabel()->isVisible());
    EXPECT_TRUE(store->undoStack().isEmpty());

    const QString garbage = folder->filePath(QStringLiteral("voice.m4a"));
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no sound in here");
    }
    Project p = project();
    // Registering the file lets the lookup succeed, so this time the failure comes from the
    // rendering and has its own wording.
    p.audioClips.last().assetID = registered(garbage);
    store->loadProject(p);
    // A copy, not a reference: comparing voice() with a reference to the same clip could not
    // reveal a change.
    const AudioClip before = voice();
    tap(*panel, VoiceEffect::deepVoice);
    // The message uses the tile's label, "Deep", not the enumerator's name.
    EXPECT_EQ(panel->errorMessage(), "Couldn't apply Deep.");
    EXPECT_EQ(voice(), before);
    EXPECT_FALSE(panel->isRendering());
    EXPECT_FALSE(panel->renderingRow()->isVisible());
    test::saveScreenshot(*panel, "panel-voice-effects-failed");

    // The clip has no effect to remove, yet the tap still clears the message.
    tap(*panel, VoiceEffect::none);
    EXPECT_EQ(panel->errorMessage(), "") << "the next tap clears it";
    EXPECT_FALSE(panel->errorLabel()->isVisible());
}

TEST_F(VoiceEffectsPanelTest, TapsWhileRenderingAreIgnored)
{
    const QUuid id = addVoiceover(untreated);
    auto panel = showPanel();
    QSignalSpy finished(panel.get(), &VoiceEffectsPanel::renderFinished);
    click(panel->tiles()->buttons()[int(VoiceEffect::echo)]);
    ASSERT_TRUE(panel->isRendering());
    relayout(*panel);
    test::saveScreenshot(*panel, "panel-voice-effects-rendering");
    // Had either tap counted, the clip would end with no effect or with the robot's instead of
    // echo.
    click(panel->tiles()->buttons()[int(VoiceEffect::none)]);
    click(panel->tiles()->buttons()[int(VoiceEffect::robot)]);
    ASSERT_TRUE(finished.wait(30000));
    // The spy has listened since before the first click, so one signal means one finished render
    // up to here.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(voice().id, id);
    EXPECT_EQ(voice().voiceEffect, VoiceEffect::echo);
    EXPECT_EQ(store->undoStack().size(), 1);
}

} // namespace
} // namespace olvo
