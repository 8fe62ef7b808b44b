/*
 * Drives a shown timeline view with synthetic mouse, wheel and pinch events and checks what
 * reaches the store: item times, lanes, selection, playhead, zoom and undo steps. A press starts a
 * gesture, moves edit the project live, and the release either keeps one undo step or takes the
 * checkpoint back when nothing changed. Scrubbing runs through the same presses but leaves the
 * history alone. Most expected numbers follow from the sample project at zoom 60, where time 0
 * lies at x 34 and one second is 60 points wide.
 */
#include "editor/timeline/TimelineView.h"

#include "document/EditorStore.h"
#include "document/TimelineBuilders.h"
#include "editor/timeline/FilmStripFrames.h"
#include "studio/RecordingPlayer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>

namespace olvo {
namespace {

using Lane = TimelineLane;

// A project of two main-track clips (0–4 s, 4–8 s), an overlay (1–3 s),
// two texts (0.5–2.5 s on lane 0, 5–7 s on lane 0) that do not follow the
// clips, a sticker and an audio clip; the view 1000 × 320 at zoom 60.
Project sampleProject()
{
    Project project = test::mainTrack({4, 4});
    project.overlays = {test::makeOverlay(1, 2, 1)};
    TextOverlay title = test::makeTextOnLane(0.5, 2, 0);
    title.followsClips = false;
    TextOverlay second = test::makeTextOnLane(5, 2, 0);
    second.followsClips = false;
    project.textOverlays = {title, second};
    project.audioClips = {test::makeAudio(2, 3, 0)};
    return project;
}

// Each test gets a fresh store and a view on it. The order in SetUp matters to the helpers: the
// view has its size, store and clock before it is shown, and the points they compute need a
// laid-out viewport.
class TimelineViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        store = std::make_unique<EditorStore>(sampleProject());
        view = std::make_unique<TimelineView>();
        view->resize(1000, 320);
        view->setStore(store.get());
        // The closure reads the fixture's own field, so a test passes the publication and settle
        // times by adding to now instead of waiting.
        view->setClock([this] { return now; });
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    const Project& project() const { return store->project(); }
    QWidget* port() const { return view->viewport(); }

    // The viewport point at time t in the middle of a row.
    QPoint at(double t, const Lane& lane) const
    {
        // The geometry is read anew on each call, so the point depends on the zoom, the scroll
        // position and any drop row present at that moment. Rounding to whole points can shift a
        // time by up to 1/120 s at zoom 60, which is why many checks allow 0.02.
        const TimelineGeometry geo = view->timelineGeometry();
        return view->toViewport(QPointF(geo.xForTime(t), geo.laneRect(lane).center().y())).toPoint();
    }

