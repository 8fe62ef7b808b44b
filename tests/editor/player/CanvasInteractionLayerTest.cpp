// Clicking, moving, corner scaling, pinching and rotating items on the canvas
// over the preview, with their undo steps, keyframe-aware writes and the live
// transform overrides of clips.
#include "CanvasTestSupport.h"

#include <QDialog>
#include <QSignalSpy>
#include <QWindow>

#include <numbers>

namespace olvo {
namespace {

using test::CanvasFixture;

// Tests send mouse and trackpad events to the canvas layer and check what reaches the store, the
// undo stack and the live overrides. Item positions are fractions of the frame with the centre at
// 0, 0 and y pointing up, while events use canvas points with y pointing down; at() converts from
// the first to the second. The frame is 400 points each way, so 40 points are 0.1. A gesture runs
// from its press or begin event to its release or end event and makes one undo step if it changes
// anything. The fixtures further down differ in the items they add and in whether snapping is on.
class CanvasClickTest : public CanvasFixture {};

TEST_F(CanvasClickTest, ClickOnATextSelectsItAndEmptyCanvasDeselectsIt)
{
    Project project = store->project();
    project.textOverlays.append(text({0.2, 0.2}));
    setProject(project);
    // A leftover multi-selection with an id no item has, so the check below shows that a plain
    // click clears it.
    store->setMultiSelection({Selection::text(QUuid::createUuid())});

    click(at({0.2, 0.2}));
    EXPECT_EQ(store->selection(), Selection::text(textAt(0).id));
    EXPECT_TRUE(store->multiSelection().isEmpty());

    // The opposite quarter of the frame, away from the text.
    click(at({-0.4, -0.4}));
    EXPECT_TRUE(store->selection().isNone());
}

// Empty canvas drops a selected text or sticker, but a clip or audio selection survives the same
// click.
TEST_F(CanvasClickTest, EmptyCanvasLeavesAClipOrAudioSelectionAlone)
{
    Project project = store->project();
    project.videoClips.append(clip());
    AudioClip audio;
    audio.timelineRange = {0, 2};
    project.audioClips.append(audio);
    setProject(project);

    // The audio clip has no box: the click reaches the empty canvas.
    store->setSelection(Selection::audio(audio.id));
    click(at({-0.4, -0.4}));
    EXPECT_EQ(store->selection(), Selection::audio(audio.id));

    store->setSelection(Selection::videoClip(project.videoClips.first().id));
    click(at({-0.4, -0.4}));
    EXPECT_EQ(store->selection(), Selection::videoClip(project.videoClips.first().id));
}

TEST_F(CanvasClickTest, OnlyItemsOnScreenAtThePlayheadCanBeClicked)
{
    Project project = store->project();
    // The text starts at 2 and lasts 1, so it is on screen from 2 up to, but not including, 3.
    project.textOverlays.append(text({0.2, 0.2}, 2, 1));
    setProject(project);

    store->setPlayhead(1);
    click(at({0.2, 0.2}));
    EXPECT_TRUE(store->selection().isNone());

    // The range's end is not inside it.
    store->setPlayhead(3);
    click(at({0.2, 0.2}));
    EXPECT_TRUE(store->selection().isNone());

    store->setPlayhead(2);
    click(at({0.2, 0.2}));
    ASSERT_EQ(store->selection(), Selection::text(textAt(0).id));

    // Once selected, its frame stays when the playhead leaves the range.
    store->setPlayhead(4);
    EXPECT_TRUE(layer->geometry().selectedBox().has_value());
}

TEST_F(CanvasClickTest, ATinyItemStillHasA28PointClickArea)
{
    Project project = store->project();
    project.stickers.append(sticker({0, 0}, 0.05));
    setProject(project);
    const CanvasBox box = layer->geometry().visibleItems().first().box;
    // Both sides must be under 10 points, or the click 13 points out could hit the box itself and
    // prove nothing about the larger area.
    ASSERT_LT(box.size.width(), 10);
    ASSERT_LT(box.size.height(), 10);

    click(at({0, 0}) + QPointF(15, 0)); // outside 14 pt: empty canvas
    EXPECT_TRUE(store->selection().isNone());
    // The area is a square and not a circle: this point is about 18 points from the centre but
    // within 14 on each axis.
    click(at({0, 0}) + QPointF(13, -13));
    EXPECT_EQ(store->selection(), Selection::sticker(project.stickers.first().id));
}

TEST_F(CanvasClickTest, StickersLieInFrontOfTextsAndTheSelectedItem)
{
    Project project = store->project();
    project.textOverlays.append(text({0, 0}));
    project.textOverlays.append(text({0, 0}));
    project.stickers.append(sticker({0, 0}));
    setProject(project);

    click(at({0, 0}));
    EXPECT_EQ(store->selection(), Selection::sticker(project.stickers.first().id));
    // The sticker also lies in front of the selected text and the other one.
    store->setSelection(Selection::text(project.textOverlays.first().id));
    click(at({0, 0}));
    EXPECT_EQ(store->selection(), Selection::sticker(project.stickers.first().id));
}

TEST_F(CanvasClickTest, ASelectedStickerOnATextIsTakenByItsMiddle)
{
    Project project = store->project();
    project.textOverlays.append(text({0, 0}));
    project.stickers.append(sticker({0, 0}));
    setProject(project);
    // This refers to the local project copy, so it stays valid while the drag changes the store's
    // project.
    const StickerOverlay& dropped = project.stickers.first();
    store->setSelection(Selection::sticker(dropped.id));
    // The press is in the middle of the sticker, where the text lies too. 40 points to the right
    // make 0.1.
    drag(at({0, 0}), at({0, 0}) + QPointF(W / 10, 0));
    EXPECT_EQ(store->selection(), Selection::sticker(dropped.id)) << "the text under it took the press";
    EXPECT_NEAR(store->project().stickers.first().transform.position.base.x, 0.1, 1e-9);
    EXPECT_EQ(store->project().textOverlays.first().transform.position.base, (Point{0, 0}));
}

// ---- Moves ----------------------------------------------------------------------

class CanvasMoveTest : public CanvasFixture {
protected:
    // Snapping is off so that positions follow the pointer exactly and can be compared to 1e-9. A
    // test that needs guides turns it on again.
    void SetUp() override
    {
        CanvasFixture::SetUp();
        store->setCanvasSnappingEnabled(false);
    }

