// The mask and transition panels: what each shows for each kind of
// selection, and the store edits of their tiles, switches, swatches and
// sliders, with the undo steps they take.
#include "PanelTestSupport.h"
#include "editor/panels/CropPanel.h"
#include "editor/panels/MaskPanel.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelBody.h"
#include "editor/panels/PanelChoiceRow.h"
#include "editor/panels/PanelColorRow.h"
#include "editor/panels/PanelToggle.h"
#include "editor/panels/TransitionPanel.h"
#include "editor/workspace/KeyframeToggle.h"
#include "ui/PanelPrompt.h"

#include <numbers>

namespace olvo {
namespace {

using test::click;
using test::dragSlider;

// Drives the mask and transition panels the way a user would, with clicks and slider drags, and
// checks the project in the store, the panel's widgets and the size of the undo stack after each
// action. A test first loads or selects what it needs, then shows the panel; several also change
// the selection under a panel already shown, so the panel has to follow the store. The accessors
// read the project afresh on each call, so a check made after a click sees the edited clip. Tiles
// are clicked by index, in the order of the labels the tests compare.
class ClipLookPanelsTest : public test::PanelFixture {
protected:
    const VideoClip& secondClip() const { return project().videoClips[1]; }
    const VideoClip& overlayClip() const { return project().overlays[0].video; }
    void selectOverlay() { store->setSelection(Selection::overlay(project().overlays[0].id)); }

    // Works on a copy and loads it back, since the tests reach the project through the store.
    // Loading records no undo step, so the stack counts in the tests cover the panel's own edits.
    // The clip is selected last, once the loaded project is in place.
    void editFirstClip(const std::function<void(VideoClip&)>& edit)
    {
        Project p = project();
        edit(p.videoClips[0]);
        store->loadProject(p);
        selectFirstClip();
    }

