// The volume panel: its three forms, keyframed volume, mute, fades heard in
// the rendered sound, and extraction of a clip's sound from real media.
#include "AudioPanelTestSupport.h"
#include "engine/CompositionBuilder.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/VolumePanel.h"
#include "editor/workspace/KeyframeToggle.h"
#include "platform/media/CompositionAudioRenderer.h"
#include "engine/ProbeCompositor.h"
#include "support/Screenshot.h"
#include "ui/PanelPrompt.h"

#include <QMessageBox>

#include <cmath>

namespace olvo {
namespace {

using test::click;

// Each test drives the real panel with clicks and slider drags, then reads the outcome back from
// the store: its project, selection and undo stack. A panel shows the form for the store's current
// selection and writes its edits there, so a test sets up project and selection first. Loading a
// project and selecting an item record no undo step, which lets tests count steps from zero. The
// extraction and fade tests swap in generated media and check decoded or rendered samples, not
// just the model.
class VolumePanelTest : public test::AudioPanelFixture {
protected:
    std::unique_ptr<VolumePanel> showPanel()
    {
        // The caller owns the panel. The fixed size keeps slider geometry the same from test to
        // test, and the layout is redone after resizing so that clicks and drags land on widgets
        // already in place.
        auto panel = show<VolumePanel>();
        panel->resize(300, 240);
        relayout(*panel);
        return panel;
    }

    // The first clip over `seconds` of a counting video with a 440 Hz tone
    // (or none), from `sourceStart` of its media.
    void clipOfMedia(double seconds, double toneHz, double sourceStart, double duration, double speed)
    {
        test::CountingVideo video;
        video.seconds = seconds;
        video.toneHz = toneHz;
        Project p = project();
        VideoClip& clip = p.videoClips[0];
        // The media must be registered: with an asset the library does not know, the extract
        // button does nothing.
        clip.assetID = registered(test::countingVideo(video));
        clip.sourceStart = sourceStart;
        // The duration is timeline time. The clip plays duration times speed of its media, so 4 s
        // at speed 2 uses 8 s starting at sourceStart.
        clip.timelineRange = {0, duration};
        clip.speed = speed;
        store->loadProject(p);
        selectFirstClip();
    }

