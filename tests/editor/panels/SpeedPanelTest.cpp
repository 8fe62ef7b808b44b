// The speed panel: modes, readout, presets, the logarithmic slider (one undo
// step per drag), ramps through the tiles, and an overlay's disabled
// controls.
#include "PanelTestSupport.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/SpeedPanel.h"
#include "ui/PanelPrompt.h"

#include <QLabel>

#include <cmath>

namespace olvo {
namespace {

using test::click;
using test::sendMouse;

// Works the speed panel through its chips, tiles and slider and reads the outcome from the first
// clip, the undo stack and the panel's own labels. A speed change keeps the footage, so timeline
// length times speed stays constant: the fixture's 5 s clip at 1x takes 2.5 s at 2x. The slider
// runs on the base-2 logarithm of the speed, so 0.5x sits at -1 and 4x at 2. The panel follows the
// store's selection, so a test may select before or after showing it.
class SpeedPanelTest : public test::PanelFixture {
protected:
    // Changes the speed but leaves the length at 5 s, so at 0.5x the clip covers 2.5 s of footage.
    // The project goes in through loadProject, which leaves the undo stack empty for the tests
    // that count steps, and the clip is selected after that.
    void setFirstClipSpeed(double speed)
    {
        Project p = project();
        p.videoClips[0].speed = speed;
        store->loadProject(p);
        selectFirstClip();
    }

