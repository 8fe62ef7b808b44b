/*
 * Checks the helpers that treat the keyframes of many properties as one row of times: merging and
 * finding times, keying a whole clip or transform at once, and removing a time again. Merging
 * decides which times a clip reports, and the nearest-time search then works on that merged list.
 */
#include "document/ItemKeyframes.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(ItemKeyframesTest, MergedTimesDropNearDuplicatesOfTheLastKeptTime)
{
    struct Case {
        QList<double> in;
        QList<double> out;
    };
    // Times are sorted first, and a time closer than about a thirtieth of a second to the last
    // kept one is dropped. In the unsorted row 0.03 falls to 0.0, and 0.06 is then measured from
    // 0.0, not from the dropped 0.03, so it stays.
    const Case cases[] = {
        {{}, {}},
        {{1.0, 1.033}, {1.0}},
        {{1.0, 1.034}, {1.0, 1.034}},
        {{0.06, 0.0, 0.03}, {0.0, 0.06}},
        {{2, 2, 2}, {2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mergedKeyframeTimes(c.in), c.out);
}

TEST(ItemKeyframesTest, NearestTimeIncludesTheToleranceAndPrefersTheEarlierOnATie)
{
    const QList<double> times{1.0, 2.0, 3.0};
    // 1.5 is 0.5 s from both 1.0 and 2.0, exactly the tolerance: it still counts, and the earlier
    // time wins.
    EXPECT_EQ(nearestTime(times, 1.5, 0.5), 1.0);
    EXPECT_EQ(nearestTime(times, 2.25, 0.25), 2.0);
    EXPECT_EQ(nearestTime(times, 2.4, 0.3), std::nullopt);
    EXPECT_EQ(nearestTime({}, 0, 10), std::nullopt);
}

TEST(ItemKeyframesTest, ClipTimesCollectEveryListedPropertyButNotTheFilter)
{
    VideoClip clip;
    EXPECT_TRUE(clipKeyframeTimes(clip).isEmpty());
    EXPECT_FALSE(clipHasKeyframes(clip));
    clip.filter = Filter{QStringLiteral("vivid"), AnimatedNumber{1.0}};
    clip.filter->intensity.setKeyframe(0.2, 5);
    EXPECT_FALSE(clipHasKeyframes(clip)) << "filter intensity is keyed on its own";

    // The keys are set out of order at 3, 1 and 1.02 s. The result is sorted, and 1.02 merges into
    // 1.
    clip.mask.size.setKeyframe(Size{1, 1}, 3);
    clip.volume.setKeyframe(0.5, 1);
    clip.transform.position.setKeyframe(Point{0.1, 0.1}, 1.02);
    EXPECT_TRUE(clipHasKeyframes(clip));
    EXPECT_EQ(clipKeyframeTimes(clip), (QList<double>{1, 3}));
    EXPECT_EQ(nearestClipKeyframeTime(clip, 2.5, 0.5), 3.0);
    EXPECT_EQ(nearestClipKeyframeTime(clip, 2.0, 0.5), std::nullopt);
}

TEST(ItemKeyframesTest, AddingKeysEveryPropertyWithItsCurrentValue)
{
    VideoClip clip;
    clip.transform.scale.setKeyframe(1, 0);
    clip.transform.scale.setKeyframe(3, 2);
    clip.color.contrast = AnimatedNumber{0.4};
    addClipKeyframes(clip, 1);

    int animatedCount = 0;
    forEachClipProperty(clip, [&](const auto& property) { animatedCount += property.isAnimated() ? 1 : 0; });
    EXPECT_EQ(animatedCount, 16);
    EXPECT_EQ(clip.transform.scale.keyframes.size(), 3);
    // Scale runs from 1 at 0 s to 3 at 2 s, so the key added at 1 s takes the value in between, 2,
    // and the curve keeps its course.
    EXPECT_EQ(clip.transform.scale.value(1), 2);
    EXPECT_EQ(clip.color.contrast.keyframes.size(), 1);
    EXPECT_EQ(clip.color.contrast.value(7), 0.4);
    EXPECT_EQ(clip.mask.center.keyframes.front().value, (Point{0.5, 0.5}));

    // Keying again within the tolerance keeps one keyframe per property.
    addClipKeyframes(clip, 1.0005);
    EXPECT_EQ(clip.color.contrast.keyframes.size(), 1);
}

TEST(ItemKeyframesTest, RemovingLeavesOneKeyframeAsAStaticValue)
{
    Transform t;
    addTransformKeyframes(t, 0);
    t.opacity.setKeyframe(0.5, 1);
    t.opacity.setKeyframe(0.2, 2);
    t.scale.setKeyframe(2, 2);

    // Position has a single key at 0 s and none at 1 s, yet it becomes static, because a property
    // left with one key is flattened whether or not this call removed one. Opacity goes from three
    // keys to two and stays animated.
    removeTransformKeyframes(t, 1);
    EXPECT_EQ(t.opacity.keyframes.size(), 2) << "two left stay animated";
    EXPECT_FALSE(t.position.isAnimated()) << "one left becomes static";
    EXPECT_EQ(t.position.base, (Point{0, 0}));

    removeTransformKeyframes(t, 0);
    EXPECT_FALSE(t.scale.isAnimated());
    EXPECT_EQ(t.scale.base, 2) << "the remaining keyframe's value becomes the base";
    EXPECT_FALSE(t.opacity.isAnimated());
    EXPECT_EQ(t.opacity.base, 0.2);
    EXPECT_TRUE(transformKeyframeTimes(t).isEmpty());
}

TEST(ItemKeyframesTest, FilterIntensityReadsAndWritesOnlyAnExistingFilter)
{
    VideoClip clip;
    EXPECT_EQ(clip.filterIntensity(), AnimatedNumber{1.0});
    // Without a filter there is nothing to hold the intensity, so the write is dropped and creates
    // no filter.
    clip.setFilterIntensity(AnimatedNumber{0.3});
    EXPECT_FALSE(clip.filter.has_value());
    clip.filter = Filter{QStringLiteral("mono"), AnimatedNumber{1.0}};
    clip.setFilterIntensity(AnimatedNumber{0.3});
    EXPECT_EQ(clip.filter->intensity.base, 0.3);
    EXPECT_EQ(clip.filterIntensity().base, 0.3);
}

} // namespace
} // namespace olvo