    void press(QPoint point, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(port(), Qt::LeftButton, modifiers, point);
    }
    void moveTo(QPoint point) { QTest::mouseMove(port(), point); }
    void release(QPoint point) { QTest::mouseRelease(port(), Qt::LeftButton, {}, point); }
    void dragFromTo(QPoint from, QPoint to)
    {
        // Both points are fixed before the press, so rows that shift during the drag do not change
        // the path. The halfway move makes the drag arrive in two steps.
        press(from);
        moveTo(QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
        moveTo(to);
        release(to);
    }

    // Seconds, as read by the view's clock; a test may only add to it, since spacing and settling
    // are measured as time passed.
    double now = 100;
    // Declared before the view, so it is destroyed after it and the view never outlives the store
    // it points to.
    std::unique_ptr<EditorStore> store;
    std::unique_ptr<TimelineView> view;
};

TEST_F(TimelineViewTest, AMoveKeepsTheGrabOffsetSnapsAndIsOneUndoStep)
{
    const QUuid overlay = project().overlays[0].id;
    press(at(2, Lane::overlay(1))); // 1 s into the overlay
    EXPECT_EQ(store->selection(), Selection::overlay(overlay));
    moveTo(at(3.5, Lane::overlay(1)));
    // The grab offset of 1 s is kept: pointer 3.5 − 1 = 2.5.
    EXPECT_NEAR(project().overlays[0].video.timelineRange.start, 2.5, 0.02);
    EXPECT_FALSE(view->snapLineTime());
    moveTo(at(4.9, Lane::overlay(1))); // start 3.9: within 12 points of the clip edge at 4
    // At zoom 60 the 12 points are 0.2 s. The start wanted is 4.9 − 1 = 3.9, 6 points from the
    // edge, so it lands on exactly 4.
    EXPECT_DOUBLE_EQ(project().overlays[0].video.timelineRange.start, 4);
    ASSERT_TRUE(view->snapLineTime());
    EXPECT_DOUBLE_EQ(*view->snapLineTime(), 4);
    release(at(4.9, Lane::overlay(1)));

    EXPECT_FALSE(view->snapLineTime());
    EXPECT_TRUE(view->gestures().isIdle());
    EXPECT_EQ(store->undoStack().size(), 1);
    store->undo();
    // One undo goes straight from 4 back to 1: the two moves share the checkpoint of their press.
    EXPECT_DOUBLE_EQ(project().overlays[0].video.timelineRange.start, 1);
}

TEST_F(TimelineViewTest, WithSnappingOffTheItemFollowsThePointerExactly)
{
    store->setSnappingEnabled(false);
    press(at(2, Lane::overlay(1)));
    moveTo(at(4.9, Lane::overlay(1)));
    // The same drag as in the snapping test now stays at 4.9 − 1 = 3.9 instead of jumping to 4.
    EXPECT_NEAR(project().overlays[0].video.timelineRange.start, 3.9, 0.02);
    EXPECT_FALSE(view->snapLineTime());
    release(at(4.9, Lane::overlay(1)));
}

TEST_F(TimelineViewTest, DraggingATextDownMakesOneNewRowAndTheReleaseCompactsTheRows)
{
    const QUuid text = project().textOverlays[0].id;
    const QPoint start = at(1.5, Lane::text(0));
    press(start);
    // The press alone starts the drag, and the extra row is in the geometry before the pointer has
    // moved.
    EXPECT_EQ(view->gestures().draggingLaneKind(), LaneKind::text);
    EXPECT_TRUE(view->timelineGeometry().lanes().contains(Lane::text(1))); // the drop row
    const double heightBefore = view->documentSize().height();

    // x stays where the press was, so only the lane changes and the text keeps its time.
    moveTo(QPoint(start.x(), at(1.5, Lane::text(1)).y()));
    EXPECT_EQ(project().textOverlays[0].lane, 1);
    moveTo(QPoint(start.x(), 2000)); // far below: still only one new row
    EXPECT_EQ(project().textOverlays[0].lane, 1);
    // With the text now on lane 1, the spare row to drop on is lane 2. Just one is offered,
    // however far down the pointer goes.
    EXPECT_TRUE(view->timelineGeometry().lanes().contains(Lane::text(2)));
    EXPECT_FALSE(view->timelineGeometry().lanes().contains(Lane::text(3)));
    // The document must not get shorter under the pointer while a drag is on.
    EXPECT_GE(view->documentSize().height(), heightBefore);

    release(QPoint(start.x(), 2000));
    EXPECT_FALSE(view->gestures().draggingLaneKind());
    // The other text still holds lane 0, so the moved one keeps lane 1.
    EXPECT_EQ(project().textOverlays[0].lane, 1);
    EXPECT_EQ(store->selection(), Selection::text(text));
    EXPECT_EQ(store->undoStack().size(), 1);

    // Moving the lone text of lane 1 back up leaves no gap behind.
    dragFromTo(at(1.5, Lane::text(1)), at(1.5, Lane::text(0)));
    // The texts cover 0.5–2.5 s and 5–7 s, so both fit on lane 0. Lane 1 is then empty and its row
    // must go.
    EXPECT_EQ(project().textOverlays[0].lane, 0);
    EXPECT_FALSE(view->timelineGeometry().lanes().contains(Lane::text(1)));
}

TEST_F(TimelineViewTest, AGroupMovesByOneDeltaWithoutSnappingAndStopsAtZero)
{
    const QUuid text = project().textOverlays[0].id;
    const QUuid audio = project().audioClips[0].id;
    const QUuid clip = project().videoClips[1].id;
    // Builds the group: a plain click selects the text alone, then two Control clicks add the
    // audio clip and the main-track clip.
    press(at(1.5, Lane::text(0)));
    release(at(1.5, Lane::text(0)));
    press(at(3.5, Lane::audio(0)), Qt::ControlModifier);
    release(at(3.5, Lane::audio(0)));
    press(at(6, Lane::video()), Qt::ControlModifier);
    release(at(6, Lane::video()));
    ASSERT_EQ(store->selectedItems().size(), 3);
    // Counted after the clicks, so the check at the end measures the group drag alone.
    const qsizetype undoBefore = store->undoStack().size();

    press(at(1.5, Lane::text(0)));
    // A plain press on an item that already belongs to the group drags the whole group; it does
    // not reduce the selection to that item.
    EXPECT_TRUE(std::holds_alternative<TimelineGestures::MoveGroup>(view->gestures().currentDrag()));
    moveTo(at(2.5, Lane::text(0)));
    // The pointer went from 1.5 to 2.5 s, so the delta is 1 s: the text goes from 0.5 to 1.5 and
    // the audio from 2 to 3.
    EXPECT_NEAR(project().textOverlays[0].timelineRange.start, 1.5, 0.02);
    EXPECT_NEAR(project().audioClips[0].timelineRange.start, 3, 0.02);
    EXPECT_FALSE(view->snapLineTime());
    moveTo(at(0, Lane::text(0))); // far left: the text reaches 0 first
    // The pointer asks for −1.5 s, but the text started at 0.5, so the whole group is limited to
    // −0.5 s and the audio ends at 2 − 0.5 = 1.5. Limiting each item by itself would break the
    // distances between them.
    EXPECT_DOUBLE_EQ(project().textOverlays[0].timelineRange.start, 0);
    EXPECT_DOUBLE_EQ(project().audioClips[0].timelineRange.start, 1.5);
    // The main-track clip is in the group but keeps its place while the others move.
    EXPECT_DOUBLE_EQ(project().videoClips[1].timelineRange.start, 4);
    release(at(0, Lane::text(0)));

    EXPECT_EQ(store->undoStack().size(), undoBefore + 1);
    // The clip clicked last stays the primary selection, although the drag was started on the
    // text.
    EXPECT_EQ(store->selection(), Selection::videoClip(clip));
    EXPECT_TRUE(store->multiSelection().contains(Selection::text(text)));
    EXPECT_TRUE(store->multiSelection().contains(Selection::audio(audio)));
}

TEST_F(TimelineViewTest, ACommandClickTogglesAndStartsNoGesture)
{
    // The toggle happens on the press. No drag begins, so the move and release that follow must
    // not shift the text.
    press(at(1.5, Lane::text(0)), Qt::ControlModifier);
    EXPECT_EQ(store->selection(), Selection::text(project().textOverlays[0].id));
    EXPECT_TRUE(view->gestures().isIdle());
    moveTo(at(3, Lane::text(0)));
    release(at(3, Lane::text(0)));
    EXPECT_DOUBLE_EQ(project().textOverlays[0].timelineRange.start, 0.5);
    EXPECT_TRUE(store->undoStack().isEmpty());
}

TEST_F(TimelineViewTest, TrimmingAMainTrackClipEdgeIsALiveEditUndoneInOneStep)
{
    // 6 points inside the first clip's trailing edge (4 s at x 274).
    const QPoint edge = at(4, Lane::video()) - QPoint(6, 0);
    press(edge);
    EXPECT_TRUE(std::holds_alternative<TimelineGestures::Trim>(view->gestures().currentDrag()));
    // Taken after the press, so the later comparison shows that the move itself changed the store,
    // before any release.
    const qint64 revision = store->revision();
    moveTo(at(3, Lane::video()));
    // The trailing edge goes to the pointer's time, 3 s, and the next clip closes up to start
    // there.
    EXPECT_NEAR(project().videoClips[0].timelineRange.duration, 3, 0.02);
    EXPECT_NEAR(project().videoClips[1].timelineRange.start, 3, 0.02); // rippled
    EXPECT_GT(store->revision(), revision);
    release(at(3, Lane::video()));
    EXPECT_EQ(store->undoStack().size(), 1);
    store->undo();
    EXPECT_DOUBLE_EQ(project().videoClips[0].timelineRange.duration, 4);
}

TEST_F(TimelineViewTest, ATrimTakesNoGrabOffsetAndSnapsTheEdge)
{
    const QUuid overlay = project().overlays[0].id;
    // 8 points inside the overlay's leading edge (1 s).
    const QPoint inside = at(1, Lane::overlay(1)) + QPoint(8, 0);
    // Still within reach of the edge, so this press trims; the other tests press the same overlay
    // 60 points in and move it.
    press(inside);
    const auto* trim = std::get_if<TimelineGestures::Trim>(&view->gestures().currentDrag());
    ASSERT_TRUE(trim);
    EXPECT_EQ(trim->edge, TrimEdge::leading);
    // The pointer is now 9 points past 1 s, so the start becomes 1 + 9/60 = 1.15. Had the grab
    // offset been kept, as in a move, it would be 1 + 1/60.
    moveTo(inside + QPoint(1, 0)); // the edge jumps to the pointer's time
    EXPECT_NEAR(project().overlays[0].video.timelineRange.start, 1 + 9.0 / 60, 0.02);
    // A leading trim changes start and duration together; the end must stay at 3 s.
    EXPECT_NEAR(project().overlays[0].video.timelineRange.end(), 3, 1e-9);
    // 0.1 s is 6 points from 0, inside the 12-point snap distance.
    moveTo(at(0.1, Lane::overlay(1))); // near the project's start: snaps to 0
    EXPECT_DOUBLE_EQ(project().overlays[0].video.timelineRange.start, 0);
    EXPECT_DOUBLE_EQ(*view->snapLineTime(), 0);
    release(at(0.1, Lane::overlay(1)));
    EXPECT_EQ(store->selection(), Selection::overlay(overlay));
}

TEST_F(TimelineViewTest, ClicksThatChangeNothingLeaveNoUndoStepAndKeepRedo)
{
    // One real edit, undone, so that there is something to redo.
    dragFromTo(at(2, Lane::overlay(1)), at(2.5, Lane::overlay(1)));
    // The undone edit moved the overlay's start from 1 to 1.5. Any new undo step would discard its
    // redo entry, so a redo that survives proves the clicks left no step.
    ASSERT_EQ(store->undoStack().size(), 1);
    store->undo();
    ASSERT_EQ(store->redoStack().size(), 1);

    // A click on an item selects it and moves the playhead, but edits nothing.
    QSignalSpy scrubs(view.get(), &TimelineView::scrubbed);
    press(at(6, Lane::video()));
    release(at(6, Lane::video()) + QPoint(2, 0));
    EXPECT_EQ(store->selection(), Selection::videoClip(project().videoClips[1].id));
    // The playhead takes the point of the release, 2 points right of the press: 6 + 2/60 = 6.033
    // s.
    EXPECT_NEAR(store->playhead(), 6 + 2.0 / 60, 0.02);
    EXPECT_FALSE(scrubs.isEmpty());

    // A trim released where it began.
    const QPoint edge = at(8, Lane::video()) - QPoint(4, 0);
    // The press is 4 points inside the edge. A trim keeps no grab offset, so setting the edge on a
    // release without a move would shorten the clip by 4/60 s.
    press(edge);
    release(edge);

    // A move dragged away and back to where it began.
    press(at(1.5, Lane::text(0)));
    // The text really moves by 1 s and returns, so the project was edited in between; what counts
    // is that it ends equal to its state at the press.
    moveTo(at(2.5, Lane::text(0)));
    moveTo(at(1.5, Lane::text(0)));
    release(at(1.5, Lane::text(0)));

    EXPECT_TRUE(store->undoStack().isEmpty());
    EXPECT_EQ(store->redoStack().size(), 1);
    store->redo();
    // The redo still holds the first drag: start 1 + 0.5 = 1.5.
    EXPECT_NEAR(project().overlays[0].video.timelineRange.start, 1.5, 0.02);
}

TEST_F(TimelineViewTest, ADoubleClickOnTheRulerScrubsTwice)
{
    QSignalSpy scrubs(view.get(), &TimelineView::scrubbed);
    const QPoint point(int(view->timelineGeometry().xForTime(2)), 10);
    // Qt delivers the second press of a double click as a double-click event.
    press(point);
    release(point);
    // The event is built by hand and sent straight to the viewport, so the second press arrives as
    // a double click without depending on the platform's click interval.
    QMouseEvent second(QEvent::MouseButtonDblClick, point, port()->mapToGlobal(point), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port(), &second);
    release(point);
    // The clock stands still in this test, so the four signals also show that presses and releases
    // do not wait for the publication limit.
    EXPECT_EQ(scrubs.size(), 4); // each press and each release
    EXPECT_TRUE(view->gestures().isIdle());
    EXPECT_DOUBLE_EQ(store->playhead(), 2);
}

TEST_F(TimelineViewTest, AClickOnAFullHistoryKeepsItsOldestStep)
{
    for (int i = 0; i < EditorStore::kUndoLimit; ++i)
        store->mutate([i](Project& p) { p.name = QStringLiteral("edit %1").arg(i); });
    ASSERT_EQ(store->undoStack().size(), EditorStore::kUndoLimit);
    // The whole list is kept, because its size alone could not tell whether the first entry is
    // still the same one.
    const QList<Project> before = store->undoStack();
    press(at(6, Lane::video()));
    EXPECT_EQ(store->undoStack().size(), EditorStore::kUndoLimit); // the checkpoint pushed the oldest out …
    release(at(6, Lane::video()));
    EXPECT_EQ(store->undoStack(), before); // … and taking it back brings the oldest back
}

TEST_F(TimelineViewTest, AClickAfterASmallDragKeepsTheShiftAndItsUndoStep)
{
    // Points taken before the press: while an overlay moves, the drop row
    // above pushes the overlay rows down.
    const QPoint from = at(2, Lane::overlay(1));
    press(from);
    moveTo(from + QPoint(2, 0));
    release(from + QPoint(2, 0));
    // The shift is exact to 1e-6 because press and release are whole points and the grab offset
    // cancels the rounding between them.
    EXPECT_NEAR(project().overlays[0].video.timelineRange.start, 1 + 2.0 / 60, 1e-6);
    // A shift this small counts as a click too: the overlay keeps its 2/60 s and the playhead
    // still goes to the release point.
    EXPECT_NEAR(store->playhead(), 2 + 2.0 / 60, 0.02);
    EXPECT_EQ(store->undoStack().size(), 1);
}

TEST_F(TimelineViewTest, ScrubbingTheRulerPublishesTheLastPositionAndSettles)
{
    QSignalSpy scrubs(view.get(), &TimelineView::scrubbed);
    store->setSelection(Selection::videoClip(project().videoClips[0].id));
    const int y = 10;
    const TimelineGeometry geo = view->timelineGeometry();
    // x for 3 s is 34 + 180 = 214. A y of 10 lies in the ruler, above the rows, so the press
    // scrubs and leaves the selection as it is.
    press(QPoint(int(geo.xForTime(3)), y));
    EXPECT_TRUE(view->gestures().isScrubbing());
    EXPECT_DOUBLE_EQ(store->playhead(), 3);
    EXPECT_EQ(store->selection(), Selection::videoClip(project().videoClips[0].id)); // unchanged

    now += 0.01; // too soon: the line moves, the store's playhead waits
    moveTo(QPoint(int(geo.xForTime(5)), y));
    EXPECT_DOUBLE_EQ(view->playheadTime(), 5);
    EXPECT_DOUBLE_EQ(store->playhead(), 3);
    now += 0.05;
    // x 900 would be (900 − 34) / 60 = 14.4 s. By now 0.06 s have passed since the press
    // published, so the held value reaches the store.
    moveTo(QPoint(900, y)); // past the end: held at 8
    EXPECT_DOUBLE_EQ(store->playhead(), 8);
    now += 0.001;
    moveTo(QPoint(int(geo.xForTime(6)), y));
    // Only 0.001 s after the last publication, the move to 6 s was too early for the store; the
    // release publishes it regardless of the spacing.
    release(QPoint(int(geo.xForTime(6)), y));
    EXPECT_DOUBLE_EQ(store->playhead(), 6);
    EXPECT_EQ(scrubs.last().first().toDouble(), 6);
    // One signal for the press, one for each of the three moves and one for the release: the
    // signal is sent even when the store's playhead has to wait.
    EXPECT_GE(scrubs.size(), 5);

    // While settling the store's playhead does not move the line.
    store->setPlayhead(2);
    EXPECT_DOUBLE_EQ(view->playheadTime(), 6);
    // Past the 0.6 s settle time, counted from the release, so the next change of the store's
    // playhead moves the line again.
    now += 0.7;
    store->setPlayhead(2.5);
    EXPECT_DOUBLE_EQ(view->playheadTime(), 2.5);
    EXPECT_TRUE(store->undoStack().isEmpty());
}

TEST_F(TimelineViewTest, APressOffTheItemsClearsTheSelectionAndScrubs)
{
    store->setSelection(Selection::videoClip(project().videoClips[0].id));
    store->setMultiSelection({Selection::text(project().textOverlays[0].id)});
    // x 10 lies left of time 0 at x 34, so the time would be negative and is held at 0.
    press(QPoint(10, at(0, Lane::audio(0)).y())); // in the label strip
    EXPECT_TRUE(store->selection().isNone());
    EXPECT_TRUE(store->multiSelection().isEmpty());
    EXPECT_DOUBLE_EQ(view->playheadTime(), 0);
    release(QPoint(10, at(0, Lane::audio(0)).y()));

    // The audio clip covers 2–5 s, so nothing lies under 7 s on its row.
    press(at(7, Lane::audio(0))); // empty space on a row
    EXPECT_NEAR(view->playheadTime(), 7, 0.02);
    release(at(7, Lane::audio(0)));
    EXPECT_TRUE(store->undoStack().isEmpty());
}

TEST_F(TimelineViewTest, TheContextMenuKeepsAMultipleSelectionAndCountsIt)
{
    const Selection overlay = Selection::overlay(project().overlays[0].id);
    store->setSelection(overlay);
    // Primary selection plus three more make the four items the Delete entry counts. The right
    // click lands on the audio clip, which is one of them, so the selection stays.
    store->setMultiSelection({Selection::text(project().textOverlays[0].id),
                              Selection::text(project().textOverlays[1].id),
                              Selection::audio(project().audioClips[0].id)});
    QTest::mousePress(port(), Qt::RightButton, {}, at(3.5, Lane::audio(0)));
    auto* menu = view->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, (QStringList{"Split at Playhead", "Duplicate", "-", "Delete 4 Items"}));
    EXPECT_EQ(store->selection(), overlay);
    // Deleting acts on the whole selection: the overlay goes as well as the clicked audio clip.
    menu->actions().last()->trigger();
    EXPECT_TRUE(project().overlays.isEmpty());
    EXPECT_TRUE(project().audioClips.isEmpty());
    menu->close();
    QApplication::processEvents();
}

TEST_F(TimelineViewTest, TheContextMenuOnAnUnselectedItemSelectsItAlone)
{
    store->setSelection(Selection::overlay(project().overlays[0].id));
    store->setMultiSelection({Selection::text(project().textOverlays[0].id)});
    QTest::mousePress(port(), Qt::RightButton, {}, at(6, Lane::video()));
    auto* menu = view->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().last()->text(), "Delete");
    EXPECT_EQ(store->selection(), Selection::videoClip(project().videoClips[1].id));
    EXPECT_TRUE(store->multiSelection().isEmpty());
    menu->close();
    // Deleted by hand so that the search further down can only find a menu opened by the second
    // right click.
    delete menu;

