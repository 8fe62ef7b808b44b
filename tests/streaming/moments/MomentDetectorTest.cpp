#include "streaming/moments/MomentDetector.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

QDateTime at(double seconds)
{
    return start.addMSecs(qint64(seconds * 1000));
}

// Feeds `count` messages spread evenly over [from, to) and returns how many fired.
int feed(MomentDetector& detector, int count, double from, double to)
{
    int fired = 0;
    for (int i = 0; i < count; ++i)
        fired += detector.observe(at(from + (to - from) * i / count)) ? 1 : 0;
    return fired;
}

TEST(MomentDetectorTest, AnEmptyDetectorFiresOnTheSixthMessageWithinTheBurst)
{
    MomentDetector detector;
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(detector.observe(at(i))) << i;
    EXPECT_TRUE(detector.observe(at(5)));
    EXPECT_EQ(detector.lastFired(), at(5));
}

TEST(MomentDetectorTest, TheCooldownSilencesReportsButKeepsCounting)
{
    MomentDetector detector;
    feed(detector, 6, 0, 1);
    ASSERT_EQ(detector.lastFired(), at(5.0 / 6));
    // A flood during the cooldown never fires...
    EXPECT_EQ(feed(detector, 100, 1, 45), 0);
    EXPECT_EQ(detector.recent().size(), 106u);
    // ...and a message exactly 45 s after the report may fire again, if it bursts.
    MomentDetector quiet;
    feed(quiet, 6, 0, 1);
    const QDateTime fired = *quiet.lastFired();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(quiet.observe(fired.addMSecs(40'000 + i * 1000)));
    EXPECT_TRUE(quiet.observe(fired.addMSecs(45'000)));
}

TEST(MomentDetectorTest, TheBurstMustBeStrictlyFasterThanThreeAndAHalfTimesTheBaseline)
{
    const struct {
        int older;
        int burst;
        bool fires;
    } cases[] = {
        {100, 34, false}, // 4.25 against 100 / 82 × 3.5 ≈ 4.27
        {100, 35, true},  // 4.375
        {41, 14, false},  // exactly 1.75 against 1.75: the test is strict
        {41, 15, true},
        {0, 5, false},    // below the fewest messages a burst needs
        {1, 6, true},     // one older message is the least baseline
    };
    for (const auto& c : cases) {
        MomentDetector detector;
        // The older messages all arrive 82 s before the burst starts (and stay in the
        // window until it ends); a flood like that fires
        // at once, and its cooldown is long over when the burst comes.
        for (int i = 0; i < c.older; ++i)
            detector.observe(at(18));
        int fired = 0;
        bool last = false;
        for (int i = 0; i < c.burst; ++i) {
            last = detector.observe(at(100 + 7.0 * i / c.burst));
            fired += last ? 1 : 0;
        }
        // Only the message that completes the burst may fire.
        EXPECT_EQ(last, c.fires) << c.older << " older, " << c.burst << " in the burst";
        EXPECT_EQ(fired, c.fires ? 1 : 0) << c.older << " older, " << c.burst << " in the burst";
    }
}

TEST(MomentDetectorTest, TheWindowAndTheBurstKeepTheirEdges)
{
    MomentDetector detector;
    detector.observe(at(0));
    detector.observe(at(90)); // exactly 90 s old: stays
    EXPECT_EQ(detector.recent().size(), 2u);
    detector.observe(at(200)); // more than 90 s after everything: only it remains
    ASSERT_EQ(detector.recent().size(), 1u);
    EXPECT_EQ(detector.recent().front(), at(200));

    // A date exactly 8 s old counts in the burst: six messages at 0 and 8 s fire on the sixth.
    MomentDetector edge;
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(edge.observe(at(300)));
    EXPECT_TRUE(edge.observe(at(308)));
}

} // namespace
} // namespace olvo
