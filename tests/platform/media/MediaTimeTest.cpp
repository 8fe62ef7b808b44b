/*
 * Pins down the arithmetic of times held as a whole value over a timescale, and of the ranges
 * built on them. Results are mostly compared as exact integers or fractions, so a drift of one
 * tick fails a test. Bad input and overflow must come out as invalid, indefinite or infinite
 * times, which the callers can test for.
 */
#include "platform/media/MediaTime.h"
#include "platform/media/MediaTimeRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

TEST(MediaTimeTest, FromSecondsRoundsToTheTimescale)
{
    EXPECT_EQ(MediaTime::fromSeconds(1.5).value(), 900);
    EXPECT_EQ(MediaTime::fromSeconds(1.5).timescale(), 600);
    EXPECT_EQ(MediaTime::fromSeconds(1.0 / 3.0, 600).value(), 200);
    // 0.0005 s is 0.3 of a 1/600 tick, so it rounds down to nothing.
    EXPECT_EQ(MediaTime::fromSeconds(0.0005, 600).value(), 0);
    EXPECT_EQ(MediaTime::fromSeconds(-0.25, 600).value(), -150);
    EXPECT_FALSE(MediaTime::fromSeconds(std::nan("")).isValid());
    EXPECT_TRUE(MediaTime::fromSeconds(std::numeric_limits<double>::infinity()).isPositiveInfinity());
    EXPECT_TRUE(MediaTime::fromSeconds(-std::numeric_limits<double>::infinity()).isNegativeInfinity());
    // Finite, but 6e32 ticks do not fit in 64 bits: the result saturates to infinity.
    EXPECT_TRUE(MediaTime::fromSeconds(1e30).isPositiveInfinity());
    EXPECT_FALSE(MediaTime::fromSeconds(1.0, 0).isValid());
    EXPECT_DOUBLE_EQ(MediaTime(900, 600).seconds(), 1.5);
    EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
}

TEST(MediaTimeTest, EqualityAndOrderAreExactAcrossTimescales)
{
    EXPECT_EQ(MediaTime(1, 2), MediaTime(300, 600));
    // 1001/30000 is about 0.033367 and 20/600 about 0.033333, so rounding both to 600ths before
    // comparing would make them equal.
    EXPECT_GT(MediaTime(1001, 30000), MediaTime(20, 600));
    EXPECT_LT(MediaTime(1000, 30000), MediaTime(21, 600));
    EXPECT_GT(MediaTime(1, 3), MediaTime(333333333, 1000000000));
    // -inf < numbers < +inf < indefinite < invalid
    const MediaTime ordered[] = {MediaTime::negativeInfinity(), MediaTime(-5, 1), MediaTime(7, 600),
        MediaTime::positiveInfinity(), MediaTime::indefinite(), MediaTime::invalid()};
    for (size_t i = 0; i + 1 < std::size(ordered); ++i)
        EXPECT_LT(ordered[i], ordered[i + 1]) << i;
    // Unlike NaN, an invalid time equals itself, which keeps the order above total.
    EXPECT_EQ(MediaTime::invalid(), MediaTime::invalid());
}

TEST(MediaTimeTest, SumsAreExactWhenTheCommonTimescaleFits)
{
    // The common timescale is 150: 5/150 + 6/150 = 11/150.
    const MediaTime sum = MediaTime(1, 30) + MediaTime(1, 25);
    EXPECT_EQ(sum, MediaTime(11, 150));
    EXPECT_EQ((MediaTime(20, 600) - MediaTime(1, 30)).value(), 0);
    // Two large prime timescales: rounded to the larger one.
    const MediaTime fine = MediaTime(1, 2147483629) + MediaTime(1, 2147483587);
    // The exact common timescale would be the product of the two, about 4.6e18. Each term is
    // instead about one tick of the larger timescale, which gives 2.
    EXPECT_EQ(fine.timescale(), 2147483629);
    EXPECT_EQ(fine.value(), 2);
}

