/*
 * Checks the panel that adds, removes, steps through, eases and clears the keyframes of the
 * selected item. The panel treats all animated properties of an item together: it gathers their
 * keyframe times, merges those that lie close, and lets one button or chip act on every property
 * keyed at that time. The tests prepare keyframes, move the playhead and then read the panel's
 * texts and the project, because the playhead decides which keyframe or segment the panel works
 * on. Times in the project count from the item's start, while the playhead counts from the
 * project's.
 */
#include "editor/panels/KeyframePanel.h"

#include "PanelTestSupport.h"
#include "ui/PanelActionButton.h"
#include "editor/panels/PanelChoiceRow.h"

#include <QLabel>

#include <numbers>

namespace olvo {
namespace {

using test::click;
using Row = KeyframePanel::ChangeRow;

class KeyframePanelTest : public test::PanelFixture {
protected:
    // The first clip (0 … 5 s) with `edit` applied, selected.
    void clip(const std::function<void(VideoClip&)>& edit)
    {
        Project p = project();
        edit(p.videoClips[0]);
        store->loadProject(p);
        selectFirstClip();
    }
};

TEST_F(KeyframePanelTest, AnItemWithoutKeyframesAndTheFirstOne)
{
    selectFirstClip();
    store->setPlayhead(2);
    auto panel = show<KeyframePanel>();
    EXPECT_EQ(panel->count()->text(), "No keyframes");
    EXPECT_EQ(panel->addButton()->text(), "Add keyframe here");
    EXPECT_EQ(panel->caption()->text(), KeyframePanel::longCaption());
    EXPECT_FALSE(panel->changeList()->isVisible());
    EXPECT_FALSE(panel->easings()->isVisible());
    EXPECT_FALSE(panel->clearButton()->isVisible());
    EXPECT_TRUE(panel->clearButton()->isDestructive());

    click(panel->addButton());
    EXPECT_EQ(store->undoStack().size(), 1);
    // Only the playhead's time is keyed here; no second keyframe appears at the clip's start.
    EXPECT_EQ(firstClip().transform.scale.keyframes.size(), 1);
    EXPECT_EQ(firstClip().transform.scale.keyframes[0].time, 2);
    EXPECT_EQ(panel->count()->text(), "1 keyframe");
    EXPECT_EQ(panel->addButton()->text(), "Remove keyframe here");
    EXPECT_EQ(panel->caption()->text(), KeyframePanel::shortCaption());
    EXPECT_FALSE(panel->changeList()->isVisible()) << "one keyframe changes nothing yet";
    EXPECT_TRUE(panel->easings()->isVisible());
    EXPECT_EQ(panel->easings()->selected(), 0) << "a new keyframe is linear";

    click(panel->addButton());
    EXPECT_EQ(panel->count()->text(), "No keyframes");
    // The bottom of the undo stack is the project from before the first edit. Comparing the whole
    // clip with it shows that adding and removing a keyframe leaves nothing behind.
    EXPECT_EQ(firstClip(), store->undoStack().first().videoClips[0]);
}

TEST_F(KeyframePanelTest, CountsMergeCloseTimesAndNavigationSkipsTheOneHere)
{
    EXPECT_EQ(KeyframePanel::countText(3), "3 keyframes");
    clip([](VideoClip& c) {
        for (double t : {0.5, 1.0, 1.02, 2.0, 3.0})
            c.transform.opacity.setKeyframe(1, t);
    });
    auto panel = show<KeyframePanel>();
    EXPECT_EQ(panel->count()->text(), "4 keyframes") << "1.0 and 1.02 count as one";

    // 0.005 s after 2 s: previous skips it to 1 s; 0.005 s before 3 s: next
    // skips it... to nothing after, so it stays.
    store->setPlayhead(2.005);
    // The times 1.0 and 1.02 form one stop, and going back lands on the earlier of the two, not on
    // 1.02.
    click(panel->previousButton());
    EXPECT_DOUBLE_EQ(store->playhead(), 1.0);
    // 1.995 is 0.005 s before the keyframe at 2 s, so that one counts as being here and next goes
    // on to 3 s.
    store->setPlayhead(1.995);
    click(panel->nextButton());
    EXPECT_DOUBLE_EQ(store->playhead(), 3.0);
    EXPECT_FALSE(panel->nextLeadsSomewhere());
    click(panel->nextButton());
    EXPECT_DOUBLE_EQ(store->playhead(), 3.0) << "nothing after the last one";
    EXPECT_TRUE(panel->previousLeadsSomewhere());
    EXPECT_TRUE(store->undoStack().isEmpty()) << "navigation edits nothing";
}

TEST_F(KeyframePanelTest, TheChangeListComparesTheSegmentAtThePlayhead)
{
    clip([](VideoClip& c) {
        c.transform.scale.setKeyframe(1.0, 1);
        c.transform.scale.setKeyframe(1.5, 3);
        c.transform.rotation.setKeyframe(0, 1);
        c.transform.rotation.setKeyframe(std::numbers::pi / 2, 3);
        c.color.brightness.setKeyframe(0, 1);
        c.color.brightness.setKeyframe(0.25, 3);
        c.transform.opacity.setKeyframe(1, 3);
        c.transform.opacity.setKeyframe(0.5, 4);
    });
    // The texts come from values in different units: a scale of 1.5 reads 150%, pi / 2 radians
    // read 90° and a brightness of 0.25 reads +25. Opacity has its first keyframe at 3 s and holds
    // that value before it, so it does not change in this segment and is not listed.
    const QList<Row> firstSegment{{"Scale", "100%", "150%"}, {"Rotation", "0°", "90°"}, {"Brightness", "+0", "+25"}};
    struct Case {
        double playhead;
        QList<Row> rows;
    };
    const QList<Case> cases{
        {2, firstSegment},
        {0.2, firstSegment}, // before the first keyframe: the first two
        {3.005, {{"Opacity", "100%", "50%"}}},
        {4.5, {}}, // after the last one
    };
    auto panel = show<KeyframePanel>();
    for (const Case& c : cases) {
        store->setPlayhead(c.playhead);
        EXPECT_EQ(panel->changeRows(), c.rows) << c.playhead;
        EXPECT_EQ(panel->changeList()->isVisible(), !c.rows.isEmpty());
    }
    store->setPlayhead(2);
    // findChild looks up the object name, so a row has to be named after its property.
    EXPECT_NE(panel->changeList()->findChild<QWidget*>("Rotation"), nullptr);

    // A move counts from 0.005 (in frame units) on.
    for (const auto& [distance, listed] : QList<std::pair<double, bool>>{{0.004, false}, {0.006, true}}) {
        // The distance is copied under a new name because a structured binding cannot be captured
        // directly before C++20. The keyframes set earlier stay in the project, but those
        // properties do not change between 0 and 1 s, so position alone decides the list at 0.5 s.
        clip([d = distance](VideoClip& c) {
            c.transform.position.setKeyframe(Point{0, 0}, 0);
            c.transform.position.setKeyframe(Point{d, 0}, 1);
        });
        store->setPlayhead(0.5);
        const QList<Row> expected = listed ? QList<Row>{{"Position", "·", "moved"}} : QList<Row>{};
        EXPECT_EQ(panel->changeRows(), expected) << distance;
    }
}

TEST_F(KeyframePanelTest, TheEasingChipsWorkOnTheKeyframeAtOrBeforeThePlayhead)
{
    clip([](VideoClip& c) {
        c.transform.scale.setKeyframe(1, 1);
        c.transform.scale.setKeyframe(2, 3);
        // 0.02 s after the others, near enough to count as the same keyframe, so the chip must
        // reach it too.
        c.color.contrast.setKeyframe(0.2, 1.02);
        c.mask.size.setKeyframe(Size{0.5, 0.5}, 1);
    });
    store->setPlayhead(2);
    auto panel = show<KeyframePanel>();
    EXPECT_EQ(panel->easingKeyframeTime(), 1.0);
    EXPECT_EQ(panel->easings()->selected(), 0);
    click(panel->easings()->buttons()[4]); // Hold
    const VideoClip& c = firstClip();
    EXPECT_EQ(c.transform.scale.keyframes[0].easing, Easing::hold);
    EXPECT_EQ(c.transform.scale.keyframes[1].easing, Easing::linear) << "the later keyframe keeps its easing";
    EXPECT_EQ(c.color.contrast.keyframes[0].easing, Easing::hold) << "every property keyed there";
    EXPECT_EQ(c.mask.size.keyframes[0].easing, Easing::hold);
    EXPECT_EQ(panel->easings()->selected(), 4);
    EXPECT_EQ(store->undoStack().size(), 1);
    click(panel->easings()->buttons()[4]);
    // The keyframes already hold, so the repeated click has nothing to record.
    EXPECT_EQ(store->undoStack().size(), 1) << "no keyframe changed";

    // Before every keyframe: the first one.
    store->setPlayhead(0.2);
    EXPECT_EQ(panel->easingKeyframeTime(), 1.0);
}

TEST_F(KeyframePanelTest, ClearAllKeepsTheLookAtThePlayhead)
{
    clip([](VideoClip& c) {
        c.transform.scale.setKeyframe(1, 1);
        c.transform.scale.setKeyframe(2, 3);
        c.color.fade.setKeyframe(0, 1);
        c.color.fade.setKeyframe(0.4, 3);
        c.volume.setKeyframe(0.5, 1);
        c.filter = Filter{"warm", AnimatedNumber{1.0}};
        c.filter->intensity.setKeyframe(0.2, 1);
        c.filter->intensity.setKeyframe(0.8, 3);
    });
    store->setPlayhead(2);
    const Project before = project();
    auto panel = show<KeyframePanel>();
    click(panel->clearButton());
    const VideoClip& c = firstClip();
    // Equal to a plain number means no keyframes are left and the base took over the value at the
    // playhead. At 2 s, halfway from 1 to 3 s, scale is 1.5 and fade 0.2; volume has one keyframe,
    // so its 0.5 holds everywhere.
    EXPECT_EQ(c.transform.scale, AnimatedNumber{1.5});
    EXPECT_EQ(c.color.fade, AnimatedNumber{0.2});
    EXPECT_EQ(c.volume, AnimatedNumber{0.5});
    EXPECT_EQ(c.filter->intensity.keyframes.size(), 2) << "the filter's intensity is not the panel's";
    EXPECT_EQ(panel->count()->text(), "No keyframes");
    // One undo restores all the cleared properties at once, so clearing must be a single step.
    store->undo();
    EXPECT_EQ(project(), before);
}

TEST_F(KeyframePanelTest, TextsAndStickersAnimateTheirTransform)
{
    store->setSelection(Selection::text(project().textOverlays[0].id));
    store->setPlayhead(3); // 1 s into the text
    auto panel = show<KeyframePanel>();
    ASSERT_TRUE(panel->showsContent());
    click(panel->addButton());
    EXPECT_EQ(project().textOverlays[0].transform.opacity.keyframes.size(), 1);
    // The text starts at 2 s, so the playhead at 3 s becomes time 1 in the item.
    EXPECT_EQ(project().textOverlays[0].transform.opacity.keyframes[0].time, 1);

    Project p = project();
    // The add button keyed the transform at time 1 with its current values, so these keyframes at
    // time 2 complete a segment from 100% to 200% and from 100% to 50%.
    p.textOverlays[0].transform.scale.setKeyframe(2, 2);
    p.textOverlays[0].transform.opacity.setKeyframe(0.5, 2);
    store->applyLiveEdit(p);
    EXPECT_EQ(panel->changeRows(), (QList<Row>{{"Scale", "100%", "200%"}, {"Opacity", "100%", "50%"}}));
    click(panel->easings()->buttons()[3]); // Smooth
    EXPECT_EQ(project().textOverlays[0].transform.scale.keyframes[0].easing, Easing::easeInOut);
    EXPECT_EQ(project().textOverlays[0].transform.position.keyframes[0].easing, Easing::easeInOut);

    store->setSelection(Selection::sticker(project().stickers[0].id));
    store->setPlayhead(4);
    EXPECT_EQ(panel->count()->text(), "No keyframes");
    click(panel->addButton());
    // The sticker starts at 3 s, so the playhead at 4 s gives time 1.
    EXPECT_EQ(project().stickers[0].transform.position.keyframes[0].time, 1);
    click(panel->clearButton());
    EXPECT_TRUE(project().stickers[0].transform.position.keyframes.isEmpty());
}

} // namespace
} // namespace olvo