    // Selects through the store and not with a click, so the gesture under test is the first input
    // the canvas gets.
    void selectText(const TextOverlay& item)
    {
        Project project = store->project();
        project.textOverlays.append(item);
        setProject(project);
        store->setSelection(Selection::text(item.id));
    }
};

TEST_F(CanvasMoveTest, ADragMovesTheTextByItsShareOfTheFrameInOneUndoStep)
{
    selectText(text({0.1, 0.1}));
    const qint64 revision = store->revision();

    // Canvas y grows downwards, so H / 10 down takes the text's y from 0.1 to 0.
    drag(at({0.1, 0.1}), at({0.1, 0.1}) + QPointF(W / 10, H / 10));
    const Point moved = textAt(0).transform.position.base;
    EXPECT_NEAR(moved.x, 0.2, 1e-9);
    EXPECT_NEAR(moved.y, 0.0, 1e-9);
    // Nothing was keyframed, so the move wrote the base value and made no keyframe.
    EXPECT_FALSE(textAt(0).transform.position.isAnimated());
    EXPECT_EQ(undoCount(), 1);
    EXPECT_GT(store->revision(), revision);
    EXPECT_FALSE(layer->gestures().isMoving());

    store->undo();
    EXPECT_EQ(textAt(0).transform.position.base, (Point{0.1, 0.1}));
}

TEST_F(CanvasMoveTest, ADragUnderTwoPointsChangesNothing)
{
    selectText(text({0.1, 0.1}));
    const qint64 revision = store->revision();
    drag(at({0.1, 0.1}), at({0.1, 0.1}) + QPointF(1.5, 0), 3);
    EXPECT_EQ(textAt(0).transform.position.base, (Point{0.1, 0.1}));
    EXPECT_EQ(undoCount(), 0);
    // The unchanged revision shows that the store was not written at all, not merely written with
    // the same position.
    EXPECT_EQ(store->revision(), revision);
}

TEST_F(CanvasMoveTest, EachChangeStartsFromWhereTheMoveBeganSoNothingDrifts)
{
    selectText(text({0.1, 0.1}));
    const QPointF from = at({0.1, 0.1});
    press(from);
    moveTo(from + QPointF(40, 0));
    moveTo(from + QPointF(80, 0));
    moveTo(from + QPointF(20, 0));
    // The offset from the press counts: 20 points are 0.05, so x is 0.1 + 0.05. Adding each offset
    // to the last position would give 0.1 + 0.1 + 0.2 + 0.05 = 0.45.
    EXPECT_NEAR(textAt(0).transform.position.base.x, 0.15, 1e-9);
    release(from + QPointF(20, 0));
    EXPECT_EQ(undoCount(), 1);
}

TEST_F(CanvasMoveTest, APressAfterAReleaseLostToAModalWindowSelectsWhatItHits)
{
    const TextOverlay left = text({-0.25, 0.25});
    const TextOverlay right = text({0.25, -0.25});
    Project project = store->project();
    project.textOverlays = {left, right};
    setProject(project);
    // Through the window system, as a user's pointer comes, so that a modal
    // window blocks what is meant for the canvas's window.
    QWindow* screen = window->windowHandle();
    // Goes from frame fraction to canvas point, then to the layer's own coordinates, then to the
    // window's, which is what events sent to the window need.
    const auto windowPoint = [this](Point position) {
        return layer->mapTo(window.get(), layer->toWidget(at(position))).toPoint();
    };

    // A window opens between the press and its release: the release goes
    // nowhere near the canvas.
    QTest::mousePress(screen, Qt::LeftButton, {}, windowPoint({-0.25, 0.25}));
    {
        // The dialog lives only in this block. Leaving it destroys the dialog and unblocks the
        // canvas's window for the clicks that follow.
        QDialog modal(window.get());
        modal.setModal(true);
        modal.show();
        // The release must wait until the dialog is really up, or it would reach the canvas as
        // usual.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&modal));
        QTest::mouseRelease(screen, Qt::LeftButton, {}, windowPoint({-0.25, 0.25}));
        // A release that got through would have completed a click and selected the left text, so
        // an empty selection proves it was lost.
        EXPECT_EQ(store->selection(), Selection()) << "the release reached the canvas";
    }

    // The next click selects the item it hits, and the one after it too.
    QTest::mouseClick(screen, Qt::LeftButton, {}, windowPoint({0.25, -0.25}));
    EXPECT_EQ(store->selection(), Selection::text(right.id));
    QTest::mouseClick(screen, Qt::LeftButton, {}, windowPoint({-0.25, 0.25}));
    EXPECT_EQ(store->selection(), Selection::text(left.id));
}

TEST_F(CanvasMoveTest, APressEndsAMoveWhoseReleaseNeverCame)
{
    // The fixture's SetUp turned snapping off, and this test needs a guide to be lit when the
    // release goes missing.
    store->setCanvasSnappingEnabled(true);
    selectText(text({0.1, 0.1}));
    const QPointF from = at({0.1, 0.1});
    // Moved next to the centre, where the guides light; the release is lost.
    press(from);
    // 0.01 is 4 points right of the centre line, close enough to be caught by it.
    moveTo(at({0.01, 0.1}));
    ASSERT_TRUE(layer->gestures().isMoving());
    ASSERT_FALSE(layer->gestures().activeGuides().isEmpty());
    // A copy, since the next move changes the stored position.
    const Point kept = textAt(0).transform.position.base;
    EXPECT_NEAR(kept.x, 0, 1e-9) << "snapped to the centre";

    // The next drag ends that move where it stood and moves the text on from
    // there, in an undo step of its own.
    const QPointF again = at({kept.x, kept.y});
    press(again);
    EXPECT_TRUE(layer->gestures().activeGuides().isEmpty());
    // The press only ends the old move. A new one starts once the pointer has travelled far
    // enough.
    EXPECT_FALSE(layer->gestures().isMoving());
    // Four steps of 10 points down, 0.1 in all, keep x on the centre line.
    for (int i = 1; i <= 4; ++i)
        moveTo(again + QPointF(0, H / 40 * i));
    release(again + QPointF(0, H / 10));
    EXPECT_NEAR(textAt(0).transform.position.base.x, 0, 1e-9);
    EXPECT_NEAR(textAt(0).transform.position.base.y, kept.y - 0.1, 1e-9);
    EXPECT_FALSE(layer->gestures().isMoving());
    EXPECT_EQ(undoCount(), 2);
    store->undo();
    // The first undo takes back only the second drag. That the lost move has a step of its own
    // shows in the next undo, which returns to 0.1, 0.1.
    EXPECT_EQ(textAt(0).transform.position.base, kept);
    store->undo();
    EXPECT_EQ(textAt(0).transform.position.base, (Point{0.1, 0.1}));
}

TEST_F(CanvasMoveTest, WritesAreKeyframeAware)
{
    // A text animated only in its scale, no keyframe near the playhead: the
    // move keys every property at the playhead and the position lands there.
    TextOverlay scaled = text({0.1, 0.1});
    // setKeyframe takes the value first and the time second: scale 1 at 0 s and 2 at 3 s.
    scaled.transform.scale.setKeyframe(1, 0);
    scaled.transform.scale.setKeyframe(2, 3);
    selectText(scaled);
    store->setPlayhead(1.5);
    const QPointF from = at({0.1, 0.1}) - QPointF(0, 0);
    drag(from, from + QPointF(W / 10, 0));
    const Transform& t = textAt(0).transform;
    ASSERT_EQ(t.position.keyframes.size(), 1);
    EXPECT_DOUBLE_EQ(t.position.keyframes.first().time, 1.5);
    EXPECT_NEAR(t.position.keyframes.first().value.x, 0.2, 1e-9);
    // The two old keyframes and the new one at 1.5. Rotation and opacity, which had none, get one
    // each.
    EXPECT_EQ(t.scale.keyframes.size(), 3);
    EXPECT_EQ(t.rotation.keyframes.size(), 1);
    EXPECT_EQ(t.opacity.keyframes.size(), 1);
    // The added scale keyframe holds the interpolated value, 1 + 1.5 / 3 = 1.5, so keying at the
    // playhead leaves the scale animation as it was.
    EXPECT_NEAR(t.scale.value(1.5), 1.5, 1e-9);
}

TEST_F(CanvasMoveTest, AMoveNearAPositionKeyframeRewritesIt)
{
    TextOverlay animated = text({0.1, 0.1});
    animated.transform.position.setKeyframe({0.1, 0.1}, 1.0);
    animated.transform.position.setKeyframe({0.3, 0.1}, 3.0);
    selectText(animated);
    // 0.04 s after the first keyframe, which is near enough to count as being on it.
    store->setPlayhead(1.04);
    // The position is already under way at 1.04: x is 0.1 + 0.2 * 0.04 / 2 = 0.104. Pressing there
    // hits the text's true centre.
    const QPointF from = at(animated.transform.position.value(1.04));
    drag(from, from + QPointF(0, -H / 10));
    const AnimatedPoint& position = textAt(0).transform.position;
    // The near keyframe took the change. A new one at 1.04 would make three, with a jolt between
    // two keyframes 0.04 s apart.
    ASSERT_EQ(position.keyframes.size(), 2);
    EXPECT_DOUBLE_EQ(position.keyframes.first().time, 1.0);
    EXPECT_NEAR(position.keyframes.first().value.y, 0.2, 1e-9);
}

TEST_F(CanvasMoveTest, AMoveNearAnotherPropertysKeyframeChangesTheBasePosition)
{
    TextOverlay animated = text({0.1, 0.1});
    animated.transform.scale.setKeyframe(1, 1.0);
    animated.transform.scale.setKeyframe(1.2, 3.0);
    selectText(animated);
    // The playhead is near a scale keyframe, so no keyframe is added for any property. Position
    // has none to rewrite, and its base value is changed instead.
    store->setPlayhead(1.04);
    const QPointF from = at({0.1, 0.1});
    drag(from, from + QPointF(W / 10, 0));
    const Transform& t = textAt(0).transform;
    EXPECT_FALSE(t.position.isAnimated());
    EXPECT_NEAR(t.position.base.x, 0.2, 1e-9);
    EXPECT_EQ(t.scale.keyframes.size(), 2);
}

TEST_F(CanvasMoveTest, AKeyframedClipGetsKeyframesOnAllItsProperties)
{
    Project project = store->project();
    VideoClip animated = clip();
    // A colour keyframe alone makes the whole clip count as keyframed, though its transform has
    // none.
    animated.color.brightness.setKeyframe(0.2, 0);
    project.videoClips.append(animated);
    setProject(project);
    store->setSelection(Selection::videoClip(animated.id));
    store->setPlayhead(2);

    // Pressed off the centre on purpose: only the 40 points of travel matter, giving x = 0.1.
    drag(at({0, 0}) + QPointF(30, 30), at({0, 0}) + QPointF(70, 30));
    const VideoClip& moved = store->project().videoClips.first();
    ASSERT_EQ(moved.transform.position.keyframes.size(), 1);
    EXPECT_DOUBLE_EQ(moved.transform.position.keyframes.first().time, 2);
    EXPECT_NEAR(moved.transform.position.keyframes.first().value.x, 0.1, 1e-9);
    // Properties outside the transform are keyed too, volume and mask included. Brightness keeps
    // its keyframe at 0 s and gains one at 2 s.
    EXPECT_EQ(moved.volume.keyframes.size(), 1);
    EXPECT_EQ(moved.mask.center.keyframes.size(), 1);
    EXPECT_EQ(moved.color.brightness.keyframes.size(), 2);
}

// The setting under test, and whether the plain text is expected to follow the dragged one.
struct ApplyToAllCase {
    bool applyToAll;
    bool plainFollows;
};

// Built on the move fixture, so snapping is off here as well.
class CanvasApplyToAllTest : public CanvasMoveTest, public testing::WithParamInterface<ApplyToAllCase> {};

TEST_P(CanvasApplyToAllTest, OtherOrdinaryTextsWithoutPositionKeyframesFollow)
{
    store->setTextEditsApplyToAll(GetParam().applyToAll);
    Project project = store->project();
    TextOverlay selected = text({0.1, 0.1});
    TextOverlay plain = text({-0.3, -0.3});
    TextOverlay keyed = text({-0.3, 0.3});
    // Two position keyframes exclude this text from following, whatever the setting.
    keyed.transform.position.setKeyframe({-0.3, 0.3}, 0);
    keyed.transform.position.setKeyframe({-0.2, 0.3}, 4);
    TextOverlay caption = text({0.3, -0.3});
    caption.isCaption = true;
    project.textOverlays = {selected, plain, keyed, caption};
    setProject(project);
    store->setSelection(Selection::text(selected.id));

    drag(at({0.1, 0.1}), at({0.1, 0.1}) + QPointF(W / 10, 0));
    EXPECT_NEAR(textAt(0).transform.position.base.x, 0.2, 1e-9);
    // A following text takes the dragged text's position, not its offset: it lands on 0.2, 0.1,
    // where adding the offset to -0.3, -0.3 would give -0.2, -0.3.
    const Point expectedPlain = GetParam().plainFollows ? Point{0.2, 0.1} : Point{-0.3, -0.3};
    EXPECT_NEAR(textAt(1).transform.position.base.x, expectedPlain.x, 1e-9);
    EXPECT_NEAR(textAt(1).transform.position.base.y, expectedPlain.y, 1e-9);
    EXPECT_EQ(textAt(2).transform, keyed.transform);
    EXPECT_EQ(textAt(3).transform, caption.transform);
    // The dragged text and its followers change in the same undo step.
    EXPECT_EQ(undoCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CanvasApplyToAllTest, testing::Values(ApplyToAllCase{true, true},
                                                                      ApplyToAllCase{false, false}));

// ---- Corner handles, pinch and rotation -------------------------------------------

class CanvasScaleTest : public CanvasFixture {
protected:
    // One selected sticker, off the centre and at scale 1, so that the scale after a gesture
    // equals the factor the gesture applied.
    void SetUp() override
    {
        CanvasFixture::SetUp();
        Project project = store->project();
        project.stickers.append(sticker({0.1, -0.1}));
        setProject(project);
        item = Selection::sticker(project.stickers.first().id);
        store->setSelection(item);
    }
    // Reads the base value, which is where gestures write as long as the sticker has no keyframes.
    double scale() const { return store->project().stickers.first().transform.scale.base; }
    double rotation() const { return store->project().stickers.first().transform.rotation.base; }

    Selection item;
};

TEST_F(CanvasScaleTest, ACornerHandleScalesByThePointersDistanceFromTheCentre)
{
    // Read once for all four corners. It stays right because every round resets the scale to 1 and
    // corner scaling leaves the centre in place.
    const CanvasBox box = *layer->geometry().selectedBox();
    const QPointF corners[] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const QPointF& sign : corners) {
        SCOPED_TRACE(testing::Message() << sign.x() << "," << sign.y());
        store->setProject([&] {
            Project p = store->project();
            p.stickers.first().transform.scale.base = 1;
            return p;
        }());
        // Counted per corner, since the steps of earlier corners may still be on the stack.
        const qsizetype undoBefore = undoCount();
        // Pressed a little inside the corner, dragged out to twice the distance.
        const QPointF offset(sign.x() * (box.size.width() / 2 - 3), sign.y() * (box.size.height() / 2 - 3));
        // The factor is the pointer's distance from the centre now over that at the press, here 2,
        // so pressing 3 points inside the corner makes no difference.
        drag(box.center + offset, box.center + 2 * offset);
        EXPECT_NEAR(scale(), 2, 1e-9);
        EXPECT_EQ(store->project().stickers.first().transform.position.base, (Point{0.1, -0.1}));
        EXPECT_EQ(undoCount(), undoBefore + 1);
    }
}

TEST_F(CanvasScaleTest, HandlesScaleWithinTheLimits)
{
    const CanvasBox box = *layer->geometry().selectedBox();
    const QPointF corner = box.center + QPointF(box.size.width() / 2, box.size.height() / 2);
    // Ending on the centre makes the factor 0, which would collapse the item. It is held at the
    // minimum.
    drag(corner, box.center);
    EXPECT_DOUBLE_EQ(scale(), CanvasGestures::minimumScale);
    // Back to scale 1, so the next drag starts from the size the corner was computed for.
    store->undo();
    press(corner);
    // A factor of 20 goes past the upper limit.
    moveTo(box.center + (corner - box.center) * 20);
    release(box.center + (corner - box.center) * 20);
    EXPECT_DOUBLE_EQ(scale(), CanvasGestures::maximumScale);
}

TEST_F(CanvasScaleTest, HandlesTurnWithTheItem)
{
    Project project = store->project();
    // Rotation is in radians and positive counter-clockwise.
    project.stickers.first().transform.rotation.base = std::numbers::pi / 2;
    setProject(project);
    const CanvasBox box = *layer->geometry().selectedBox();
    // A quarter turn counter-clockwise puts the unturned top-right corner at
    // the top-left, (−h/2, −w/2) from the centre.
    const QPointF turnedCorner = box.center + QPointF(-box.size.height() / 2, -box.size.width() / 2);
    // The press has to land on a handle where the turned item shows it. From there 1.5 times the
    // distance gives scale 1.5.
    drag(turnedCorner, box.center + (turnedCorner - box.center) * 1.5);
    EXPECT_NEAR(scale(), 1.5, 1e-9);
}

// The total pinch factor, the scale it should leave, and the undo steps it should cost.
struct PinchCase {
    double magnification;
    double scale;
    int undoSteps;
};

class CanvasPinchTest : public CanvasScaleTest, public testing::WithParamInterface<PinchCase> {};

TEST_P(CanvasPinchTest, PinchScalesFromItsStart)
{
    const QPointF centre = layer->geometry().selectedBox()->center;
    gesture(Qt::BeginNativeGesture, centre);
    // The event carries the change in magnification and not the factor, so 1.5 is sent as 0.5.
    gesture(Qt::ZoomNativeGesture, centre, GetParam().magnification - 1);
    gesture(Qt::EndNativeGesture, centre);
    EXPECT_NEAR(scale(), GetParam().scale, 1e-9);
    EXPECT_EQ(undoCount(), GetParam().undoSteps);
    EXPECT_FALSE(layer->gestures().isPinching());
}

// 20 and 0.01 run into the limits and end at 8 and 0.05. 1.005 is too small to count as a pinch,
// so it changes nothing and leaves no undo step.
INSTANTIATE_TEST_SUITE_P(Cases, CanvasPinchTest,
                         testing::Values(PinchCase{20, 8, 1}, PinchCase{0.01, 0.05, 1}, PinchCase{1.5, 1.5, 1},
                                         PinchCase{1.005, 1, 0}));

TEST_F(CanvasScaleTest, RotationFollowsTheFingersOnceItPassesTwoDegrees)
{
    const QPointF centre = layer->geometry().selectedBox()->center;
    gesture(Qt::BeginNativeGesture, centre);
    // 1.5 degrees is still under the threshold, so neither the document nor the undo stack is
    // touched.
    gesture(Qt::RotateNativeGesture, centre, 1.5);
    EXPECT_EQ(undoCount(), 0);
    EXPECT_EQ(rotation(), 0);
    gesture(Qt::RotateNativeGesture, centre, 28.5); // 30° clockwise in all
    gesture(Qt::EndNativeGesture, centre);
    // 30 degrees are 0.5236 radians, negative because they turn clockwise. The 1.5 degrees held
    // back before the threshold are included; without them it would be 0.4974.
    EXPECT_NEAR(rotation(), -0.5236, 1e-4);
    EXPECT_EQ(undoCount(), 1);
}

TEST_F(CanvasScaleTest, TrackpadGesturesAwayFromTheSelectedItemDoNothing)
{
    // The sticker's centre is at 240, 240 on the canvas, far from this corner. The zoom and
    // rotation are large enough to act, so only the place can stop them.
    gesture(Qt::BeginNativeGesture, {5, 5});
    gesture(Qt::ZoomNativeGesture, {5, 5}, 1);
    gesture(Qt::RotateNativeGesture, {5, 5}, 40);
    gesture(Qt::EndNativeGesture, {5, 5});
    EXPECT_EQ(scale(), 1);
    EXPECT_EQ(rotation(), 0);
    EXPECT_EQ(undoCount(), 0);
}

// The two gestures overlap, and each keeps its own start and undo step. The pinch must not disturb
// the move, nor the move the scale.
TEST_F(CanvasScaleTest, AMoveWithAPinchTakesTwoUndoSteps)
{
    store->setCanvasSnappingEnabled(false);
    const QPointF centre = layer->geometry().selectedBox()->center;
    press(centre);
    moveTo(centre + QPointF(20, 0));
    gesture(Qt::BeginNativeGesture, centre + QPointF(20, 0));
    gesture(Qt::ZoomNativeGesture, centre + QPointF(20, 0), 1);
    // The move counts from its own press: 40 points in all make 0.1, taking x from 0.1 to 0.2
    // although the pinch began halfway.
    moveTo(centre + QPointF(40, 0));
    gesture(Qt::EndNativeGesture, centre + QPointF(40, 0));
    release(centre + QPointF(40, 0));
    EXPECT_NEAR(scale(), 2, 1e-9);
    EXPECT_NEAR(store->project().stickers.first().transform.position.base.x, 0.2, 1e-9);
    EXPECT_EQ(undoCount(), 2);
    store->undo();
    store->undo();
    // Both steps are needed to get back to the start, whichever gesture was recorded first.
    EXPECT_EQ(scale(), 1);
    EXPECT_EQ(store->project().stickers.first().transform.position.base, (Point{0.1, -0.1}));
}

// ---- Live transform overrides -----------------------------------------------------

class CanvasOverrideTest : public CanvasFixture {
protected:
    // The clip is selected and the text is not, so a drag beginning away from the text moves the
    // clip.
    void SetUp() override
    {
        CanvasFixture::SetUp();
        store->setCanvasSnappingEnabled(false);
        Project project = store->project();
        project.videoClips.append(clip());
        project.textOverlays.append(text({0.3, 0.3}));
        setProject(project);
        clipID = project.videoClips.first().id;
        store->setSelection(Selection::videoClip(clipID));
    }
    // Returned when a clip has no position override. It lies far outside the frame, so no move in
    // these tests can produce it.
    static constexpr Point unset{-9, -9};
    Point overriddenPosition() const { return overrides.position(clipID, unset); }