    // The selections that name no clip, with their names.
    QList<std::pair<QString, Selection>> selectionsWithoutClip() const
    {
        return {{"nothing", Selection()},
                {"audio", Selection::audio(project().audioClips[0].id)},
                {"text", Selection::text(project().textOverlays[0].id)},
                {"sticker", Selection::sticker(project().stickers[0].id)}};
    }
};

// ---- Mask ------------------------------------------------------------------

TEST_F(ClipLookPanelsTest, TheMaskPanelPromptsWithoutAClip)
{
    // One panel lives through the whole loop, so the prompt has to hold while the selection moves
    // from one kind of item to the next.
    auto panel = show<MaskPanel>();
    for (const auto& [name, selection] : selectionsWithoutClip()) {
        store->setSelection(selection);
        EXPECT_FALSE(panel->showsContent()) << name.toStdString();
        EXPECT_EQ(panel->prompt()->message(), "Select a clip to mask");
        EXPECT_EQ(panel->prompt()->systemImage(), "circle.lefthalf.filled");
        EXPECT_EQ(panel->prompt()->height(), 236);
    }
    EXPECT_TRUE(panel->body()->scrolls());
}

TEST_F(ClipLookPanelsTest, AClipWithoutAShapeShowsNoMaskControls)
{
    selectFirstClip();
    auto panel = show<MaskPanel>();
    ASSERT_TRUE(panel->showsContent());
    EXPECT_TRUE(panel->backgroundSwitch()->isVisible());
    EXPECT_EQ(panel->backgroundSwitch()->text(), "Remove background");
    EXPECT_FALSE(panel->backgroundSwitch()->isChecked());
    QStringList labels;
    for (const PanelChoice& choice : panel->shapeTiles()->choices())
        labels.append(choice.label);
    EXPECT_EQ(labels, QStringList({"None", "Linear", "Mirror", "Circle", "Rect", "Heart", "Star"}));
    // Tile 0 is None, so a clip that was never masked still has a tile selected.
    EXPECT_EQ(panel->shapeTiles()->selected(), 0);
    EXPECT_FALSE(panel->maskControls()->isVisible());
    EXPECT_TRUE(panel->chromaSwitch()->isVisible());
    EXPECT_EQ(panel->chromaSwitch()->text(), "Chroma key");
    EXPECT_FALSE(panel->chromaControls()->isVisible()) << "no swatches or chroma sliders while the key is off";
}

TEST_F(ClipLookPanelsTest, AShapeKeepsTheOtherMaskValuesAndTheSameShapeIsNoStep)
{
    editFirstClip([](VideoClip& clip) {
        clip.mask.feather.base = 0.2;
        clip.mask.rotation.base = 1;
        clip.mask.inverted = true;
        clip.mask.center.base = {0.3, 0.6};
    });
    auto panel = show<MaskPanel>();
    // A copy taken before the click. Comparing the whole mask with it, changed in the shape alone,
    // catches a tile that resets feather, rotation, inversion or centre.
    const Mask before = firstClip().mask;

    click(panel->shapeTiles()->buttons()[3]); // Circle
    EXPECT_EQ(firstClip().mask.shape, MaskShape::circle);
    Mask expected = before;
    expected.shape = MaskShape::circle;
    EXPECT_EQ(firstClip().mask, expected);
    EXPECT_EQ(store->undoStack().size(), 1);
    EXPECT_EQ(panel->shapeTiles()->selected(), 3);
    EXPECT_TRUE(panel->maskControls()->isVisible());

    click(panel->shapeTiles()->buttons()[3]);
    EXPECT_EQ(store->undoStack().size(), 1) << "the shape already chosen records nothing";

    // None hides the controls but must not clear the mask's values, so choosing a shape again
    // later brings back the same look.
    click(panel->shapeTiles()->buttons()[0]); // None
    EXPECT_FALSE(panel->maskControls()->isVisible());
    EXPECT_EQ(firstClip().mask.feather.base, 0.2) << "the values stay in the clip";
}

TEST_F(ClipLookPanelsTest, InvertFlipsWithOneStepPerClick)
{
    editFirstClip([](VideoClip& clip) { clip.mask.shape = MaskShape::rectangle; });
    auto panel = show<MaskPanel>();
    EXPECT_EQ(panel->invertButton()->text(), "Invert");
    EXPECT_EQ(panel->invertButton()->systemImage(), "circle.righthalf.filled");
    // The button's text names what the next click does, so it reads Uninvert while the mask is
    // inverted. Two clicks end at the starting value and still count as two steps.
    click(panel->invertButton());
    EXPECT_TRUE(firstClip().mask.inverted);
    EXPECT_EQ(panel->invertButton()->text(), "Uninvert");
    click(panel->invertButton());
    EXPECT_FALSE(firstClip().mask.inverted);
    EXPECT_EQ(store->undoStack().size(), 2);
}

TEST_F(ClipLookPanelsTest, FeatherDragsWriteTheBaseOrTheKeyframeInOneStep)
{
    struct Case {
        const char* name;
        bool keyed;
    };
    for (const Case& c : {Case{"plain", false}, Case{"keyed", true}}) {
        SCOPED_TRACE(c.name);
        editFirstClip([&c](VideoClip& clip) {
            clip.mask.shape = MaskShape::circle;
            if (c.keyed) {
                // The value comes first, then the time: 0.1 at 0 s and 0.1 at 4 s.
                clip.mask.feather.setKeyframe(0.1, 0);
                clip.mask.feather.setKeyframe(0.1, 4);
            }
        });
        // At 4 s the playhead sits on the second keyframe, so the drag must rewrite that one and
        // leave the first keyframe and the base alone. Without keyframes the time does not matter
        // and the base takes the value.
        store->setPlayhead(c.keyed ? 4 : 2);
        auto panel = show<MaskPanel>();
        // Counted again in each round, because the check is about the steps one drag adds and not
        // about the total.
        const qsizetype steps = store->undoStack().size();
        // Three positions stand for the mouse moving on while pressed. Recording a step for each
        // move would grow the stack by more than one.
        dragSlider(*panel->feather(), {0.1, 0.3, 0.4});
        const AnimatedNumber feather = firstClip().mask.feather;
        if (c.keyed) {
            // A slider inside its range lands on the nearest position it can show, hence the
            // tolerance taken from the slider itself.
            EXPECT_NEAR(feather.keyframes.last().value, 0.4, test::tolerance(*panel->feather()));
            EXPECT_EQ(feather.keyframes.first().value, 0.1);
            EXPECT_EQ(feather.base, 0.05);
        } else {
            EXPECT_NEAR(feather.base, 0.4, test::tolerance(*panel->feather()));
            EXPECT_TRUE(feather.keyframes.isEmpty());
        }
        EXPECT_EQ(store->undoStack().size(), steps + 1) << "the whole drag is one undo step";
        EXPECT_EQ(panel->feather()->valueText(), "40");
        // A single undo has to bring back the value from before the drag, not one of the positions
        // on its way.
        store->undo();
        EXPECT_EQ(firstClip().mask.feather.base, 0.05);
    }
}

TEST_F(ClipLookPanelsTest, TheRotationDiamondAddsOrRemovesAKeyframe)
{
    editFirstClip([](VideoClip& clip) {
        clip.mask.shape = MaskShape::star;
        clip.mask.rotation.base = 0.5;
        clip.mask.rotation.setKeyframe(1.0, 2);
    });
    auto panel = show<MaskPanel>();
    KeyframeToggle* diamond = panel->rotation()->keyframeButton();
    ASSERT_NE(diamond, nullptr);

    // The distance is 0.03 s, so the keyframe at 2 s counts as being at the playhead and the click
    // removes it instead of adding one at 2.03 s.
    store->setPlayhead(2.03); // within 0.05 s of the keyframe
    click(diamond);
    EXPECT_TRUE(firstClip().mask.rotation.keyframes.isEmpty());
    store->setPlayhead(1);
    click(diamond);
    // The store keys the clip's start too when a property gets its first key.
    ASSERT_EQ(firstClip().mask.rotation.keyframes.size(), 2);
    // Index 1 is the keyframe at the playhead; index 0 is the one at the clip's start. The value
    // 0.5 is the base, which shows that removing the keyframe with value 1.0 did not copy that
    // value into the base.
    EXPECT_EQ(firstClip().mask.rotation.keyframes[1].time, 1);
    EXPECT_EQ(firstClip().mask.rotation.keyframes[1].value, 0.5) << "the current value";
    // The second click wrote two keyframes but is still one step, which makes two steps for two
    // clicks.
    EXPECT_EQ(store->undoStack().size(), 2);
}

TEST_F(ClipLookPanelsTest, SwitchesSwatchesAndChromaSliders)
{
    selectFirstClip();
    auto panel = show<MaskPanel>();
    click(panel->backgroundSwitch());
    EXPECT_TRUE(firstClip().removeBackground);
    click(panel->chromaSwitch());
    EXPECT_TRUE(firstClip().chromaKey.isEnabled);
    EXPECT_EQ(store->undoStack().size(), 2);
    // Turning the key on reveals controls that had no place in the panel before, so it is laid out
    // again before they are clicked and dragged.
    relayout(*panel);
    ASSERT_TRUE(panel->chromaControls()->isVisible());
    EXPECT_EQ(panel->keyColors()->colors(),
              QStringList({"#00C020", "#3ADF3A", "#0B8F3C", "#1E90FF", "#0047AB", "#00A2E8"}));
    EXPECT_EQ(panel->keyColors()->selected(), "#00C020");
    // The percentages are shares of the slider's maximum, not the stored numbers: a tolerance of
    // 0.18 out of 0.6 reads 30%, and a softness of 0.08 out of 0.3 reads 27%.
    EXPECT_EQ(panel->tolerance()->valueText(), "30%");
    EXPECT_EQ(panel->softness()->valueText(), "27%");
    EXPECT_EQ(panel->spill()->valueText(), "50%");

    click(panel->keyColors()->swatches()[3]);
    EXPECT_EQ(firstClip().chromaKey.colorHex, "#1E90FF");
    // Two switches and one new colour make three steps, and the repeated click must leave it at
    // three.
    click(panel->keyColors()->swatches()[3]);
    EXPECT_EQ(store->undoStack().size(), 3) << "the swatch already chosen records nothing";

    struct Row {
        PanelSlider* slider;
        // A pointer to the member lets one loop read a different field of the clip's key for each
        // slider.
        double ChromaKey::*field;
        double minimum;
        double maximum;
    };
    const Row rows[] = {{panel->tolerance(), &ChromaKey::tolerance, 0.01, 0.6},
                        {panel->softness(), &ChromaKey::softness, 0, 0.3},
                        {panel->spill(), &ChromaKey::spill, 0, 1}};
    for (const Row& row : rows) {
        EXPECT_EQ(row.slider->minimum(), row.minimum);
        EXPECT_EQ(row.slider->maximum(), row.maximum);
        EXPECT_EQ(row.slider->keyframeButton(), nullptr) << "not keyframable";
        const qsizetype steps = store->undoStack().size();
        dragSlider(*row.slider, {row.minimum, row.maximum});
        // The drag stops at the end of the track, where the slider gives its maximum exactly, so
        // this check can be far tighter than those for positions in between.
        EXPECT_NEAR(firstClip().chromaKey.*row.field, row.maximum, 1e-9);
        EXPECT_EQ(store->undoStack().size(), steps + 1);
    }
    EXPECT_EQ(panel->softness()->valueText(), "100%");
    EXPECT_EQ(panel->spill()->valueText(), "100%");

    click(panel->chromaSwitch());
    EXPECT_FALSE(panel->chromaControls()->isVisible());
    // The loop left spill at its maximum of 1, so any reset on switching off would show here.
    EXPECT_EQ(firstClip().chromaKey.spill, 1) << "values stay while the key is off";
}

TEST_F(ClipLookPanelsTest, MaskValueTexts)
{
    // 0.01 / 0.6 is 1.67%, rounded to 2%. The lower end of the slider therefore does not read 0%.
    EXPECT_EQ(MaskPanel::toleranceFormat(0.01), "2%");
    EXPECT_EQ(MaskPanel::toleranceFormat(0.18), "30%");
    EXPECT_EQ(MaskPanel::softnessFormat(0.08), "27%");
    EXPECT_EQ(MaskPanel::softnessFormat(0.3), "100%");
    EXPECT_EQ(MaskPanel::spillFormat(1), "100%");
    // Rotation is stored in radians and shown in degrees. The lower bound keeps its sign and does
    // not wrap round to 180.
    EXPECT_EQ(CropPanel::rotationFormat(-std::numbers::pi), "-180°");
}

TEST_F(ClipLookPanelsTest, AnOverlaysMaskIsItsOwnClips)
{
    selectOverlay();
    auto panel = show<MaskPanel>();
    ASSERT_TRUE(panel->showsContent());
    // A full copy from before the clicks, so that a change to any clip of the main track would
    // make the comparison below fail.
    const Project before = project();
    click(panel->shapeTiles()->buttons()[5]); // Heart
    click(panel->chromaSwitch());
    EXPECT_EQ(overlayClip().mask.shape, MaskShape::heart);
    EXPECT_TRUE(overlayClip().chromaKey.isEnabled);
    EXPECT_EQ(project().videoClips, before.videoClips) << "the main track is untouched";
}

// ---- Transition --------------------------------------------------------------

TEST_F(ClipLookPanelsTest, TheTransitionPanelsPrompts)
{
    auto panel = show<TransitionPanel>();
    EXPECT_FALSE(panel->body()->scrolls());
    for (const auto& [name, selection] : selectionsWithoutClip()) {
        store->setSelection(selection);
        EXPECT_FALSE(panel->showsContent()) << name.toStdString();
        EXPECT_EQ(panel->prompt()->message(), "Select a clip to add a transition");
        EXPECT_EQ(panel->prompt()->systemImage(), "arrow.left.and.right.square");
    }
    // The first clip gets a prompt of its own, apart from the one for no clip: a clip is selected,
    // but there is none before it to come from.
    selectFirstClip();
    EXPECT_TRUE(panel->isFirstClip());
    EXPECT_TRUE(panel->firstClipPrompt()->isVisible());
    EXPECT_EQ(panel->firstClipPrompt()->message(), "A transition needs a clip before it.\nSelect the second clip or later.");
    EXPECT_FALSE(panel->tiles()->isVisible());

    store->setSelection(Selection::videoClip(secondClip().id));
    EXPECT_FALSE(panel->isFirstClip());
    EXPECT_FALSE(panel->firstClipPrompt()->isVisible());
    EXPECT_TRUE(panel->tiles()->isVisible());
    EXPECT_EQ(panel->tiles()->selected(), 0);
    EXPECT_FALSE(panel->duration()->isVisible()) << "no duration for kind none";

    // The selection still names the second clip, which the loaded project no longer has. The panel
    // must cope with an id that matches nothing and go back to its prompt.
    Project empty = project();
    empty.videoClips.clear();
    store->loadProject(empty);
    EXPECT_FALSE(panel->isFirstClip()) << "an empty main track has no first clip";
    EXPECT_FALSE(panel->showsContent());
}

TEST_F(ClipLookPanelsTest, KindsKeepTheDurationAndDragsAreOneStep)
{
    store->setSelection(Selection::videoClip(secondClip().id));
    auto panel = show<TransitionPanel>();
    QStringList labels;
    for (const PanelChoice& choice : panel->tiles()->choices())
        labels.append(choice.label);
    EXPECT_EQ(labels, QStringList({"None", "Dissolve", "Whip", "Zoom", "Glitch", "Slide", "Push up"}));

    click(panel->tiles()->buttons()[1]);
    EXPECT_EQ(secondClip().transitionIn.kind, TransitionKind::dissolve);
    // The duration was already stored while the kind was none, and picking a kind does not change
    // it.
    EXPECT_EQ(secondClip().transitionIn.duration, 0.4);
    // The slider has just become visible and needs its place before it can be dragged.
    relayout(*panel);
    ASSERT_TRUE(panel->duration()->isVisible());
    EXPECT_EQ(panel->duration()->valueText(), "0.4s");
    EXPECT_EQ(panel->duration()->keyframeButton(), nullptr);
    click(panel->tiles()->buttons()[1]);
    EXPECT_EQ(store->undoStack().size(), 1) << "the kind already set adds no step";

    dragSlider(*panel->duration(), {0.4, 0.8, 1.2});
    EXPECT_NEAR(secondClip().transitionIn.duration, 1.2, test::tolerance(*panel->duration()));
    EXPECT_EQ(store->undoStack().size(), 2) << "one drag, one step";
    // The track cannot go past its ends.
    dragSlider(*panel->duration(), {1.2, 5.0});
    // 5.0 ends at the maximum of 2 s and -3.0 at the minimum of 0.1 s, so a duration dragged here
    // never reaches zero or goes negative.
    EXPECT_NEAR(secondClip().transitionIn.duration, 2.0, 1e-9);
    dragSlider(*panel->duration(), {2.0, -3.0});
    EXPECT_NEAR(secondClip().transitionIn.duration, 0.1, 1e-9);

    // The stored 0.1 s is what a kind picked later would start from.
    click(panel->tiles()->buttons()[0]);
    EXPECT_EQ(secondClip().transitionIn.kind, TransitionKind::none);
    EXPECT_FALSE(panel->duration()->isVisible());
    EXPECT_NEAR(secondClip().transitionIn.duration, 0.1, 1e-9) << "the duration stays stored";
}

TEST_F(ClipLookPanelsTest, AnOverlayTakesItsOwnTransition)
{
    // This is the first overlay in the list, yet it gets the tiles: the rule that a clip must come
    // before it holds for the main track and not for overlays.
    selectOverlay();
    auto panel = show<TransitionPanel>();
    EXPECT_FALSE(panel->isFirstClip());
    ASSERT_TRUE(panel->tiles()->isVisible());
    click(panel->tiles()->buttons()[4]); // Glitch
    EXPECT_EQ(overlayClip().transitionIn.kind, TransitionKind::glitch);
    EXPECT_EQ(secondClip().transitionIn.kind, TransitionKind::none);
}

} // namespace
} // namespace olvo