    // Waits for the extraction the button started.
    void extract(VolumePanel& panel)
    {
        click(panel.extractButton());
        // An extraction can be refused before the click returns, so the busy state is checked only
        // while one is running.
        if (panel.isExtracting()) {
            EXPECT_EQ(panel.extractButton()->text(), "Extracting\u2026");
            EXPECT_FALSE(panel.extractButton()->isEnabled());
            // The wait runs the event loop for up to 30 s. A timeout leaves only this helper, as a
            // fatal assertion does in any void function.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.isExtracting(); }, 30000));
        }
        // The label comes back after success and after failure alike.
        EXPECT_EQ(panel.extractButton()->text(), "Extract audio");
    }
};

// One panel lives through all the selections, so this checks switching between forms as well as
// the form itself.
TEST_F(VolumePanelTest, TheFormFollowsTheSelection)
{
    auto panel = showPanel();
    const Project& p = project();
    struct Case {
        Selection selection;
        const char* form; // "prompt", "video" or "audio"
    };
    const Case cases[] = {
        {Selection(), "prompt"},
        {Selection::text(p.textOverlays[0].id), "prompt"},
        {Selection::sticker(p.stickers[0].id), "prompt"},
        {Selection::videoClip(p.videoClips[1].id), "video"},
        {Selection::overlay(p.overlays[0].id), "video"},
        {Selection::audio(p.audioClips[0].id), "audio"},
    };
    for (const Case& c : cases) {
        store->setSelection(c.selection);
        // A std::string makes the comparisons below compare text; two const char pointers would
        // compare addresses.
        const std::string form = c.form;
        EXPECT_EQ(panel->prompt()->isVisible(), form == "prompt") << form;
        EXPECT_EQ(panel->videoForm()->isVisible(), form == "video") << form;
        EXPECT_EQ(panel->audioForm()->isVisible(), form == "audio") << form;
        if (form != "prompt")
            test::saveScreenshot(*panel, QStringLiteral("panel-volume-") + c.form);
    }
    EXPECT_EQ(panel->prompt()->message(), "Select a clip to change its volume");
    EXPECT_EQ(panel->prompt()->systemImage(), "speaker.wave.2");
}

TEST_F(VolumePanelTest, SlidersShowPercentagesAndSeconds)
{
    // The text is a rounded whole number: 0.555 is 55.5 percent and reads 56%.
    const std::pair<double, const char*> percents[] = {{0, "0%"}, {1, "100%"}, {2, "200%"}, {0.555, "56%"}};
    for (const auto& [value, text] : percents)
        EXPECT_EQ(VolumePanel::percentText(value), text);

    store->setSelection(Selection::audio(project().audioClips[0].id));
    auto panel = showPanel();
    struct Case {
        PanelSlider* slider;
        double to;
        const char* text;
    };
    // The volume slider comes twice, first to 2 and last to 0, so the project ends with a volume
    // of 0.
    for (const Case& c : {Case{panel->audioVolume(), 2, "200%"}, Case{panel->fadeIn(), 5, "5.0s"},
                          Case{panel->fadeOut(), 0, "0.0s"}, Case{panel->audioVolume(), 0, "0%"}}) {
        // Every drag passes through the middle of the slider before its target, so a drag whose
        // target is the old value still changes the value on the way.
        test::dragSlider(*c.slider, {c.slider->maximum() / 2, c.to});
        EXPECT_EQ(c.slider->valueText(), c.text) << c.slider->title().toStdString();
    }
    EXPECT_EQ(store->undoStack().size(), 3) << "one step per drag (the fade out drag ended where it was)";
    // The tolerance allows for a slider position being a whole pixel.
    EXPECT_NEAR(project().audioClips[0].fadeIn, 5, 0.05);
    EXPECT_NEAR(project().audioClips[0].volume.base, 0, 0.02);
}

TEST_F(VolumePanelTest, TheVideoVolumeIsKeyframedAtThePlayheadAndMuteClearsIt)
{
    selectFirstClip();
    store->setPlayhead(1);
    auto panel = showPanel();
    click(panel->videoVolume()->keyframeButton());
    store->setPlayhead(3);
    click(panel->videoVolume()->keyframeButton());
    // Finds the volume keyframe at a time, or nothing, so a missing keyframe fails an expectation
    // instead of reading a wrong entry.
    auto valueAt = [&](double time) -> std::optional<double> {
        for (const Keyframe<double>& k : firstClip().volume.keyframes) {
            if (std::abs(k.time - time) < 1e-9)
                return k.value;
        }
        return std::nullopt;
    };
    // A new keyframe takes the volume in force at the playhead, here the untouched 1.0.
    ASSERT_EQ(valueAt(1), 1.0);
    ASSERT_EQ(valueAt(3), 1.0);
    const auto keyframes = firstClip().volume.keyframes.size();
    const int steps = int(store->undoStack().size());
    // The playhead is still at 3, so all three values go to that keyframe. The last one, 0.5, is
    // what remains.
    test::dragSlider(*panel->videoVolume(), {1, 1.5, 0.5});
    EXPECT_EQ(store->undoStack().size(), steps + 1) << "the drag is one step";
    ASSERT_TRUE(valueAt(3));
    EXPECT_NEAR(*valueAt(3), 0.5, test::tolerance(*panel->videoVolume()));
    EXPECT_EQ(valueAt(1), 1.0) << "only the keyframe at the playhead";
    EXPECT_EQ(firstClip().volume.keyframes.size(), keyframes);

    click(panel->muteButton());
    // Muting replaces the whole animated volume: the base is 0 and the keyframes are gone. Setting
    // only the base would leave the keyframes sounding.
    EXPECT_EQ(firstClip().volume, AnimatedNumber{0.0});
    EXPECT_EQ(panel->videoVolume()->valueText(), "0%");
    const auto afterMute = store->undoStack().size();
    click(panel->muteButton());
    EXPECT_EQ(store->undoStack().size(), afterMute) << "muting a muted clip records nothing";
    // The second click recorded nothing, so one undo reaches the first mute and brings the
    // keyframes back.
    store->undo();
    EXPECT_EQ(firstClip().volume.keyframes.size(), keyframes);

    // An overlay's clip is muted the same way.
    store->setSelection(Selection::overlay(project().overlays[0].id));
    click(panel->muteButton());
    EXPECT_EQ(project().overlays[0].video.volume, AnimatedNumber{0.0});
}

TEST_F(VolumePanelTest, FadesSetInThePanelAreHeardInTheRenderedSound)
{
    test::Tone tone;
    tone.seconds = 4;
    tone.sampleRate = 44100;
    Project p = project();
    // Only the tone may sound, since its level is measured against a known full level.
    p.videoClips.clear();
    p.overlays.clear();
    p.audioClips[0].assetID = registered(test::tone(tone));
    p.audioClips[0].timelineRange = {0, 4};
    store->loadProject(p);
    store->setSelection(Selection::audio(project().audioClips[0].id));
    auto panel = showPanel();
    test::dragSlider(*panel->fadeIn(), {0, 1});
    test::dragSlider(*panel->fadeOut(), {0, 2});
    const AudioClip& clip = project().audioClips[0];
    ASSERT_NEAR(clip.fadeIn, 1, 0.05);
    ASSERT_NEAR(clip.fadeOut, 2, 0.05);

    CompositionBuilder::Options options;
    // The test reads only the sound, so the probes are collected into a list that nobody looks at.
    options.compositor = test::ProbeCompositor::factory(std::make_shared<std::vector<test::Probe>>());
    const CompositionBuild built = CompositionBuilder::build(project(), options);
    CompositionAudioRenderer renderer(built.composition, built.audioMix, {.sampleRate = 44100});
    const std::vector<float> sound = renderer.render(MediaTimeRange::fromSeconds(0, 4));
    // The root mean square of a sine with amplitude 0.5, about 0.354, stands for a gain of 1.
    const double full = 0.5 / std::sqrt(2.0);
    // Measures 20 ms around t, 882 samples: long enough to average over the wave, short enough for
    // the fade to change little.
    auto gainAround = [&](double t) {
        return test::rms(sound, 0, size_t((t - 0.01) * 44100), size_t((t + 0.01) * 44100)) / full;
    };
    // The expected gains use the fades the drags really set, which may be a little off 1 and 2
    // seconds.
    const double fadeIn = clip.fadeIn;
    const double fadeOut = clip.fadeOut;
    EXPECT_NEAR(gainAround(0.25), 0.25 / fadeIn, 0.06);
    EXPECT_NEAR(gainAround(0.5), 0.5 / fadeIn, 0.06);
    // 1.5 s lies after the fade in ends near 1 s and before the fade out starts near 2 s.
    EXPECT_NEAR(gainAround(1.5), 1, 0.06);
    // The ramp is linear down to the clip's end: with a 2 s fade, one second before the end gives
    // 1 / 2 = 0.5, and half a second gives 0.25.
    EXPECT_NEAR(gainAround(3), (4 - 3) / fadeOut, 0.06);
    EXPECT_NEAR(gainAround(3.5), (4 - 3.5) / fadeOut, 0.06);
}

TEST_F(VolumePanelTest, ExtractingCopiesTheSoundTheClipPlays)
{
    // A clip at speed 2 from 3 s of its media, 4 s on the timeline: it plays
    // 8 s of its media. The fixture's music occupies lane 0 over that time.
    clipOfMedia(12, 440, 3, 4, 2);
    auto panel = showPanel();
    extract(*panel);
    ASSERT_EQ(project().audioClips.size(), 2);
    const AudioClip& audio = project().audioClips[1];
    EXPECT_EQ(audio.kind, AudioKind::extracted);
    EXPECT_EQ(audio.title, "Clip audio");
    EXPECT_EQ(audio.timelineRange, (TimeRange{0, 4}));
    // The new file begins at the first sound the clip plays, so the clip's own 3 s offset is not
    // carried over.
    EXPECT_EQ(audio.sourceStart, 0);
    EXPECT_EQ(audio.speed, 2) << "the file holds media time, played at the clip's speed";
    EXPECT_EQ(audio.lane, 1);
    EXPECT_EQ(audio.volume, AnimatedNumber{1.0});
    // The source clip is silenced, or its sound would be heard twice.
    EXPECT_EQ(firstClip().volume, AnimatedNumber{0.0});
    EXPECT_EQ(store->selection(), Selection::audio(audio.id));
    EXPECT_TRUE(panel->audioForm()->isVisible());
    // Adding the audio clip and muting the source are undone together.
    EXPECT_EQ(store->undoStack().size(), 1);

    const test::DecodedSound sound = test::decode(QUrl(audio.assetID));
    EXPECT_NEAR(sound.frames / 44100.0, 8, 0.1);
    // The pitch is still 440 and not 880, so the speed has not been baked into the file. The
    // window keeps a second away from both ends.
    EXPECT_NEAR(sound.pitch(1, 7), 440, 5);
    EXPECT_FALSE(panel->message());

    selectFirstClip();
    EXPECT_EQ(panel->videoVolume()->valueText(), "0%");
}

TEST_F(VolumePanelTest, ExtractingAnOverlaysSoundSilencesTheOverlay)
{
    test::CountingVideo video;
    video.toneHz = 440;
    Project p = project();
    p.overlays[0].video.assetID = registered(test::countingVideo(video));
    store->loadProject(p);
    store->setSelection(Selection::overlay(project().overlays[0].id));
    auto panel = showPanel();
    extract(*panel);
    ASSERT_EQ(project().audioClips.size(), 2);
    // The sound takes the overlay's own place on the timeline, from 1 s for 2 s.
    EXPECT_EQ(project().audioClips[1].timelineRange, (TimeRange{1, 2}));
    EXPECT_EQ(project().overlays[0].video.volume, AnimatedNumber{0.0});
    EXPECT_EQ(firstClip().volume, AnimatedNumber{1.0});
}

TEST_F(VolumePanelTest, AnExtractionThatCannotBeDoneSaysWhy)
{
    struct Case {
        const char* name;
        double toneHz;
        bool reversed;
        QString message;
    };
    const Case cases[] = {
        {"silent media", 0, false, "That clip has no audio to extract."},
        {"reversed", 440, true, "A reversed clip's sound can't be extracted."},
    };
    for (const Case& c : cases) {
        // The framework runs SetUp once per test, so it is called again here to give each case a
        // fresh store and an empty undo stack. The previous case's panel is already gone by then.
        SetUp();
        clipOfMedia(3, c.toneHz, 0, 2, 1);
        // The helper has no parameter for reversal, so the project is loaded a second time and the
        // clip selected again.
        if (c.reversed) {
            Project p = project();
            p.videoClips[0].isReversed = true;
            store->loadProject(p);
            selectFirstClip();
        }
        const Project before = project();
        auto panel = showPanel();
        extract(*panel);
        // A refused extraction leaves the whole project as it was, including the clip's volume.
        EXPECT_EQ(project(), before) << c.name;
        EXPECT_TRUE(store->undoStack().isEmpty()) << c.name;
        ASSERT_TRUE(panel->message()) << c.name;
        EXPECT_EQ(*panel->message(), c.message);
        EXPECT_TRUE(panel->alert()->isVisible());
        EXPECT_EQ(panel->alert()->windowTitle(), "Extract audio");
        EXPECT_EQ(panel->alert()->text(), c.message);
        click(panel->alert()->buttons().at(0));
        EXPECT_FALSE(panel->message()) << "the alert's OK clears it";
    }
    // Media the library does not know: the button does nothing.
    SetUp();
    selectFirstClip();
    auto panel = showPanel();
    click(panel->extractButton());
    EXPECT_FALSE(panel->isExtracting());
    EXPECT_FALSE(panel->message());
}

} // namespace
} // namespace olvo
