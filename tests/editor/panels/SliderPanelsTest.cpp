// The panels whose sliders edit one number of the selected clip at the
// playhead: adjust, blend and crop.
#include "PanelTestSupport.h"
#include "editor/panels/AdjustPanel.h"
#include "editor/panels/BlendPanel.h"
#include "editor/panels/CropPanel.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/workspace/KeyframeToggle.h"

#include <QSignalSpy>

#include <numbers>

namespace olvo {
namespace {

using test::click;
using test::dragSlider;

// Drags and clicks the sliders, tiles and buttons that edit the selected clip, then reads the
// result back from the project in the store. An edit goes from the widget to the store, which
// writes the clip's base value or, where the property or its item is animated, a keyframe at the
// playhead; the panel then redraws from the store. A selection has to exist before a slider has a
// clip to edit, so tests select or load a clip first. Many checks count undo steps, since a whole
// drag may leave one at most.
class SliderPanelsTest : public test::PanelFixture {
protected:
    // Rows are found by object name, which is the property's id and can differ from the title
    // shown: "sharpness" is the row titled "Sharpen".
    ClipPropertySlider* adjustRow(AdjustPanel& panel, const QString& id)
    {
        for (ClipPropertySlider* slider : panel.sliders())
            if (slider->objectName() == id)
                return slider;
        ADD_FAILURE() << "no row " << id.toStdString();
        return nullptr;
    }

