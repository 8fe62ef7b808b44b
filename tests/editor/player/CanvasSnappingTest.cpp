// The snapping rule of a box moved on the canvas and when its feedback plays.
#include "editor/player/CanvasSnapping.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

struct SnapCase {
    const char* name;
    Point candidate;
    QSizeF unitExtent;
    double scale;
    QSizeF frame;
    Point expected;
    SnapGuides guides;
};

class SnapPositionTest : public testing::TestWithParam<SnapCase> {};

TEST_P(SnapPositionTest, SnapsAsTheRuleSays)
{
    const SnapCase& c = GetParam();
    const SnapResult result = snapPosition(c.candidate, c.unitExtent, c.scale, c.frame);
    EXPECT_NEAR(result.position.x, c.expected.x, 1e-12);
    EXPECT_NEAR(result.position.y, c.expected.y, 1e-12);
    EXPECT_EQ(result.guides, c.guides);
}

// Tolerances in a 400 × 400 frame are 0.025 of the frame on each axis.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnapPositionTest,
    testing::Values(
        // 10 pt right of the centre is caught (the tolerance itself holds) …
        SnapCase{"centreAtTolerance", {0.025, 0.3}, {0.1, 0.1}, 1, {400, 400}, {0, 0.3}, {SnapGuide::centerX}},
        // … 10.5 pt is not.
        SnapCase{"centreBeyondTolerance", {10.5 / 400, 0.3}, {0.1, 0.1}, 1, {400, 400}, {10.5 / 400, 0.3}, {}},
        // hw = 0.15: the left edge 0.01 inside the frame's edge snaps onto it.
        SnapCase{"leftEdge", {-0.34, 0.3}, {0.3, 0.1}, 1, {400, 400}, {-0.35, 0.3}, {SnapGuide::leftEdge}},
        SnapCase{"rightEdge", {0.34, 0.3}, {0.3, 0.1}, 1, {400, 400}, {0.35, 0.3}, {SnapGuide::rightEdge}},
        // y is up: the bottom edge is at −0.5 + hh.
        SnapCase{"bottomEdge", {0.3, -0.44}, {0.1, 0.1}, 1, {400, 400}, {0.3, -0.45}, {SnapGuide::bottomEdge}},
        SnapCase{"topEdge", {0.3, 0.44}, {0.1, 0.1}, 1, {400, 400}, {0.3, 0.45}, {SnapGuide::topEdge}},
        // Nearly as wide as the frame: centre and edges both in reach, the centre wins.
        SnapCase{"centreBeforeEdge", {0.01, 0.3}, {0.98, 0.1}, 1, {400, 400}, {0, 0.3}, {SnapGuide::centerX}},
        // Both axes at once.
        SnapCase{"bothAxes", {0.02, -0.02}, {0.1, 0.1}, 1, {400, 400}, {0, 0}, {SnapGuide::centerX, SnapGuide::centerY}},
        // Larger than the frame: hw = 0.6 puts the left-edge position at 0.1.
        SnapCase{"largerThanFrame", {0.11, 0.3}, {0.6, 0.1}, 2, {400, 400}, {0.1, 0.3}, {SnapGuide::leftEdge}},
        // The scale counts in the half extent.
        SnapCase{"scaled", {-0.29, 0.1}, {0.1, 0.1}, 4, {400, 400}, {-0.3, 0.1}, {SnapGuide::leftEdge}},
        // A frame under 1 pt counts as 1 pt: a tolerance of 10 frame widths.
        SnapCase{"tinyFrame", {3, 0.3}, {0.1, 0.1}, 1, {0, 400}, {0, 0.3}, {SnapGuide::centerX}}),
    [](const testing::TestParamInfo<SnapCase>& info) { return std::string(info.param.name); });

TEST(SnapFeedbackTest, PlaysOnlyWhenAMoveFirstSnaps)
{
    EXPECT_TRUE(guidesChangeGivesFeedback({}, {SnapGuide::centerX}));
    EXPECT_TRUE(guidesChangeGivesFeedback({}, {SnapGuide::centerX, SnapGuide::topEdge}));
    EXPECT_FALSE(guidesChangeGivesFeedback({SnapGuide::centerX}, {SnapGuide::leftEdge}));
    EXPECT_FALSE(guidesChangeGivesFeedback({SnapGuide::centerX}, {}));
    EXPECT_FALSE(guidesChangeGivesFeedback({}, {}));
}

} // namespace
} // namespace olvo