    // Drags the panel's track through slider values (log2 of speeds).
    void dragSpeed(SpeedPanel& panel, std::initializer_list<double> values)
    {
        PanelSliderTrack* track = panel.slider();
        // Turns a slider value into a share of the range and then into the nearest whole step of
        // the track. The rounding is why a dragged speed is compared with some slack. Values
        // outside the range are passed on unclamped, which the test of the two ends relies on.
        auto point = [track](double value) {
            const double fraction =
                (value - SpeedPanel::kSliderMinimum) / (SpeedPanel::kSliderMaximum - SpeedPanel::kSliderMinimum);
            return track->pointAt(int(std::lround(fraction * PanelSliderTrack::kSteps)));
        };
        // The list must not be empty, because its first and last values are read without a check.
        sendMouse(track, QEvent::MouseButtonPress, point(*values.begin()));
        for (const double* v = values.begin() + 1; v != values.end(); ++v)
            sendMouse(track, QEvent::MouseMove, point(*v));
        // Released where the last move ended, so the release adds no further change of value.
        sendMouse(track, QEvent::MouseButtonRelease, point(*(values.end() - 1)));
    }
};

TEST_F(SpeedPanelTest, PromptReadoutAndPresetChips)
{
    auto panel = show<SpeedPanel>();
    EXPECT_FALSE(panel->showsContent());
    EXPECT_EQ(panel->prompt()->message(), "Select a clip to change its speed");
    EXPECT_EQ(panel->prompt()->systemImage(), "gauge.with.needle");

    // The panel is already showing, so it has to swap its prompt for the controls when the
    // selection changes.
    selectFirstClip();
    ASSERT_TRUE(panel->showsContent());
    EXPECT_EQ(panel->mode(), SpeedPanel::Mode::normal);
    EXPECT_EQ(panel->modeChips()->selected(), 0);
    EXPECT_EQ(panel->readoutLabel()->text(), QString::fromUtf8("1.00x  \u00b7  5.0s"));
    QStringList chips;
    for (const PanelChoice& choice : panel->presetChips()->choices())
        chips.append(choice.label);
    EXPECT_EQ(chips, QStringList({"0.25x", "0.5x", "1x", "2x", "4x", "8x"}));
    // Chips are counted from 0, so 1x is the third one.
    EXPECT_EQ(panel->presetChips()->selected(), 2);
    EXPECT_FALSE(panel->mainTrackPrompt()->isVisible());
}

TEST_F(SpeedPanelTest, TheSelectedPresetIsTheFirstWithinAHundredth)
{
    struct Case {
        double speed;
        std::optional<int> chip;
    };
    // 1.005 is 0.005 away from 1x and still marks it, while 1.02 is 0.02 away and marks none.
    // 0.2549 and 7.995 try the same margin at the two outer presets.
    for (const Case& c : {Case{1.005, 2}, Case{1.02, std::nullopt}, Case{0.2549, 0}, Case{7.995, 5}, Case{3, std::nullopt}})
        EXPECT_EQ(SpeedPanel::selectedPreset(c.speed), c.chip) << c.speed;
    EXPECT_EQ(SpeedPanel::presetLabel(1), "1x");
    EXPECT_EQ(SpeedPanel::presetLabel(0.25), "0.25x");
}

TEST_F(SpeedPanelTest, APresetIsOneStepEvenWhenAlreadySet)
{
    selectFirstClip();
    auto panel = show<SpeedPanel>();
    click(panel->presetChips()->buttons()[3]); // 2x
    EXPECT_EQ(firstClip().speed, 2);
    EXPECT_EQ(firstClip().timelineRange.duration, 2.5) << "the clip keeps its footage";
    EXPECT_EQ(project().videoClips[1].timelineRange.start, 2.5) << "the track closes up";
    EXPECT_EQ(panel->readoutLabel()->text(), QString::fromUtf8("2.00x  \u00b7  2.5s"));
    EXPECT_EQ(panel->presetChips()->selected(), 3);
    click(panel->presetChips()->buttons()[3]);
    EXPECT_EQ(store->undoStack().size(), 2);
    // The second click changed nothing, so the project it saved for undo equals the present one.
    EXPECT_EQ(store->undoStack().last(), project());
}

TEST_F(SpeedPanelTest, TheSliderIsLogarithmicAndADragIsOneStep)
{
    setFirstClipSpeed(0.5);
    auto panel = show<SpeedPanel>();
    EXPECT_NEAR(panel->sliderValue(), -1, 1e-3) << "a clip at 0.5x shows the slider at -1";

    dragSpeed(*panel, {-1, 0, 1, 2});
    // The drag ends at 2, and 2 to the power of 2 is 4x; the one percent covers the rounding to a
    // step.
    EXPECT_NEAR(firstClip().speed, 4, 4 * 0.01);
    // The footage is 5 s at 0.5x, or 2.5 s, so at 4x it lasts about 0.625 s. Dividing by the speed
    // actually reached lets this check be exact.
    EXPECT_NEAR(firstClip().timelineRange.duration, 5 * 0.5 / firstClip().speed, 1e-9);
    EXPECT_EQ(store->undoStack().size(), 1) << "one drag, one undo step";
    store->undo();
    EXPECT_EQ(firstClip().speed, 0.5);
    EXPECT_TRUE(store->undoStack().isEmpty());

    struct End {
        double value;
        double speed;
    };
    // Both values lie far beyond the track and must stop at its ends, 0.25x and 8x. The ends carry
    // no rounding, so the tolerance is tiny.
    for (const End& end : {End{-9, 0.25}, End{9, 8}}) {
        dragSpeed(*panel, {0, end.value});
        EXPECT_NEAR(firstClip().speed, end.speed, 1e-9) << end.value;
    }
}

TEST_F(SpeedPanelTest, ModesChangeTheViewNotTheProject)
{
    selectFirstClip();
    auto panel = show<SpeedPanel>();
    click(panel->modeChips()->buttons()[1]);
    EXPECT_EQ(panel->mode(), SpeedPanel::Mode::curve);
    EXPECT_TRUE(panel->curveControls()->isVisible());
    EXPECT_FALSE(panel->normalControls()->isVisible());
    QStringList titles;
    for (const PanelChoice& choice : panel->rampTiles()->choices())
        titles.append(choice.label);
    EXPECT_EQ(titles, QStringList({"Montage", "Bullet", "Jump in", "Jump out", "Hero"}));
    EXPECT_EQ(panel->rampTiles()->selected(), std::nullopt);
    click(panel->modeChips()->buttons()[0]);
    EXPECT_TRUE(panel->normalControls()->isVisible());
    EXPECT_EQ(store->revision(), 0);
    EXPECT_TRUE(store->undoStack().isEmpty());
}

TEST_F(SpeedPanelTest, ARampSplitsTheClipInOneStep)
{
    selectFirstClip();
    // Copied before the ramp, which puts new clips in the place of this one.
    const QUuid original = firstClip().id;
    auto panel = show<SpeedPanel>();
    click(panel->modeChips()->buttons()[1]);
    click(panel->rampTiles()->buttons()[2]); // Jump in: 5 s → 0.5833 s at 3x and 3.25 s at 1x
    ASSERT_EQ(project().videoClips.size(), 3);
    // Jump in plays the first 35 percent of the footage at 3x: 1.75 s of the 5 s, shown in 1.75 /
    // 3 s. The other 3.25 s stay at 1x.
    EXPECT_NEAR(project().videoClips[0].timelineRange.duration, 1.75 / 3, 1e-9);
    EXPECT_NEAR(project().videoClips[1].timelineRange.duration, 3.25, 1e-9);
    EXPECT_EQ(store->undoStack().size(), 1);
    EXPECT_FALSE(panel->showsContent()) << "the selection names the replaced clip: the prompt shows";

    store->undo();
    ASSERT_EQ(project().videoClips.size(), 2);
    EXPECT_EQ(firstClip().id, original);
}

TEST_F(SpeedPanelTest, AnOverlaysSpeedControlsAreDisabled)
{
    store->setSelection(Selection::overlay(project().overlays[0].id));
    auto panel = show<SpeedPanel>();
    ASSERT_TRUE(panel->showsContent());
    EXPECT_EQ(panel->readoutLabel()->text(), QString::fromUtf8("1.00x  \u00b7  2.0s"));
    EXPECT_FALSE(panel->canEdit());
    EXPECT_FALSE(panel->presetChips()->isEnabled());
    EXPECT_FALSE(panel->slider()->isEnabled());
    EXPECT_FALSE(panel->rampTiles()->isEnabled());
    ASSERT_TRUE(panel->mainTrackPrompt()->isVisible());
    EXPECT_EQ(panel->mainTrackPrompt()->message(), "Select a clip to change its speed");

    // Even a press that reaches the controls records nothing.
    QTest::mouseClick(panel->presetChips()->buttons()[3], Qt::LeftButton);
    dragSpeed(*panel, {0, 2});
    // Called directly, past the disabled tiles, so the panel itself has to refuse the ramp.
    panel->applyRamp(SpeedRamp::bullet);
    EXPECT_TRUE(store->undoStack().isEmpty());
    EXPECT_EQ(store->revision(), 0);
}

} // namespace
} // namespace olvo
