#include "editor/timeline/SnapEngine.h"

#include "document/TimelineBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

using Kind = SnapEngine::Candidate::Kind;

TEST(SnapEngineTest, TheToleranceIsInclusiveAndMeasuredInPoints)
{
    const SnapEngine engine(12);
    const QList<SnapEngine::Candidate> at5{{5, Kind::clipEdge}};
    // 12 points at 64 per second: 0.1875 s (exact in binary)
    EXPECT_TRUE(engine.snap(5.1875, at5, 64));
    EXPECT_TRUE(engine.snap(4.8125, at5, 64));
    EXPECT_FALSE(engine.snap(5 + 12.01 / 64, at5, 64));
    EXPECT_TRUE(engine.snap(6, at5, 12));      // 1 s at 12 per second
    EXPECT_FALSE(engine.snap(5.031, at5, 400)); // 0.03 s at the largest zoom
    EXPECT_FALSE(engine.snap(5, at5, 0));
    EXPECT_FALSE(engine.snap(5, at5, -10));
    EXPECT_FALSE(engine.snap(std::nan(""), at5, 60));
}

TEST(SnapEngineTest, TheNearestWinsAndTiesGoToTheEarlierCandidate)
{
    const SnapEngine engine(12);
    const QList<SnapEngine::Candidate> candidates{
        {2.1, Kind::playhead}, {1.9, Kind::clipEdge}, {2.05, Kind::clipEdge}, {2.05, Kind::projectEnd}};
    const auto chosen = engine.snap(2, candidates, 60);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (SnapEngine::Candidate{2.05, Kind::clipEdge}));

    const QList<SnapEngine::Candidate> tie{{2.1, Kind::playhead}, {1.9, Kind::clipEdge}};
    EXPECT_EQ(engine.snap(2, tie, 60)->kind, Kind::playhead);
}

TEST(SnapEngineTest, TimelineCandidatesLeaveOutTheDraggedItemAndTimedItemsOtherThanClips)
{
    Project project = test::mainTrack({2, 3});
    project.overlays = {test::makeOverlay(1, 2)};
    project.textOverlays = {test::makeText(0.5, 1)};
    project.audioClips = {test::makeAudio(0.7, 9)};
    const QUuid overlayID = project.overlays[0].id;

    const QList<SnapEngine::Candidate> all = SnapEngine::timelineCandidates(project, 1.5, QUuid());
    const QList<SnapEngine::Candidate> expected{{0, Kind::projectStart}, {1.5, Kind::playhead},
                                                {9.7, Kind::projectEnd}, {0, Kind::clipEdge},
                                                {2, Kind::clipEdge},     {2, Kind::clipEdge},
                                                {5, Kind::clipEdge},     {1, Kind::clipEdge},
                                                {3, Kind::clipEdge}};
    EXPECT_EQ(all, expected);

    const QList<SnapEngine::Candidate> withoutOverlay = SnapEngine::timelineCandidates(project, 1.5, overlayID);
    EXPECT_EQ(withoutOverlay, expected.mid(0, 7));
    // A proposed 0.1 s at zoom 60 goes to the project's start.
    EXPECT_EQ(SnapEngine(12).snap(0.1, all, 60)->kind, Kind::projectStart);
}

} // namespace
} // namespace olvo
