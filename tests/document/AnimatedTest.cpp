#include "document/Animated.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

Keyframe<double> key(double time, double value, Easing easing = Easing::linear)
{
    Keyframe<double> k;
    k.time = time;
    k.value = value;
    k.easing = easing;
    return k;
}

AnimatedNumber animated(double base, QList<Keyframe<double>> keys)
{
    AnimatedNumber a{base};
    a.keyframes = std::move(keys);
    return a;
}

TEST(AnimatedTest, WithoutKeyframesTheBaseHoldsAtEveryTime)
{
    const AnimatedNumber a{7.5};
    for (double t : {-3.0, 0.0, 1.0, 1e9})
        EXPECT_EQ(a.value(t), 7.5) << t;
}

TEST(AnimatedTest, OneKeyframeHoldsItsValueEverywhere)
{
    const auto a = animated(1, {key(2, 5)});
    for (double t : {0.0, 2.0, 10.0})
        EXPECT_EQ(a.value(t), 5) << t;
}

struct EasingCase {
    Easing easing;
    double expected;
};

class EasingTest : public testing::TestWithParam<EasingCase> {};

TEST_P(EasingTest, FirstKeyframeShapesTheSegment)
{
    const auto [easing, expected] = GetParam();
    const auto a = animated(0, {key(0, 0, easing), key(2, 10)});
    EXPECT_DOUBLE_EQ(a.value(0.5), expected);
    // The later keyframe's easing is never consulted.
    const auto b = animated(0, {key(0, 0), key(2, 10, easing)});
    EXPECT_DOUBLE_EQ(b.value(0.5), 2.5);
}

INSTANTIATE_TEST_SUITE_P(Curves, EasingTest,
                         testing::Values(EasingCase{Easing::linear, 2.5}, EasingCase{Easing::easeIn, 0.625},
                                         EasingCase{Easing::easeOut, 4.375}, EasingCase{Easing::easeInOut, 1.25},
                                         EasingCase{Easing::hold, 0}));

TEST(AnimatedTest, EaseInOutMeetsAtTheMiddle)
{
    EXPECT_DOUBLE_EQ(easingCurve(Easing::easeInOut, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(easingCurve(Easing::easeInOut, 0.75), 0.875);
}

TEST(AnimatedTest, OutsideTheKeyframesTheEdgeValuesHoldAndBaseIsIgnored)
{
    const auto a = animated(100, {key(1, 3), key(2, 5)});
    EXPECT_EQ(a.value(-1), 3);
    EXPECT_EQ(a.value(1), 3);
    EXPECT_EQ(a.value(2), 5);
    EXPECT_EQ(a.value(50), 5);
}

TEST(AnimatedTest, StoredOrderDoesNotMatter)
{
    const auto sorted = animated(0, {key(0, 0), key(1, 10), key(3, -10)});
    const auto shuffled = animated(0, {key(3, -10), key(0, 0), key(1, 10)});
    for (double t = -0.5; t < 4; t += 0.25)
        EXPECT_DOUBLE_EQ(sorted.value(t), shuffled.value(t)) << t;
}

TEST(AnimatedTest, HoldShowsTheEarlierValueUpToTheInnerKeyframe)
{
    const auto a = animated(0, {key(0, 1, Easing::hold), key(2, 5), key(4, 9)});
    EXPECT_EQ(a.value(1), 1);
    EXPECT_EQ(a.value(2), 1);
    EXPECT_NEAR(a.value(2.000001), 5, 1e-4);
    EXPECT_EQ(a.value(3), 7);
    EXPECT_EQ(a.value(4), 9);
}

TEST(AnimatedTest, TwoKeyframesAtOneInnerTime)
{
    // A is stored first; at T the segment ending at T gives A's value, just
    // after T the segment from B applies, so A's easing is never used.
    const auto a = animated(0, {key(0, 0), key(2, 4, Easing::hold), key(2, 8), key(4, 2)});
    EXPECT_EQ(a.value(2), 4);
    EXPECT_DOUBLE_EQ(a.value(3), 5);
}

TEST(AnimatedTest, NanTimeFallsBackToTheLastValue)
{
    const auto a = animated(0, {key(0, 1), key(1, 2), key(2, 3)});
    EXPECT_EQ(a.value(std::numeric_limits<double>::quiet_NaN()), 3);
}

TEST(AnimatedTest, PointsAndSizesInterpolatePerComponent)
{
    AnimatedPoint p{Point{0, 0}};
    p.setKeyframe(Point{0, 0}, 0);
    p.setKeyframe(Point{1, -2}, 2);
    EXPECT_EQ(p.value(1), (Point{0.5, -1}));
    AnimatedSize s{Size{1, 1}};
    s.setKeyframe(Size{0, 4}, 0);
    s.setKeyframe(Size{2, 0}, 1);
    EXPECT_EQ(s.value(0.5), (Size{1, 2}));
}

TEST(AnimatedTest, SetKeyframeReplacesWithinTheToleranceAndInsertsOtherwise)
{
    AnimatedNumber a{1};
    a.setKeyframe(3, 1.0);
    const QUuid firstId = a.keyframes.front().id;
    a.setKeyframe(4, 1.0005);
    ASSERT_EQ(a.keyframes.size(), 1);
    EXPECT_EQ(a.keyframes.front().time, 1.0);
    EXPECT_EQ(a.keyframes.front().value, 4);
    EXPECT_EQ(a.keyframes.front().id, firstId);
    a.setKeyframe(5, 1.001); // computed difference is just below 0.001
    EXPECT_EQ(a.keyframes.size(), 1);
    a.setKeyframe(6, 1.002);
    a.setKeyframe(0, 0.5);
    ASSERT_EQ(a.keyframes.size(), 3);
    EXPECT_EQ(a.keyframes[0].time, 0.5);
    EXPECT_EQ(a.keyframes[1].time, 1.0);
    EXPECT_EQ(a.keyframes[2].time, 1.002);
    for (const auto& k : a.keyframes)
        EXPECT_EQ(k.easing, Easing::linear);
    EXPECT_EQ(a.base, 1) << "base never changes";
}

TEST(AnimatedTest, RemoveKeyframesRemovesEveryKeyframeAtTheTime)
{
    auto a = animated(2, {key(1, 1), key(1.0004, 2), key(3, 3), key(0.9996, 4)});
    a.removeKeyframes(1);
    ASSERT_EQ(a.keyframes.size(), 1);
    EXPECT_EQ(a.keyframes.front().time, 3);
    a.removeKeyframes(3);
    EXPECT_FALSE(a.isAnimated());
    EXPECT_EQ(a.value(0), 2);
}

TEST(AnimatedTest, EqualityComparesKeyframesExactly)
{
    auto a = animated(0, {key(1, 1)});
    auto b = a;
    EXPECT_EQ(a, b);
    b.keyframes[0].id = QUuid::createUuid();
    EXPECT_NE(a, b);
    const AnimatedNumber nan{std::numeric_limits<double>::quiet_NaN()};
    EXPECT_NE(nan, nan);
    EXPECT_EQ(AnimatedNumber{0.0}, AnimatedNumber{-0.0});
}

} // namespace
} // namespace olvo
