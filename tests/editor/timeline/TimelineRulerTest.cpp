/*
 * Checks which tick spacing the ruler picks for a zoom, which ticks it lists for a visible
 * stretch, and the text of clocks and clip badges. Zero, NaN and infinite input must yield no
 * ticks.
 */
#include "editor/timeline/TimelineRuler.h"

#include "document/DocumentBuilders.h"
#include "engine/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

TEST(TimelineRulerTest, TheIntervalIsTheFirstThatSpansSixtyTwoPoints)
{
    struct Case {
        double zoom;
        double interval;
    };
    // At zoom 60 one second is 60 points, just short of 62, so the step is 2 s; at 62 it fits
    // exactly. Zoom 0 falls back to the longest step.
    for (const Case& c : {Case{60, 2}, Case{62, 1}, Case{124, 0.5}, Case{10, 10}, Case{400, 0.5},
                          Case{0.017, 7200}, Case{0.02, 3600}, Case{0, 7200}})
        EXPECT_DOUBLE_EQ(rulerInterval(c.zoom), c.interval) << c.zoom;
}

TEST(TimelineRulerTest, TicksStartAtTheLastMultipleBeforeTheVisibleLeftEdge)
{
    // At zoom 60 (every 2 s), visible content from x 300 to x 700: from 4.43 s to 11.1 s.
    EXPECT_EQ(rulerTicks(60, 300, 700), (QList<double>{4, 6, 8, 10}));
    EXPECT_EQ(rulerTicks(60, 0, 200), (QList<double>{0, 2}));
    EXPECT_TRUE(rulerTicks(0, 0, 1000).isEmpty());
    EXPECT_TRUE(rulerTicks(std::nan(""), 0, 1000).isEmpty());
    EXPECT_TRUE(rulerTicks(60, 0, std::numeric_limits<double>::infinity()).isEmpty());
    // The visible span in seconds overflows to infinity here, so the tick count needs a bound of
    // its own.
    EXPECT_TRUE(rulerTicks(1e-300, 0, 1e9).size() < 100000);
    // Rounds to the nearest second before splitting, and minutes run past 59.
    EXPECT_EQ(formatClock(59.5), "01:00");
    EXPECT_EQ(formatClock(3600), "60:00");
}

TEST(TimelineRulerTest, BadgesTellSpeedAndDirectionOrTheDuration)
{
    struct Case {
        double speed;
        bool reversed;
        const char* badge;
    };
    // Below 100 two significant digits remain, so 1.234 gives 1.2, while 99.6 rounds up to a plain
    // 100.
    for (const Case& c : {Case{1, false, "3.0s"}, Case{2, true, "2× · REV"}, Case{0.5, false, "0.5×"},
                          Case{0.25, false, "0.25×"}, Case{1, true, "REV"}, Case{1.234, false, "1.2×"},
                          Case{100, false, "100×"}, Case{99.6, false, "100×"}, Case{250, false, "250×"},
                          Case{99.4, false, "99×"}}) {
        VideoClip clip = test::makeClip("a", 0, 3);
        clip.speed = c.speed;
        clip.isReversed = c.reversed;
        EXPECT_EQ(clipBadgeText(clip), QString::fromUtf8(c.badge)) << c.speed;
    }
}

} // namespace
} // namespace olvo