    // Empty space opens no menu at all, not an empty one.
    QTest::mousePress(port(), Qt::RightButton, {}, at(7.5, Lane::audio(0))); // empty space
    EXPECT_FALSE(view->findChild<QMenu*>());
}

TEST_F(TimelineViewTest, ControlWheelZoomsWithinItsLimitsAndAPlainWheelScrolls)
{
    const auto wheel = [this](int delta, Qt::KeyboardModifiers modifiers) {
        // The angle delta is in eighths of a degree, so 120 is 15 degrees. The event goes directly
        // to the viewport and is handled before the lambda returns, so the zoom can be read at
        // once.
        const QPointF pos(400, 100);
        QWheelEvent event(pos, port()->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(port(), &event);
    };
    wheel(120, Qt::ControlModifier); // one notch: 15 degrees, +15 %
    EXPECT_NEAR(store->zoom(), 69, 1e-9);
    // Each notch multiplies the zoom by 0.85, so 60 of them would go far below the floor, and the
    // same number back up far above the ceiling.
    for (int i = 0; i < 60; ++i)
        wheel(-120, Qt::ControlModifier);
    // 8 s in 1000 points: fit 0.9 × 920 / 8 = 103.5, but the floor never exceeds 12.
    EXPECT_DOUBLE_EQ(store->zoom(), 12);
    for (int i = 0; i < 60; ++i)
        wheel(120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(store->zoom(), 400);
    // The document is the 8 s at 400 points each plus 240 points around them: 3440.
    EXPECT_NEAR(view->documentSize().width(), 8 * 400 + 240, 1e-9);
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), int(8 * 400 + 240 - port()->width()));

    // The two bars are summed so that the check holds whichever direction a plain wheel scrolls.
    const int scrolledBefore = view->horizontalScrollBar()->value() + view->verticalScrollBar()->value();
    view->resize(1000, 120); // room to scroll vertically
    wheel(-120, {});
    EXPECT_DOUBLE_EQ(store->zoom(), 400);
    EXPECT_NE(view->horizontalScrollBar()->value() + view->verticalScrollBar()->value(), scrolledBefore);
}

