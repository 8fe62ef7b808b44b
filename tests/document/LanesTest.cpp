/*
 * Checks how timeline items are spread over rows: finding the lowest free row for a time span,
 * counting rows, and closing gaps by renumbering. Texts and audio clips count their lanes from 0
 * and overlays count their layers from 1, and the kinds don't block one another. Compaction must
 * keep the order of rows, leave a compact document unchanged, and cope with row numbers at both
 * ends of the 64-bit range.
 */
#include "document/Lanes.h"

#include "TimelineBuilders.h"

#include <gtest/gtest.h>

#include <limits>

namespace olvo {
namespace {

using test::makeAudio;
using test::makeOverlay;
using test::makeTextOnLane;

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

QList<qint64> textLanes(const Project& p)
{
    QList<qint64> lanes;
    for (const auto& t : p.textOverlays)
        lanes.append(t.lane);
    return lanes;
}

QList<qint64> overlayLayers(const Project& p)
{
    QList<qint64> layers;
    for (const auto& o : p.overlays)
        layers.append(o.layer);
    return layers;
}

TEST(LanesTest, AnEmptyDocumentHasOneRowOfEachKindAndNoGaps)
{
    Project p;
    // Overlay rows start at 1 and the other two at 0. The counts are 1 even without items, so an
    // empty document still has a row to show.
    EXPECT_EQ(freeOverlayLayer(p, 0, 1), 1);
    EXPECT_EQ(freeTextLane(p, 0, 1), 0);
    EXPECT_EQ(freeAudioLane(p, 0, 1), 0);
    EXPECT_EQ(textLaneCount(p), 1);
    EXPECT_EQ(overlayLayerCount(p), 1);
    EXPECT_EQ(audioLaneCount(p), 1);
    EXPECT_FALSE(hasLaneGaps(p));
    const Project before = p;
    compactLanes(p);
    EXPECT_EQ(p, before);
}

TEST(LanesTest, FreeSearchFindsTheLowestRowWithoutOverlap)
{
    struct Case {
        const char* name;
        QList<TextOverlay> texts;
        double start;
        double duration;
        qint64 lane;
    };
    // Spans overlap when each starts before the other ends, so touching ends are free, while a
    // zero-length span inside an item, at 2.5 in 0 to 5, is blocked. In the row found after a
    // raise, the item on lane 1 is listed before the one on lane 0: a single pass in list order
    // would miss it once lane 0 has raised the search to lane 1.
    const Case cases[] = {
        {"touching ends do not overlap", {makeTextOnLane(0, 5, 0)}, 5, 2, 0},
        {"a small overlap blocks", {makeTextOnLane(0, 5, 0)}, 4.9, 2, 1},
        {"ending where the item starts", {makeTextOnLane(2, 3, 0)}, 0, 2, 0},
        {"zero length at the item's start", {makeTextOnLane(0, 5, 0)}, 0, 0, 0},
        {"zero length at the item's end", {makeTextOnLane(0, 5, 0)}, 5, 0, 0},
        {"zero length inside the item", {makeTextOnLane(0, 5, 0)}, 2.5, 0, 1},
        {"lanes 0 and 1 busy", {makeTextOnLane(0, 5, 0), makeTextOnLane(1, 5, 1)}, 2, 1, 2},
        {"lanes 0 and 2 busy, 1 free", {makeTextOnLane(0, 5, 2), makeTextOnLane(1, 5, 0)}, 2, 1, 1},
        {"busy lane found again after a raise", {makeTextOnLane(0, 5, 1), makeTextOnLane(1, 5, 0)}, 2, 1, 2},
        {"a negative lane never blocks", {makeTextOnLane(0, 5, -1)}, 2, 1, 0},
    };
    for (const auto& c : cases) {
        Project p;
        p.textOverlays = c.texts;
        EXPECT_EQ(freeTextLane(p, c.start, c.duration), c.lane) << c.name;
    }
}

TEST(LanesTest, EachKindSearchesItsOwnRowsFromItsBase)
{
    Project p;
    p.overlays = {makeOverlay(0, 5, 1), makeOverlay(0, 5, 0)};
    p.audioClips = {makeAudio(0, 5, 0)};
    EXPECT_EQ(freeOverlayLayer(p, 1, 1), 2) << "layer 0 is never tried and never blocks";
    EXPECT_EQ(freeAudioLane(p, 1, 1), 1);
    EXPECT_EQ(freeTextLane(p, 1, 1), 0);
}

TEST(LanesTest, CountsAndGaps)
{
    Project onlyLayer3;
    onlyLayer3.overlays = {makeOverlay(0, 1, 3)};
    // The count comes from the highest row number and not from the number of rows in use: layer 3
    // alone gives 3, and lane 1 alone gives 2 because lanes start at 0.
    EXPECT_EQ(overlayLayerCount(onlyLayer3), 3);
    EXPECT_TRUE(hasLaneGaps(onlyLayer3));
    compactLanes(onlyLayer3);
    EXPECT_EQ(overlayLayers(onlyLayer3), QList<qint64>{1});

    Project bothOnLane1;
    bothOnLane1.textOverlays = {makeTextOnLane(0, 1, 1), makeTextOnLane(2, 1, 1)};
    EXPECT_EQ(textLaneCount(bothOnLane1), 2);
    EXPECT_TRUE(hasLaneGaps(bothOnLane1));
    compactLanes(bothOnLane1);
    EXPECT_EQ(textLanes(bothOnLane1), (QList<qint64>{0, 0}));

    Project audio;
    audio.audioClips = {makeAudio(0, 1, 0), makeAudio(0, 1, 1)};
    EXPECT_EQ(audioLaneCount(audio), 2);
    EXPECT_FALSE(hasLaneGaps(audio));
}

TEST(LanesTest, CompactionRenumbersEachKindKeepingItsOrder)
{
    Project p;
    p.textOverlays = {makeTextOnLane(0, 1, 0), makeTextOnLane(0, 1, 2), makeTextOnLane(0, 1, 5),
                      makeTextOnLane(3, 1, 2)};
    p.overlays = {makeOverlay(0, 1, 2), makeOverlay(0, 1, 4), makeOverlay(2, 1, 0)};
    p.audioClips = {makeAudio(0, 1, 3)};
    compactLanes(p);
    // The used lanes 0, 2 and 5 become 0, 1 and 2, and both items on lane 2 stay together on lane
    // 1.
    EXPECT_EQ(textLanes(p), (QList<qint64>{0, 1, 2, 1}));
    EXPECT_EQ(overlayLayers(p), (QList<qint64>{2, 3, 1})) << "layer 0 becomes layer 1";
    EXPECT_EQ(p.audioClips[0].lane, 0);
    EXPECT_FALSE(hasLaneGaps(p));

    const Project compact = p;
    compactLanes(p);
    EXPECT_EQ(p, compact);
}

TEST(LanesTest, OverlaysByLayerIsAStableSortByLayer)
{
    Project p;
    // Pairs with equal layers show that the sort keeps list order within a layer.
    p.overlays = {makeOverlay(0, 1, 2), makeOverlay(0, 1, 1), makeOverlay(0, 1, 2), makeOverlay(0, 1, 1)};
    const QList<OverlayClip> sorted = overlaysByLayer(p);
    ASSERT_EQ(sorted.size(), 4);
    EXPECT_EQ(sorted[0].id, p.overlays[1].id);
    EXPECT_EQ(sorted[1].id, p.overlays[3].id);
    EXPECT_EQ(sorted[2].id, p.overlays[0].id);
    EXPECT_EQ(sorted[3].id, p.overlays[2].id);
}

TEST(LanesTest, RowsAtTheEndsOfTheRangeSaturateInsteadOfOverflowing)
{
    Project p;
    p.textOverlays = {makeTextOnLane(0, 5, kMax)};
    p.audioClips = {makeAudio(0, 5, kMax)};
    p.overlays = {makeOverlay(0, 5, kMin), makeOverlay(0, 5, kMax)};
    // Lane numbers start at 0, so the count would be the highest lane plus one; at the largest
    // number that sum would overflow, and the count stays at the largest number.
    EXPECT_EQ(textLaneCount(p), kMax);
    EXPECT_EQ(audioLaneCount(p), kMax);
    EXPECT_EQ(overlayLayerCount(p), kMax);
    EXPECT_TRUE(hasLaneGaps(p));

    const QList<LaneSpan> full{{kMax - 1, 0, 5}, {kMax, 0, 5}};
    // Both of the last two rows are busy at 1 s, and the search stops at the last row instead of
    // wrapping round to negative numbers. At 6 s both items have ended, so the first row tried is
    // free.
    EXPECT_EQ(lowestFreeLane(full, kMax - 1, 1, 1), kMax) << "no row beyond the last";
    EXPECT_EQ(lowestFreeLane(full, kMax - 1, 6, 1), kMax - 1);

    compactLanes(p);
    EXPECT_EQ(textLanes(p), QList<qint64>{0});
    EXPECT_EQ(p.audioClips[0].lane, 0);
    // The order survives renumbering: the smallest possible layer becomes 1 and the largest 2.
    EXPECT_EQ(overlayLayers(p), (QList<qint64>{1, 2}));
    EXPECT_FALSE(hasLaneGaps(p));
}

} // namespace
} // namespace olvo
