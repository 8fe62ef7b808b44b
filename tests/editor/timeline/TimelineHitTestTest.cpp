#include "editor/timeline/TimelineHitTest.h"

#include "document/EditorStore.h"
#include "document/TimelineBuilders.h"
#include "editor/timeline/TimelineGeometry.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using test::makeOverlay;
using test::makeSticker;
using test::makeTextOnLane;
using test::mainTrack;
using Lane = TimelineLane;

std::optional<Selection> hitAt(const EditorStore& store, QPointF point, std::optional<LaneKind> dragging = {})
{
    const TimelineGeometry geo(&store, dragging, 2000);
    const auto hit = timelineHitTest(geo, store.project(), point);
    if (!hit)
        return std::nullopt;
    return hit->selection;
}

TEST(TimelineHitTestTest, OverlappingItemsAreFoundInDrawingOrder)
{
    Project project = mainTrack({4});
    TextOverlay first = makeTextOnLane(0, 3, 0);
    TextOverlay second = makeTextOnLane(1, 2, 0);
    project.textOverlays = {first, second};
    project.stickers = {makeSticker(0, 4)};
    OverlayClip low = makeOverlay(0, 4, 1);
    OverlayClip alsoLow = makeOverlay(0, 4, 1);
    project.overlays = {low, alsoLow};
    EditorStore store(project);
    const TimelineGeometry geo(&store, std::nullopt, 2000);
    const double textY = geo.laneRect(Lane::text(0)).center().y();
    const double overlayY = geo.laneRect(Lane::overlay(1)).center().y();

    // Where both texts lie the later one wins; it also wins over the sticker.
    EXPECT_EQ(hitAt(store, {geo.xForTime(2), textY}), Selection::text(second.id));
    // Where only the sticker lies, the sticker.
    EXPECT_EQ(hitAt(store, {geo.xForTime(3.5), textY}), Selection::sticker(project.stickers[0].id));
    EXPECT_EQ(hitAt(store, {geo.xForTime(0.5), textY}), Selection::text(first.id));
    // Of two overlays on one layer the earlier one wins.
    EXPECT_EQ(hitAt(store, {geo.xForTime(2), overlayY}), Selection::overlay(low.id));
    // The ruler and the gaps between rows hold nothing.
    EXPECT_FALSE(hitAt(store, {geo.xForTime(2), 10}));
    EXPECT_FALSE(hitAt(store, {geo.xForTime(2), geo.laneRect(Lane::video()).bottom() + 2}));
}

TEST(TimelineHitTestTest, RectanglesAreWidenedByTwoPointsOnEachSide)
{
    Project project = mainTrack({2, 2});
    EditorStore store(project);
    const TimelineGeometry geo(&store, std::nullopt, 2000);
    const double y = geo.laneRect(Lane::video()).center().y();
    const QUuid a = project.videoClips[0].id;
    const QUuid b = project.videoClips[1].id;
    const double junction = geo.xForTime(2);
    EXPECT_EQ(hitAt(store, {junction + 2, y}), Selection::videoClip(a)); // the earlier clip first
    EXPECT_EQ(hitAt(store, {junction + 2.5, y}), Selection::videoClip(b));
    EXPECT_EQ(hitAt(store, {geo.xForTime(0) - 1, y}), Selection::videoClip(a));
    EXPECT_FALSE(hitAt(store, {geo.xForTime(4) + 2.5, y}));

    const auto hit = timelineHitTest(geo, store.project(), {junction + 1, y});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->frame, geo.itemRect(Lane::video(), 0, 2)); // not widened
    EXPECT_EQ(hit->range, (TimeRange{0, 2}));
}

TEST(TimelineHitTestTest, WithoutAStoreNothingIsHit)
{
    const TimelineGeometry geo(nullptr, std::nullopt, 1000);
    EXPECT_FALSE(timelineHitTest(geo, mainTrack({3}), {100, 80}));
}

TEST(TimelineHitTestTest, TimeRangesOfEveryKind)
{
    Project project = mainTrack({3});
    project.overlays = {makeOverlay(1, 2)};
    project.stickers = {makeSticker(0.5, 1)};
    project.audioClips = {test::makeAudio(2, 5)};
    EXPECT_EQ(timelineRangeOf(Selection::overlay(project.overlays[0].id), project), (TimeRange{1, 2}));
    EXPECT_EQ(timelineRangeOf(Selection::sticker(project.stickers[0].id), project), (TimeRange{0.5, 1}));
    EXPECT_EQ(timelineRangeOf(Selection::audio(project.audioClips[0].id), project), (TimeRange{2, 5}));
    EXPECT_EQ(timelineRangeOf(Selection::videoClip(project.videoClips[0].id), project), (TimeRange{0, 3}));
    EXPECT_FALSE(timelineRangeOf(Selection(), project));
    EXPECT_FALSE(timelineRangeOf(Selection::text(QUuid::createUuid()), project));
}

TEST(TimelineHitTestTest, TheRowUnderTheDraggedItemReachesOneRowPastTheStart)
{
    Project project = mainTrack({4});
    project.textOverlays = {makeTextOnLane(0, 1, 0), makeTextOnLane(0, 1, 1)};
    project.overlays = {makeOverlay(0, 1, 1)};
    EditorStore store(project);

    const TimelineGeometry texts(&store, LaneKind::text, 1000);
    const QRectF t0 = texts.laneRect(Lane::text(0));
    const QRectF t2 = texts.laneRect(Lane::text(2));
    EXPECT_EQ(timelineLaneIndex(texts, LaneKind::text, 0, 2), 0); // above every row
    EXPECT_EQ(timelineLaneIndex(texts, LaneKind::text, t0.bottom() + 1.9, 2), 0);
    EXPECT_EQ(timelineLaneIndex(texts, LaneKind::text, t0.bottom() + 2, 2), 1);
    EXPECT_EQ(timelineLaneIndex(texts, LaneKind::text, t2.center().y(), 2), 2);
    EXPECT_EQ(timelineLaneIndex(texts, LaneKind::text, 5000, 2), 2); // never further

    const TimelineGeometry overlays(&store, LaneKind::overlay, 1000);
    const QRectF v2 = overlays.laneRect(Lane::overlay(1));
    const QRectF v3 = overlays.laneRect(Lane::overlay(2));
    EXPECT_EQ(timelineLaneIndex(overlays, LaneKind::overlay, 500, 1), 1);
    EXPECT_EQ(timelineLaneIndex(overlays, LaneKind::overlay, v2.top() - 2, 1), 1);
    EXPECT_EQ(timelineLaneIndex(overlays, LaneKind::overlay, v2.top() - 2.5, 1), 2);
    EXPECT_EQ(timelineLaneIndex(overlays, LaneKind::overlay, v3.top() - 20, 1), 2);
}

} // namespace
} // namespace olvo