TEST_F(TimelineViewTest, AnotherProjectOpensAtTheStartWithTheLaneLabelsInView)
{
    store->setZoom(300); // 8 s = 2400 points: more than the view shows
    view->scrollContentTo({1500, 0});
    ASSERT_GT(view->horizontalScrollBar()->value(), 0);
    // An edit keeps the place the user scrolled to.
    store->mutate([](Project&) {});
    // An empty edit still tells the view that the store changed, but the project's id is the same,
    // so the scroll position must stay.
    EXPECT_GT(view->horizontalScrollBar()->value(), 0);

    Project other = store->project();
    // The copy differs only in its id, so any reset below is not caused by different content.
    other.id = QUuid::createUuid();
    store->loadProject(other);
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

TEST_F(TimelineViewTest, AnotherProjectAsksAgainForFilmStripTilesThatFailed)
{
    // The sample's media is nowhere: every tile's picture fails.
    const FilmStripFrames& frames = view->filmStripFrames();
    // Pictures are requested while painting and answered later, so wait until at least one was
    // asked for and none is outstanding.
    QTRY_VERIFY(frames.requestCount() > 0 && frames.pendingCount() == 0);
    const qsizetype asked = frames.requestCount();
    EXPECT_EQ(frames.frameCount(), 0);
    // Paints right away. The failed tiles are painted again, and the unchanged count shows that a
    // failure is remembered.
    port()->repaint();
    EXPECT_EQ(frames.requestCount(), asked) << "a repaint does not ask again";

    Project other = store->project();
    other.id = QUuid::createUuid();
    store->loadProject(other);
    port()->repaint();
    // The content, zoom and scroll position are the same, so the same tiles are asked for exactly
    // once more.
    EXPECT_EQ(frames.requestCount(), 2 * asked);
}

TEST_F(TimelineViewTest, APinchZoomsWithinTheSameLimits)
{
    const auto pinch = [this](double value) {
        const QPointF pos(400, 100);
        // The gesture's value is a relative change: 0.5 takes 60 to 60 × 1.5 = 90.
        QNativeGestureEvent event(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, pos, pos,
                                  port()->mapToGlobal(pos), value, QPointF());
        QApplication::sendEvent(port(), &event);
    };
    pinch(0.5);
    EXPECT_DOUBLE_EQ(store->zoom(), 90);
    // 90 × 0.01 = 0.9 is raised to 12; then 12 × 101 = 1212 is cut to 400.
    pinch(-0.99);
    EXPECT_DOUBLE_EQ(store->zoom(), 12);
    pinch(100);
    EXPECT_DOUBLE_EQ(store->zoom(), 400);
}

TEST_F(TimelineViewTest, HoveringOverTheEdgesOfTheSelectedItemShowsTheResizeCursor)
{
    const Selection clip = Selection::videoClip(project().videoClips[0].id);
    const QPoint nearEnd = at(4, Lane::video()) - QPoint(5, 0);
    moveTo(nearEnd);
    EXPECT_EQ(port()->cursor().shape(), Qt::ArrowCursor); // not selected
    store->setSelection(clip);
    // Another move gives the view a new hover to judge, now 6 points inside the edge at 4 s and
    // with the clip selected.
    moveTo(nearEnd + QPoint(-1, 0));
    EXPECT_EQ(port()->cursor().shape(), Qt::SizeHorCursor);
    moveTo(at(2, Lane::video()));
    EXPECT_EQ(port()->cursor().shape(), Qt::ArrowCursor);
    moveTo(at(0, Lane::video()) + QPoint(3, 0));
    EXPECT_EQ(port()->cursor().shape(), Qt::SizeHorCursor);
}

TEST_F(TimelineViewTest, SplitAndDuplicateFromTheContextMenu)
{
    // The playhead is in the first clip while the right click lands on the second, which tells
    // apart what each entry acts on.
    store->setPlayhead(1);
    QTest::mousePress(port(), Qt::RightButton, {}, at(5, Lane::video())); // the split cuts under the playhead
    auto* menu = view->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    // Entries are taken by position: 0 is Split at Playhead, 1 is Duplicate. The first clip
    // becomes pieces of 1 s and 3 s, so its duration is 1 afterwards.
    menu->actions()[0]->trigger();
    EXPECT_EQ(project().videoClips.size(), 3);
    EXPECT_DOUBLE_EQ(project().videoClips[0].timelineRange.duration, 1);
    menu->actions()[1]->trigger(); // duplicates the clicked clip
    EXPECT_EQ(project().videoClips.size(), 4);
    menu->close();
    delete menu;
}

TEST_F(TimelineViewTest, ThePlayheadFollowsThePlayerWhilePlayingAndScrollsAlong)
{
    test::RecordingPlayer player;
    view->setPlayer(&player);
    store->setZoom(300); // 8 s = 2400 points: more than the view shows
    store->setIsPlaying(true);
    EXPECT_TRUE(view->isFollowing());

    player.publishTime(2);
    // The line picks up the player's time some time later, so the check polls until it has
    // arrived.
    QTRY_COMPARE(view->playheadTime(), 2.0);
    // x for 2 s is 34 + 600 = 634, well inside the visible band, so nothing scrolls.
    EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
    player.publishTime(4); // x 1234: past the visible right edge − 40
    QTRY_COMPARE(view->playheadTime(), 4.0);
    EXPECT_EQ(view->horizontalScrollBar()->value(), 1234 - 60);

    // A press on the ruler holds the line until the settle time has passed.
    press(QPoint(view->toViewport(QPointF(view->timelineGeometry().xForTime(6), 10)).toPoint()));
    release(QPoint(view->toViewport(QPointF(view->timelineGeometry().xForTime(6), 10)).toPoint()));
    player.publishTime(7);
    // Real time passes here so that following has a chance to move the line wrongly; now stands
    // still, so the view is still settling.
    QTest::qWait(50);
    EXPECT_NEAR(view->playheadTime(), 6, 0.01);
    now += 0.61;
    // No new time is published: the 7 s that arrived while settling is taken up once the 0.6 s are
    // over.
    QTRY_COMPARE(view->playheadTime(), 7.0);

    store->setPlayhead(3);
    store->setIsPlaying(false);
    EXPECT_FALSE(view->isFollowing());
    // Once playback stops, the line goes by the store's playhead again and no longer by the
    // player's 7 s.
    EXPECT_DOUBLE_EQ(view->playheadTime(), 3);
}

TEST_F(TimelineViewTest, TheViewWatchesZoomAndEditsOfTheStore)
{
    // At zoom 60 the clips need 8 × 60 + 240 = 720 points, less than the view's width; at 300 they
    // need 2640.
    const int before = view->horizontalScrollBar()->maximum();
    store->setZoom(300);
    EXPECT_GT(view->horizontalScrollBar()->maximum(), before);
    store->mutate([](Project& p) { p = Project{}; });
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    // An empty project still fills the view, so neither direction can scroll.
    EXPECT_DOUBLE_EQ(view->documentSize().width(), 1000); // as wide as the view
    EXPECT_DOUBLE_EQ(view->documentSize().height(), 320);

    // The line starts where the store's playhead stands.
    store->setPlayhead(1.25);
    TimelineView other;
    // Attaching reads the current playhead; this view was not there to see it change.
    other.setStore(store.get());
    EXPECT_DOUBLE_EQ(other.playheadTime(), 1.25);
    // Without a store the view must still take a press and release, and the store it had before
    // must not notice them.
    other.setStore(nullptr);
    QTest::mousePress(other.viewport(), Qt::LeftButton, {}, QPoint(100, 80));
    QTest::mouseRelease(other.viewport(), Qt::LeftButton, {}, QPoint(100, 80));
    EXPECT_EQ(store->selection(), Selection());
}

} // namespace
} // namespace olvo