    // Edits a copy of the project and loads it, instead of going through an editing call. Loading
    // empties the undo stack, so the steps a test counts afterwards are its own. The first clip is
    // selected last, from the project just loaded.
    void setFirstClip(const std::function<void(VideoClip&)>& edit)
    {
        Project p = project();
        edit(p.videoClips[0]);
        store->loadProject(p);
        selectFirstClip();
    }
};

TEST_F(SliderPanelsTest, TheAdjustRows)
{
    struct Row {
        QString id;
        QString title;
        double minimum;
        double maximum;
        double neutral;
    };
    // Listed in the order the panel shows the rows. Opacity is the one whose neutral value is 1
    // and not 0.
    const QList<Row> expected{{"brightness", "Brightness", -0.5, 0.5, 0}, {"contrast", "Contrast", -1, 1, 0},
                              {"saturation", "Saturation", -1, 1, 0},   {"temperature", "Temperature", -1, 1, 0},
                              {"vignette", "Vignette", 0, 1, 0},        {"fade", "Fade", 0, 0.5, 0},
                              {"sharpness", "Sharpen", 0, 1, 0},        {"opacity", "Opacity", 0, 1, 1}};
    selectFirstClip();
    auto panel = show<AdjustPanel>();
    // Fatal, because the loop below indexes the sliders by the expected count.
    ASSERT_EQ(panel->sliders().size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const ClipPropertySlider* slider = panel->sliders()[i];
        EXPECT_EQ(slider->objectName(), expected[i].id);
        EXPECT_EQ(slider->title(), expected[i].title);
        EXPECT_EQ(slider->minimum(), expected[i].minimum);
        EXPECT_EQ(slider->maximum(), expected[i].maximum);
        EXPECT_EQ(AdjustPanel::neutral(AdjustPanel::rows()[i]), expected[i].neutral);
        EXPECT_EQ(slider->valueColour(), Theme::secondaryText()) << "a new clip is neutral everywhere";
        EXPECT_NE(slider->keyframeButton(), nullptr);
    }
    // Opacity is the last row and shows its 0 to 1 as a percentage, so a full 1 reads 100.
    EXPECT_EQ(panel->sliders().last()->valueText(), "100");
}

TEST_F(SliderPanelsTest, ADragIsLiveEditsAndOneUndoStep)
{
    selectFirstClip();
    auto panel = show<AdjustPanel>();
    ClipPropertySlider* brightness = adjustRow(*panel, "brightness");
    QSignalSpy revisions(store.get(), &EditorStore::revisionChanged);

    // The drag starts at 0, the clip's present value, and passes three more values, which is why
    // at least three revisions are expected below.
    dragSlider(*brightness, {0, 0.1, 0.2, 0.25});
    // A slider can stop only on whole pixels, so the value reached is compared within what a pixel
    // is worth.
    EXPECT_NEAR(firstClip().color.brightness.base, 0.25, test::tolerance(*brightness));
    EXPECT_TRUE(firstClip().color.brightness.keyframes.isEmpty());
    EXPECT_GE(revisions.count(), 3) << "each step of the drag is a live edit";
    EXPECT_EQ(store->undoStack().size(), 1);
    // The number turns from the secondary colour to the accent as soon as the value leaves
    // neutral.
    EXPECT_EQ(brightness->valueColour(), Theme::accent());

    store->undo();
    EXPECT_EQ(firstClip().color.brightness.base, 0);
    EXPECT_EQ(brightness->valueText(), "0") << "the panel follows the store";
}

TEST_F(SliderPanelsTest, ADragThatEndsWhereItStartedLeavesNoUndoStep)
{
    selectFirstClip();
    auto panel = show<AdjustPanel>();
    ClipPropertySlider* contrast = adjustRow(*panel, "contrast");
    // The clip's contrast is exactly the value of the pixel the drag starts on.
    const QPoint knob = test::pointFor(*contrast, 0.5);
    // Turns the track's step under that pixel into a contrast between -1 and 1: three quarters of
    // kSteps gives -1 + 2 · 0.75 = 0.5. Using 0.5 itself could differ slightly from what the drag
    // writes on its way back, and then a real change would remain.
    const double start = -1 + 2.0 * contrast->track()->stepAt(knob) / PanelSliderTrack::kSteps;
    setFirstClip([start](VideoClip& clip) { clip.color.contrast.base = start; });

    test::sendMouse(contrast->track(), QEvent::MouseButtonPress, knob);
    test::sendMouse(contrast->track(), QEvent::MouseMove, test::pointFor(*contrast, 0.9));
    EXPECT_GT(firstClip().color.contrast.base, 0.8) << "live during the drag";
    // The step is on the stack while the button is still down; it goes again at release if the
    // project ended up unchanged.
    EXPECT_EQ(store->undoStack().size(), 1);
    test::sendMouse(contrast->track(), QEvent::MouseMove, knob);
    test::sendMouse(contrast->track(), QEvent::MouseButtonRelease, knob);
    EXPECT_DOUBLE_EQ(firstClip().color.contrast.base, start);
    EXPECT_TRUE(store->undoStack().isEmpty()) << "nothing changed, nothing to undo";

    // A still click on the knob is such a drag too.
    test::sendMouse(contrast->track(), QEvent::MouseButtonPress, knob);
    test::sendMouse(contrast->track(), QEvent::MouseButtonRelease, knob);
    EXPECT_TRUE(store->undoStack().isEmpty());
}

TEST_F(SliderPanelsTest, OnAnAnimatedPropertyTheDragWritesAKeyframeAtThePlayhead)
{
    // setKeyframe() takes the value first and then the time: saturation runs from 0 at 0 s to 0.5
    // at 4 s, so at 2 s it is halfway, 0.25.
    setFirstClip([](VideoClip& clip) {
        clip.color.saturation.setKeyframe(0, 0);
        clip.color.saturation.setKeyframe(0.5, 4);
    });
    store->setPlayhead(2);
    auto panel = show<AdjustPanel>();
    ClipPropertySlider* saturation = adjustRow(*panel, "saturation");
    EXPECT_NEAR(store->selectedClipValue(ClipProperty::saturation), 0.25, 1e-9);
    EXPECT_EQ(saturation->keyframeButton()->isAnimated(), true);
    EXPECT_FALSE(saturation->keyframeButton()->isOnKeyframe());

    dragSlider(*saturation, {0.25, -0.6});
    const AnimatedNumber& s = firstClip().color.saturation;
    EXPECT_EQ(s.base, 0) << "the base stays";
    ASSERT_EQ(s.keyframes.size(), 3);
    // Keyframes are kept in order of time, so the new one at 2 s falls between those at 0 and 4
    // and has index 1.
    EXPECT_EQ(s.keyframes[1].time, 2);
    EXPECT_NEAR(s.keyframes[1].value, -0.6, test::tolerance(*saturation));
    EXPECT_TRUE(saturation->keyframeButton()->isOnKeyframe());
    EXPECT_EQ(store->undoStack().size(), 1);

    // The item is animated: a drag of another property keys it here too.
    ClipPropertySlider* brightness = adjustRow(*panel, "brightness");
    store->setPlayhead(3);
    dragSlider(*brightness, {0, 0.2});
    EXPECT_EQ(firstClip().color.brightness.keyframes.size(), 2) << "keyed where the item has its keyframes";
    EXPECT_NEAR(firstClip().color.brightness.value(3), 0.2, test::tolerance(*brightness));
    // The second brightness keyframe holds the old 0 at 2 s, where saturation has one. Had it been
    // put at 0 s instead, brightness would already have climbed to two thirds of 0.2, about 0.13,
    // by 2 s.
    EXPECT_EQ(firstClip().color.brightness.value(2), 0) << "the look at the other keyframe stays";
}

TEST_F(SliderPanelsTest, AnOverlayIsEditedInItsOwnClip)
{
    store->setSelection(Selection::overlay(project().overlays[0].id));
    store->setPlayhead(1.5);
    auto panel = show<AdjustPanel>();
    dragSlider(*adjustRow(*panel, "vignette"), {0, 0.6});
    // The overlay carries a video clip of its own, and the edit lands there; the first clip of the
    // main track must stay as it was.
    EXPECT_NEAR(project().overlays[0].video.color.vignette.base, 0.6, 0.02);
    EXPECT_EQ(firstClip().color.vignette.base, 0);
}

TEST_F(SliderPanelsTest, TheKeyframeDiamondOfARow)
{
    struct Case {
        double playhead;
        QList<double> times;
    };
    // 1 s in: the base is keyed at 0 first; 0.03 s in: one keyframe there.
    for (const Case& c : QList<Case>{{1, {0, 1}}, {0.03, {0.03}}}) {
        // Loading again on each pass empties the undo stack, so one step is expected in both. The
        // pass before has removed its keyframes, and only the base needs setting.
        setFirstClip([](VideoClip& clip) { clip.color.fade.base = 0.2; });
        store->setPlayhead(c.playhead);
        auto panel = show<AdjustPanel>();
        ClipPropertySlider* fade = adjustRow(*panel, "fade");
        click(fade->keyframeButton());
        QList<double> times;
        for (const Keyframe<double>& key : firstClip().color.fade.keyframes) {
            times.append(key.time);
            // New keyframes take the value the clip already shows, so adding them does not change
            // the picture.
            EXPECT_DOUBLE_EQ(key.value, 0.2);
        }
        EXPECT_EQ(times, c.times);
        EXPECT_TRUE(fade->keyframeButton()->isOnKeyframe());
        EXPECT_EQ(fade->keyframeButton()->accessibleName(), "Remove keyframe");
        EXPECT_EQ(store->undoStack().size(), 1);

        // This removes the keyframe at the playhead. In the first case the one at 0 s is left over
        // and folds back into the base; in the second none remains. Either way the clip ends with
        // a plain 0.2.
        click(fade->keyframeButton());
        EXPECT_TRUE(firstClip().color.fade.keyframes.isEmpty());
        EXPECT_DOUBLE_EQ(firstClip().color.fade.base, 0.2) << "one keyframe left becomes the base";
    }
}

TEST_F(SliderPanelsTest, ResetAllPutsTheEightBackAndNothingElse)
{
    // The first three properties belong to the panel, opacity with keyframes included. Scale,
    // position and blend mode do not, and reset must leave them alone.
    setFirstClip([](VideoClip& clip) {
        clip.color.brightness.base = 0.3;
        clip.color.sharpness.base = 0.7;
        clip.transform.opacity.setKeyframe(0.2, 0);
        clip.transform.opacity.setKeyframe(1, 2);
        clip.transform.scale.base = 1.5;
        clip.transform.position.base = Point{0.1, 0.2};
        clip.blendMode = BlendMode::screen;
    });
    auto panel = show<AdjustPanel>();
    click(panel->resetButton());
    const VideoClip& clip = firstClip();
    EXPECT_EQ(clip.color, ColorAdjustments{});
    // A bare 1.0 is a base without keyframes, so this also checks that the animation is gone.
    EXPECT_EQ(clip.transform.opacity, AnimatedNumber{1.0});
    EXPECT_EQ(clip.transform.scale.base, 1.5);
    EXPECT_EQ(clip.transform.position.base, (Point{0.1, 0.2}));
    EXPECT_EQ(clip.blendMode, BlendMode::screen);
    EXPECT_EQ(store->undoStack().size(), 1);

    click(panel->resetButton());
    EXPECT_EQ(store->undoStack().size(), 1) << "already neutral: no undo step";
}

TEST_F(SliderPanelsTest, BlendModesAndTheSharedOpacity)
{
    selectFirstClip();
    // Both panels are open on one store, so an edit in either has to show in the other.
    auto blend = show<BlendPanel>();
    auto adjust = show<AdjustPanel>();
    QStringList labels;
    for (const PanelChoice& choice : blend->tiles()->choices())
        labels.append(choice.label + "/" + choice.systemImage);
    EXPECT_EQ(labels, (QStringList{"Normal/square", "Screen/sun.max", "Multiply/moon", "Overlay/square.on.square",
                                   "Add/plus.circle", "Difference/circle.righthalf.filled"}));
    EXPECT_EQ(blend->tiles()->selected(), 0);

    click(blend->tiles()->buttons()[4]);
    EXPECT_EQ(firstClip().blendMode, BlendMode::add);
    EXPECT_EQ(blend->tiles()->selected(), 4);
    click(blend->tiles()->buttons()[4]);
    // One step for two clicks: choosing the current blend mode again records nothing, unlike
    // choosing the current ratio in the project panels.
    EXPECT_EQ(store->undoStack().size(), 1) << "the selected tile again: nothing to undo";

    // Opacity is the same value in both panels, keyframes included.
    store->setPlayhead(1);
    click(blend->opacity()->keyframeButton());
    ClipPropertySlider* opacity = adjustRow(*adjust, "opacity");
    EXPECT_TRUE(opacity->keyframeButton()->isOnKeyframe());
    dragSlider(*opacity, {1, 0.5});
    EXPECT_NEAR(store->selectedClipValue(ClipProperty::opacity), 0.5, 0.02);
    // Opacity is the adjust panel's last row. Comparing the texts shows that the blend panel
    // followed a drag made in the other panel.
    EXPECT_EQ(blend->opacity()->valueText(), adjust->sliders().last()->valueText());
}

TEST_F(SliderPanelsTest, CropTurnsAndResets)
{
    EXPECT_EQ(CropPanel::zoomFormat(0.2), "0.20x");
    EXPECT_EQ(CropPanel::zoomFormat(1.5), "1.50x");
    // Angles are stored in radians and shown in degrees with their sign, so a half turn to the
    // left reads -180° and not 180°.
    EXPECT_EQ(CropPanel::rotationFormat(-std::numbers::pi), "-180°");
    EXPECT_EQ(CropPanel::rotationFormat(std::numbers::pi / 2), "90°");

    selectFirstClip();
    auto panel = show<CropPanel>();
    for (int i = 0; i < 3; ++i)
        click(panel->turnRight());
    // Three right turns add up to 270° and are not folded to -90°, and each of them is an undo
    // step.
    EXPECT_NEAR(firstClip().transform.rotation.base, 3 * std::numbers::pi / 2, 1e-12) << "not wrapped";
    EXPECT_EQ(panel->rotation()->valueText(), "270°");
    EXPECT_EQ(store->undoStack().size(), 3);
    click(panel->turnLeft());
    EXPECT_NEAR(firstClip().transform.rotation.base, std::numbers::pi, 1e-12);

    // A keyframed rotation: the turn moves only the base.
    setFirstClip([](VideoClip& clip) {
        clip.transform.rotation.base = 0;
        clip.transform.rotation.setKeyframe(0.5, 0);
        clip.transform.rotation.setKeyframe(1.0, 4);
        clip.transform.scale.setKeyframe(2, 1);
        clip.transform.position.base = Point{0.3, -0.2};
        clip.transform.opacity.setKeyframe(0.5, 1);
    });
    store->setPlayhead(2);
    // With keyframes of 0.5 at 0 s and 1.0 at 4 s, the angle shown at 2 s is 0.75 radians, about
    // 43°.
    const QString shown = panel->rotation()->valueText();
    click(panel->turnLeft());
    EXPECT_EQ(panel->rotation()->valueText(), shown);
    // The base went from 0 to a quarter turn left, while the text above stayed the same because
    // the keyframes decide what is shown.
    EXPECT_NEAR(firstClip().transform.rotation.base, -std::numbers::pi / 2, 1e-12);

    dragSlider(*panel->zoom(), {1, 2.5});
    // Scale has a keyframe, so the value is read at the playhead and not from the base.
    EXPECT_NEAR(store->selectedClipValue(ClipProperty::scale), 2.5, test::tolerance(*panel->zoom()));

    // A copy and not a reference, since it must still hold the value from before the reset.
    const AnimatedNumber opacity = firstClip().transform.opacity;
    click(panel->resetButton());
    const Transform& t = firstClip().transform;
    EXPECT_EQ(t.position, (AnimatedPoint{Point{0, 0}}));
    EXPECT_EQ(t.scale, AnimatedNumber{1.0});
    EXPECT_EQ(t.rotation, AnimatedNumber{0.0});
    EXPECT_EQ(t.opacity, opacity) << "opacity keeps its keyframes";
    // Counted after the first reset, because the turn and the drag have already left steps of
    // their own.
    const qsizetype steps = store->undoStack().size();
    click(panel->resetButton());
    EXPECT_EQ(store->undoStack().size(), steps) << "already reset: no undo step";
}

} // namespace
} // namespace olvo
