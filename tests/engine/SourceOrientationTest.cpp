/*
 * Checks how SourceOrientation::fromTransform() turns a matrix into a number of quarter turns and
 * a flip, with a table of bare coefficients and one whole AffineTransform.
 */
#include "engine/SourceOrientation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace olvo {
namespace {

TEST(SourceOrientationTest, FromPreferredTransforms)
{
    struct Case {
        const char* name;
        double a, b, c, d;
        SourceOrientation expected;
    };
    const double r44 = 44 * std::numbers::pi / 180;
    const double r46 = 46 * std::numbers::pi / 180;
    // The expected turns fit the angle of (a, b) rounded to quarter turns, and the flip a negative
    // a·d − b·c. For −1, 0, 0, 1 the angle is 180 degrees and the determinant −1, hence {2, true}.
    const Case cases[] = {
        {"identity", 1, 0, 0, 1, {0, false}},
        {"a quarter turn", 0, 1, -1, 0, {1, false}},
        {"a half turn", -1, 0, 0, -1, {2, false}},
        {"a quarter turn back wraps to 3", 0, -1, 1, 0, {3, false}},
        {"a horizontal flip", -1, 0, 0, 1, {2, true}},
        {"a vertical flip", 1, 0, 0, -1, {0, true}},
        {"44 degrees rounds down", std::cos(r44), std::sin(r44), -std::sin(r44), std::cos(r44), {0, false}},
        {"46 degrees rounds up", std::cos(r46), std::sin(r46), -std::sin(r46), std::cos(r46), {1, false}},
        {"scaled: only the angle counts", 0, 2, -2, 0, {1, false}},
        {"not a number", NAN, 0, 0, 1, {0, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SourceOrientation::fromTransform(c.a, c.b, c.c, c.d), c.expected) << c.name;
    // The translation plays no part.
    EXPECT_EQ(SourceOrientation::fromTransform(AffineTransform{0, 1, -1, 0, 1080, 0}), (SourceOrientation{1, false}));
}

} // namespace
} // namespace olvo
