/*
 * Checks how a playhead clamps scrub times, limits how often it publishes, times its settling, and
 * how the static helpers propose scroll and zoom values. Time comes from a clock the tests move by
 * hand, so nothing waits in real time. The scroll and zoom cases need no playhead object.
 */
#include "editor/timeline/TimelinePlayhead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace olvo {
namespace {

// The closure holds its own shared pointer to the time, so a test that adds to *now moves the
// clock the playhead already has.
struct ManualClock {
    std::shared_ptr<double> now = std::make_shared<double>(100);
    TimelinePlayhead::Clock clock() const
    {
        return [now = now] { return *now; };
    }
};

TEST(TimelinePlayheadTest, ScrubbingIsHeldInsideTheProject)
{
    ManualClock clock;
    TimelinePlayhead playhead(clock.clock());
    EXPECT_DOUBLE_EQ(playhead.scrub(12, 10, false).time, 10);
    EXPECT_DOUBLE_EQ(playhead.playheadTime(), 10);
    EXPECT_DOUBLE_EQ(playhead.scrub(-3, 10, false).time, 0);
    EXPECT_DOUBLE_EQ(playhead.scrub(std::nan(""), 10, false).time, 0);
    EXPECT_DOUBLE_EQ(playhead.scrub(std::numeric_limits<double>::infinity(), 10, false).time, 10);
    EXPECT_DOUBLE_EQ(playhead.scrub(4, 0, false).time, 0);
}

TEST(TimelinePlayheadTest, PublicationIsLimitedToThirtyTimesASecondExceptTheLast)
{
    ManualClock clock;
    TimelinePlayhead playhead(clock.clock());
    EXPECT_TRUE(playhead.scrub(1, 10, false).publish);
    *clock.now += 0.05;
    EXPECT_TRUE(playhead.scrub(2, 10, false).publish);
    *clock.now += 0.01;
    // 0.01 s after the last publication, under the 1/30 s (0.033 s) spacing.
    EXPECT_FALSE(playhead.scrub(3, 10, false).publish);
    EXPECT_DOUBLE_EQ(playhead.playheadTime(), 3); // the line moves all the same
    *clock.now += 0.01;
    EXPECT_TRUE(playhead.scrub(3.5, 10, true).publish);
}

TEST(TimelinePlayheadTest, TheSettleTimeRunsForSixTenthsOfASecond)
{
    ManualClock clock;
    TimelinePlayhead playhead(clock.clock());
    EXPECT_FALSE(playhead.isSettling());
    playhead.settle();
    *clock.now += 0.59;
    EXPECT_TRUE(playhead.isSettling());
    *clock.now += 0.02;
    EXPECT_FALSE(playhead.isSettling());
}

TEST(TimelinePlayheadTest, FollowingScrollsOnlyWhenTheLineLeavesTheBand)
{
    // Visible 1000 … 1800.
    EXPECT_FALSE(TimelinePlayhead::followScroll(1800 - 41, 1000, 1800));
    // 40 points from the right edge still counts as inside; one point closer scrolls so that the
    // line stands 60 points from the left edge.
    EXPECT_FALSE(TimelinePlayhead::followScroll(1800 - 40, 1000, 1800));
    EXPECT_DOUBLE_EQ(*TimelinePlayhead::followScroll(1800 - 39, 1000, 1800), 1800 - 39 - 60);
    EXPECT_DOUBLE_EQ(*TimelinePlayhead::followScroll(999, 1000, 1800), 939);
    // 30 − 60 would be −30, so it is held at 0.
    EXPECT_DOUBLE_EQ(*TimelinePlayhead::followScroll(30, 100, 900), 0);
    EXPECT_FALSE(TimelinePlayhead::followScroll(std::nan(""), 0, 900));
}

TEST(TimelinePlayheadTest, WheelAndPinchProposeAZoom)
{
    // One percent per unit: 60 × 1.10 = 66.
    EXPECT_DOUBLE_EQ(TimelinePlayhead::wheelZoom(10, 60), 66);
    EXPECT_DOUBLE_EQ(TimelinePlayhead::wheelZoom(-50, 60), 30);
    EXPECT_DOUBLE_EQ(TimelinePlayhead::pinchZoom(0.5, 60), 90);
}

} // namespace
} // namespace olvo