TEST(MediaTimeTest, SpecialTimesPropagate)
{
    const MediaTime one(1, 1);
    EXPECT_TRUE((MediaTime::positiveInfinity() + one).isPositiveInfinity());
    EXPECT_TRUE((one - MediaTime::positiveInfinity()).isNegativeInfinity());
    EXPECT_FALSE((MediaTime::positiveInfinity() + MediaTime::negativeInfinity()).isValid());
    EXPECT_TRUE((MediaTime::indefinite() + one).isIndefinite());
    // Invalid wins over indefinite, as indefinite wins over numbers.
    EXPECT_FALSE((MediaTime::invalid() + MediaTime::indefinite()).isValid());
    // Overflow saturates and does not wrap round to a negative time.
    EXPECT_TRUE((MediaTime(std::numeric_limits<int64_t>::max(), 1) + one).isPositiveInfinity());
    EXPECT_TRUE((-MediaTime::positiveInfinity()).isNegativeInfinity());
}

TEST(MediaTimeTest, ConversionsRoundAsAsked)
{
    struct Case {
        MediaTime time;
        MediaTime::Rounding rounding;
        int64_t expected;
    };
    using R = MediaTime::Rounding;
    // 600/7 is about 85.71. Down means towards negative infinity, so -85.71 becomes -86, while
    // towardZero gives -85.
    const Case cases[] = {
        {MediaTime(1, 7), R::nearest, 86},
        {MediaTime(1, 7), R::down, 85},
        {MediaTime(1, 7), R::up, 86},
        {MediaTime(1, 7), R::towardZero, 85},
        {MediaTime(-1, 7), R::nearest, -86},
        {MediaTime(-1, 7), R::down, -86},
        {MediaTime(-1, 7), R::up, -85},
        {MediaTime(-1, 7), R::towardZero, -85},
        {MediaTime(1, 1200), R::nearest, 1}, // a half rounds away from zero
        {MediaTime(-1, 1200), R::nearest, -1},
    };
    for (const Case& c : cases) {
        const MediaTime converted = c.time.convertScale(600, c.rounding);
        EXPECT_EQ(converted.value(), c.expected) << c.time.toString().toStdString() << " rounding " << int(c.rounding);
        EXPECT_EQ(converted.timescale(), 600);
    }
    EXPECT_EQ(MediaTime(600, 600).multipliedByRatio(2, 3), MediaTime(400, 600));
    EXPECT_FALSE(MediaTime(600, 600).multipliedByRatio(1, 0).isValid());
}

TEST(MediaTimeTest, RangesContainTheirStartButNotTheirEnd)
{
    const MediaTimeRange range = MediaTimeRange::fromSeconds(1, 2);
    EXPECT_TRUE(range.containsTime(MediaTime(1, 1)));
    EXPECT_TRUE(range.containsTime(MediaTime(1799, 600)));
    EXPECT_FALSE(range.containsTime(MediaTime(3, 1)));
    EXPECT_FALSE(range.containsTime(MediaTime::invalid()));
    EXPECT_EQ(range.end(), MediaTime(3, 1));
    // An empty range sitting on the end is contained, although the end as a time is not.
    EXPECT_TRUE(range.containsRange(MediaTimeRange::fromSeconds(3, 0)));
    EXPECT_FALSE(range.containsRange(MediaTimeRange::fromSeconds(2.5, 1)));

    // [1, 3) and [2, 7) share [2, 3), one second long.
    EXPECT_EQ(range.intersection(MediaTimeRange::fromSeconds(2, 5)), MediaTimeRange::fromSeconds(2, 1));
    const MediaTimeRange apart = range.intersection(MediaTimeRange::fromSeconds(5, 1));
    EXPECT_TRUE(apart.isEmpty());
    // Ranges that do not meet give an empty range placed at the later start, still a valid one.
    EXPECT_EQ(apart.start, MediaTime(5, 1));
    EXPECT_FALSE(MediaTimeRange(MediaTime(0, 1), MediaTime(-1, 1)).isValid());
    // An invalid operand gives an invalid result, distinct from the empty one above.
    EXPECT_FALSE(range.intersection(MediaTimeRange()).isValid());
}

} // namespace
} // namespace olvo