    QUuid clipID;
};

TEST_F(CanvasOverrideTest, AClipGestureWritesTheOverridesAndTheDocumentAlike)
{
    // Off the clip's centre and clear of the text, which sits at 320, 80 on the canvas.
    const QPointF from(100, 300);
    press(from);
    moveTo(from + QPointF(40, -20));
    // 40 points right are 0.1, and 20 points up are 0.05 because item y points up.
    EXPECT_NEAR(overriddenPosition().x, 0.1, 1e-9);
    EXPECT_NEAR(overriddenPosition().y, 0.05, 1e-9);
    // The live value and the stored one are equal exactly, not just nearly, so the preview will
    // not jump when it switches from one to the other.
    EXPECT_EQ(store->project().videoClips.first().transform.position.base, overriddenPosition());
    release(from + QPointF(40, -20));
    // The end leaves them for the player's next rebuild to clear.
    EXPECT_NEAR(overriddenPosition().x, 0.1, 1e-9);

    // Read after the move, because the handles have moved with the clip.
    const CanvasBox box = *layer->geometry().selectedBox();
    const QPointF corner = box.center + QPointF(box.size.width() / 2, box.size.height() / 2);
    drag(corner, box.center + (corner - box.center) * 0.5);
    // The fallback of -1 is no valid scale, so a missing override cannot pass for 0.5.
    EXPECT_NEAR(overrides.scale(clipID, -1), 0.5, 1e-9);
}

TEST_F(CanvasOverrideTest, TextsAndStickersWriteNoOverrides)
{
    const QUuid textID = store->project().textOverlays.first().id;
    store->setSelection(Selection::text(textID));
    drag(at({0.3, 0.3}), at({0.3, 0.3}) + QPointF(30, 0));
    EXPECT_EQ(overrides.position(textID, unset), unset);
    // The clip's override is checked as well, in case the text's drag had been written under the
    // clip's id.
    EXPECT_EQ(overriddenPosition(), unset);
}

TEST_F(CanvasOverrideTest, ACancelledGestureClearsItsOverrides)
{
    const QPointF from(100, 300);
    press(from);
    // The button stays down from here on. With the rotation added below, two gestures are running
    // when the canvas is hidden.
    moveTo(from + QPointF(40, 0));
    const QPointF centre = layer->geometry().selectedBox()->center;
    gesture(Qt::BeginNativeGesture, centre);
    gesture(Qt::RotateNativeGesture, centre, 10);
    // Both overrides have to exist first, or finding them cleared later would prove nothing.
    ASSERT_NE(overriddenPosition(), unset);
    ASSERT_NE(overrides.rotation(clipID, 99), 99);
    const Project moved = store->project();

    // The canvas goes away mid-gesture: no release will come.
    layer->hide();
    EXPECT_EQ(overriddenPosition(), unset);
    EXPECT_EQ(overrides.rotation(clipID, 99), 99);
    // No gesture may survive hiding, or the next press would carry on from a stale start.
    EXPECT_FALSE(layer->gestures().isAnyRunning());
    // The document keeps the last change, undone in one step per gesture.
    EXPECT_EQ(store->project(), moved);
    EXPECT_EQ(undoCount(), 2);

    // A new gesture afterwards starts afresh with its own checkpoint.
    layer->show();
    // The old press never got its release, yet this drag works and adds a third step to the two
    // already there.
    drag(from, from + QPointF(0, -40));
    EXPECT_EQ(undoCount(), 3);
}

// ---- Snap guides -------------------------------------------------------------------

class CanvasSnapTest : public CanvasFixture {
protected:
    // Snapping is left as the base fixture has it, which is on. The sticker starts well away from
    // the centre lines, so no guide is lit before a move.
    void SetUp() override
    {
        CanvasFixture::SetUp();
        Project project = store->project();
        project.stickers.append(sticker({0.2, 0.2}));
        setProject(project);
        store->setSelection(Selection::sticker(project.stickers.first().id));
    }
    Point position() const { return store->project().stickers.first().transform.position.base; }
    // Draws only the layer, so where no guide is painted the pixel is transparent and its alpha
    // tells how far a line has faded.
    QColor pixel(QPointF canvasPoint) const
    {
        return layer->grab().toImage().pixelColor(layer->toWidget(canvasPoint).toPoint());
    }
};

TEST_F(CanvasSnapTest, AMoveNearTheCentreSnapsAndLightsTheGuide)
{
    // Counts the signals for the trackpad's buzz.
    QSignalSpy feedback(&layer->gestures(), &CanvasGestures::alignmentFeedback);
    const QPointF from = at({0.2, 0.2});
    press(from);
    // To 6 pt right of and 4 pt above the centre.
    moveTo(at({0.015, 0.01}));
    // Exact equality holds because a snap sets the coordinate to the line itself and not merely
    // close to it.
    EXPECT_EQ(position(), (Point{0, 0}));
    EXPECT_EQ(layer->gestures().activeGuides(), (SnapGuides{SnapGuide::centerX, SnapGuide::centerY}));
    // Both guides were caught by the same change, and that makes one signal, not two.
    EXPECT_EQ(feedback.size(), 1);
    // The lines fade in.
    EXPECT_LT(pixel({W / 2, 20}).alpha(), 30);
    // Waits for the whole fade and 100 ms more, so that a slow timer does not fail the colour
    // check.
    QTest::qWait(CanvasInteractionLayer::guideFadeMs + 100);
    const QColor line = pixel({W / 2, 20});
    // Much red and green with little blue: the line is yellow.
    EXPECT_GT(line.red(), 200);
    EXPECT_GT(line.green(), 150);
    EXPECT_LT(line.blue(), 60);

    // Sliding along one guide to another without a free moment: no new buzz.
    moveTo(at({0.015, 0.2}));
    // The horizontal line is let go while the vertical one holds on. The count of 2 further down
    // covers this step too, showing that it sent no signal.
    EXPECT_EQ(layer->gestures().activeGuides(), SnapGuides{SnapGuide::centerX});
    // Free, then caught again: a second buzz.
    moveTo(at({0.2, 0.2}));
    EXPECT_TRUE(layer->gestures().activeGuides().isEmpty());
    moveTo(at({0.01, 0.2}));
    EXPECT_EQ(feedback.size(), 2);

    release(at({0.01, 0.2}));
    EXPECT_TRUE(layer->gestures().activeGuides().isEmpty());
    QTest::qWait(CanvasInteractionLayer::guideFadeMs + 100);
    // The guides leave the model at once on release, but the painted lines fade out, so the pixel
    // is checked after another wait.
    EXPECT_EQ(pixel({W / 2, 20}).alpha(), 0);
}

TEST_F(CanvasSnapTest, TheToggleTakesEffectAtTheNextChangeOfAMove)
{
    store->setCanvasSnappingEnabled(false);
    const QPointF from = at({0.2, 0.2});
    press(from);
    moveTo(at({0.015, 0.2}));
    EXPECT_NEAR(position().x, 0.015, 1e-9);
    EXPECT_TRUE(layer->gestures().activeGuides().isEmpty());

    store->setCanvasSnappingEnabled(true);
    // The pointer shifts by 0.001 because the setting is read when a move changes. Switching it
    // does not move the item by itself.
    moveTo(at({0.016, 0.2}));
    EXPECT_EQ(position().x, 0);
    EXPECT_EQ(layer->gestures().activeGuides(), SnapGuides{SnapGuide::centerX});

    store->setCanvasSnappingEnabled(false);
    moveTo(at({0.017, 0.2}));
    // With snapping off again the item returns to the pointer, since the position is worked out
    // from the press and not from the snapped place.
    EXPECT_NEAR(position().x, 0.017, 1e-9);
    EXPECT_TRUE(layer->gestures().activeGuides().isEmpty());
    release(at({0.017, 0.2}));
    EXPECT_EQ(undoCount(), 1);
}

TEST_F(CanvasSnapTest, ARotatedItemSnapsByItsUnturnedBox)
{
    Project project = store->project();
    project.stickers.first().transform.rotation.base = 0.7;
    setProject(project);
    // Half the box's width as a fraction of the frame, taken without the rotation.
    const double hw = layer->geometry().selectedBox()->unitExtent.width() / 2;
    press(at({0.2, 0.2}));
    // 0.01, or 4 points, right of where the unturned left edge meets the frame's edge at -0.5.
    // Bounds drawn around the turned sticker would have a different half width and snap it
    // elsewhere.
    moveTo(at({-0.5 + hw + 0.01, 0.2}));
    EXPECT_NEAR(position().x, -0.5 + hw, 1e-12);
    EXPECT_EQ(layer->gestures().activeGuides(), SnapGuides{SnapGuide::leftEdge});
    release(at({-0.5 + hw + 0.01, 0.2}));
}

} // namespace
} // namespace olvo
