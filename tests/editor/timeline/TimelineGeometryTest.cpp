#include "editor/timeline/TimelineGeometry.h"

#include "document/EditorStore.h"
#include "document/TimelineBuilders.h"

#include <gtest/gtest.h>

#include <limits>

namespace olvo {
namespace {

using test::makeAudio;
using test::makeOverlay;
using test::makeTextOnLane;
using test::mainTrack;
using Lane = TimelineLane;

TEST(TimelineGeometryTest, AnEmptyProjectShowsOneRowOfEachKind)
{
    EditorStore store(Project{});
    const TimelineGeometry geo(&store, std::nullopt, 1000);
    const QList<Lane> expected{Lane::overlay(1), Lane::video(), Lane::text(0), Lane::audio(0)};
    EXPECT_EQ(geo.lanes(), expected);
    QStringList labels;
    for (const Lane& lane : geo.lanes())
        labels << TimelineGeometry::laneLabel(lane);
    EXPECT_EQ(labels, (QStringList{"V2", "V1", "T1", "A1"}));

    EXPECT_EQ(geo.laneRect(Lane::overlay(1)), QRectF(34, 28, 966, 26));
    EXPECT_EQ(geo.laneRect(Lane::video()), QRectF(34, 58, 966, 52));
    EXPECT_EQ(geo.laneRect(Lane::text(0)), QRectF(34, 114, 966, 22));
    EXPECT_EQ(geo.laneRect(Lane::audio(0)), QRectF(34, 140, 966, 30));
    EXPECT_DOUBLE_EQ(geo.contentHeight(), 180);
    EXPECT_DOUBLE_EQ(geo.contentWidth(), 600);
}

TEST(TimelineGeometryTest, RowsInBetweenAreShownEmptyAndTheHighestLayerIsOnTop)
{
    Project project = mainTrack({4});
    project.textOverlays = {makeTextOnLane(0, 1, 0), makeTextOnLane(0, 1, 2)};
    project.overlays = {makeOverlay(0, 1, 1), makeOverlay(0, 1, 3)};
    project.audioClips = {makeAudio(0, 1, 1)};
    EditorStore store(project);
    const TimelineGeometry geo(&store, std::nullopt, 800);
    const QList<Lane> expected{Lane::overlay(3), Lane::overlay(2), Lane::overlay(1), Lane::video(),
                               Lane::text(0),    Lane::text(1),    Lane::text(2),    Lane::audio(0),
                               Lane::audio(1)};
    EXPECT_EQ(geo.lanes(), expected);
    EXPECT_EQ(TimelineGeometry::laneLabel(Lane::overlay(3)), "V4");
    EXPECT_EQ(TimelineGeometry::laneLabel(Lane::audio(1)), "A2");
}

TEST(TimelineGeometryTest, WithoutAStoreItIsAnEmptyProjectAtZoom60)
{
    const TimelineGeometry geo(nullptr, std::nullopt, 700);
    EXPECT_FALSE(geo.hasStore());
    EXPECT_DOUBLE_EQ(geo.zoom(), 60);
    EXPECT_DOUBLE_EQ(geo.contentWidth(), 600);
    EXPECT_EQ(geo.lanes().size(), 4);
    EXPECT_TRUE(geo.isExtraLane(Lane::text(1)));
    EXPECT_TRUE(geo.isExtraLane(Lane::overlay(2)));
    EXPECT_FALSE(geo.isExtraLane(Lane::audio(0)));
}

TEST(TimelineGeometryTest, ItemsLieAtTheirTimeAndAreAtLeastThreePointsWide)
{
    EditorStore store(mainTrack({5}));
    const TimelineGeometry geo(&store, std::nullopt, 1000);
    EXPECT_EQ(geo.itemRect(Lane::video(), 2, 0), QRectF(154, 58, 3, 52));
    EXPECT_EQ(geo.itemRect(Lane::text(0), 1, 0.5), QRectF(94, 114, 30, 22));
    // A row that is not shown: no height, at the top.
    EXPECT_EQ(geo.itemRect(Lane::overlay(7), 0, 1), QRectF(34, 0, 60, 0));
    EXPECT_DOUBLE_EQ(geo.timeAt(10), 0);
    EXPECT_DOUBLE_EQ(geo.timeAt(154), 2);
    // 5 s at 60 + 240
    EXPECT_DOUBLE_EQ(geo.contentWidth(), 600);
    store.setZoom(200);
    EXPECT_DOUBLE_EQ(TimelineGeometry(&store, std::nullopt, 0).contentWidth(), 1240);
}

TEST(TimelineGeometryTest, TheDraggedKindGetsOneExtraRow)
{
    Project project = mainTrack({4});
    project.overlays = {makeOverlay(0, 1, 1)};
    EditorStore store(project);
    const TimelineGeometry geo(&store, LaneKind::overlay, 800);
    ASSERT_EQ(geo.lanes().first(), Lane::overlay(2));
    for (const Lane& lane : geo.lanes())
        EXPECT_EQ(geo.isExtraLane(lane), lane == Lane::overlay(2)) << TimelineGeometry::laneLabel(lane).toStdString();
    EXPECT_DOUBLE_EQ(geo.contentHeight(), 180 + 30);

    const TimelineGeometry audio(&store, LaneKind::audio, 800);
    EXPECT_EQ(audio.lanes().last(), Lane::audio(1));
    EXPECT_TRUE(audio.isExtraLane(Lane::audio(1)));
}

TEST(TimelineGeometryTest, DamagedNumbersStayWithinBounds)
{
    Project project = mainTrack({4});
    project.textOverlays = {makeTextOnLane(0, 1, std::numeric_limits<qint64>::max() - 1)};
    project.videoClips[0].timelineRange.duration = 1e300;
    EditorStore store(project);
    const TimelineGeometry geo(&store, LaneKind::text, 800);
    EXPECT_LE(geo.lanes().size(), 3 * TimelineGeometry::kMostLanesPerKind + 1);
    EXPECT_DOUBLE_EQ(geo.contentWidth(), TimelineGeometry::kWidestContent);

    store.setZoom(0);
    const TimelineGeometry flat(&store, std::nullopt, 800);
    EXPECT_DOUBLE_EQ(flat.timeAt(34), 0); // 0 / 0 is not a number: taken as 0
}

} // namespace
} // namespace olvo
