/*
 * Checks that cutRanges turns a loose list of time ranges into a sorted list without overlaps,
 * very short pieces or numbers that are not finite. One table of input and expected lists runs
 * through a single loop.
 */
#include "document/CutRanges.h"

#include <gtest/gtest.h>

#include <limits>

namespace olvo {
namespace {

TEST(CutRangesTest, NormalisesRanges)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        QList<TimeRange> input;
        QList<TimeRange> expected;
    };
    // A range is a start and a duration. {1, 1} ends at 2, so {2.02, 1} begins 0.02 s later and
    // the two become 1 to 3.02, a duration of 2.02.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"short ones dropped, 0.01 s included", {{1, 0.01}, {2, 0.005}, {3, 0}, {4, -1}, {5, 0.011}}, {{5, 0.011}}},
        {"sorted by start", {{5, 1}, {1, 1}, {3, 1}}, {{1, 1}, {3, 1}, {5, 1}}},
        {"overlapping merged", {{1, 2}, {2, 2}}, {{1, 3}}},
        {"contained merged", {{1, 4}, {2, 1}}, {{1, 4}}},
        {"0.02 s apart merged", {{1, 1}, {2.02, 1}}, {{1, 2.02}}},
        {"0.03 s apart kept apart", {{1, 1}, {2.03, 1}}, {{1, 1}, {2.03, 1}}},
        {"chains merge", {{3.01, 1}, {1, 1}, {2, 1}}, {{1, 3.01}}},
        {"not finite dropped", {{nan, 1}, {1, nan}, {inf, 1}, {2, inf}, {-inf, 1}, {4, 1}}, {{4, 1}}},
    };
    for (const auto& c : cases) {
        const QList<TimeRange> result = cutRanges(c.input);
        // A different size ends the test here, as the loop below indexes both lists.
        ASSERT_EQ(result.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < result.size(); ++i) {
            EXPECT_DOUBLE_EQ(result[i].start, c.expected[i].start) << c.name << " #" << i;
            EXPECT_DOUBLE_EQ(result[i].duration, c.expected[i].duration) << c.name << " #" << i;
        }
    }
}

} // namespace
} // namespace olvo
