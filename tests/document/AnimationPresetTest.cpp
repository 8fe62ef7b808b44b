#include "document/AnimationPreset.h"

#include <gtest/gtest.h>

#include <limits>
#include <numbers>

namespace olvo {
namespace {

using Direction = AnimationPreset::Direction;

TEST(AnimationPresetTest, TheAnimationCatalogues)
{
    const QStringList ids{"fade", "zoomIn", "zoomOut", "slideLeft", "slideUp", "spin", "bounce"};
    const QStringList entranceNames{"Fade in", "Zoom in", "Zoom out", "Slide", "Rise", "Spin", "Bounce"};
    const QStringList exitNames{"Fade out", "Zoom out", "Grow out", "Slide", "Rise", "Spin", "Bounce"};
    const QStringList images{"circle.lefthalf.filled", "plus.magnifyingglass", "minus.magnifyingglass",
                             "arrow.left",             "arrow.up",             "arrow.clockwise",
                             "arrow.up.and.down"};
    const auto& entrances = AnimationPreset::entrancePresets();
    const auto& exits = AnimationPreset::exitPresets();
    ASSERT_EQ(entrances.size(), 7);
    ASSERT_EQ(exits.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(entrances[i], (AnimationPreset{ids[i], entranceNames[i], images[i], Direction::entrance}));
        EXPECT_EQ(exits[i], (AnimationPreset{ids[i], exitNames[i], images[i], Direction::exit}));
    }
    EXPECT_EQ(&AnimationPreset::exitPresets(), &exits) << "made once";
    EXPECT_EQ(fromRawValue<Direction>(QStringLiteral("exit")), Direction::exit);
    EXPECT_EQ(fromRawValue<Direction>(QStringLiteral("Exit")), std::nullopt);
}

TEST(AnimationPresetTest, AnimationLookupIsExact)
{
    EXPECT_EQ(AnimationPreset::preset(QStringLiteral("fade"), Direction::exit)->name, QStringLiteral("Fade out"));
    EXPECT_EQ(AnimationPreset::preset(QStringLiteral("fade"), Direction::exit)->systemImage,
              QStringLiteral("circle.lefthalf.filled"));
    EXPECT_EQ(AnimationPreset::preset(QStringLiteral("fade"), Direction::entrance)->name, QStringLiteral("Fade in"));
    EXPECT_FALSE(AnimationPreset::preset(QStringLiteral("Fade"), Direction::entrance));
    EXPECT_FALSE(AnimationPreset::preset(std::nullopt, Direction::entrance));
}

template <typename T>
QList<QPair<double, T>> keys(const Animated<T>& property)
{
    QList<QPair<double, T>> out;
    for (const auto& keyframe : property.keyframes)
        out.append({keyframe.time, keyframe.value});
    return out;
}

AnimationPreset preset(const char* id, Direction direction)
{
    return *AnimationPreset::preset(QString::fromLatin1(id), direction);
}

TEST(AnimationPresetTest, ApplyingWritesTheKeysOfTheWindow)
{
    using Keys = QList<QPair<double, double>>;
    const double turn = 2 * std::numbers::pi;
    struct Case {
        const char* id;
        Direction direction;
        double duration;
        double length;
        Keys opacity;
        Keys scale;
        Keys rotation;
    };
    const Case cases[] = {
        {"fade", Direction::entrance, 0.5, 4, {{0, 0}, {0.5, 1}}, {}, {}},
        {"fade", Direction::exit, 0.5, 4, {{3.5, 1}, {4, 0}}, {}, {}},
        {"zoomIn", Direction::exit, 3, 2, {{0, 1}, {2, 0}}, {{0, 1}, {2, 0.4}}, {}},
        {"zoomIn", Direction::entrance, 1, 5, {{0, 0}, {1, 1}}, {{0, 0.4}, {1, 1}}, {}},
        {"zoomOut", Direction::entrance, 1, 5, {{0, 0}, {1, 1}}, {{0, 1.6}, {1, 1}}, {}},
        {"zoomOut", Direction::exit, 1, 5, {{4, 1}, {5, 0}}, {{4, 1}, {5, 1.6}}, {}},
        {"spin", Direction::entrance, 1, 5, {{0, 0}, {1, 1}}, {}, {{0, -turn}, {1, 0}}},
        {"spin", Direction::exit, 1, 5, {{4, 1}, {5, 0}}, {}, {{4, 0}, {5, turn}}},
        {"bounce", Direction::entrance, 1, 5, {}, {{0, 0.3}, {0.6, 1.15}, {1, 1}}, {}},
        {"bounce", Direction::exit, 1, 5, {}, {{4, 0.3}, {4.6, 1.15}, {5, 1}}, {}},
        {"fade", Direction::entrance, 0, 4, {{0, 1}}, {}, {}},
        {"bounce", Direction::exit, 0, 4, {}, {{4, 1}}, {}},
    };
    for (const auto& c : cases) {
        Transform transform;
        preset(c.id, c.direction).apply(transform, c.duration, c.length);
        const std::string name = std::string(c.id) + " " + rawValueView(c.direction).data();
        EXPECT_EQ(keys(transform.opacity), c.opacity) << name;
        EXPECT_EQ(keys(transform.scale).size(), c.scale.size()) << name;
        for (qsizetype i = 0; i < std::min(c.scale.size(), keys(transform.scale).size()); ++i) {
            EXPECT_NEAR(keys(transform.scale)[i].first, c.scale[i].first, 1e-12) << name;
            EXPECT_EQ(keys(transform.scale)[i].second, c.scale[i].second) << name;
        }
        EXPECT_EQ(keys(transform.rotation), c.rotation) << name;
        EXPECT_EQ(transform.opacity.base, 1) << name << ": no base changes";
        EXPECT_EQ(transform.scale.base, 1) << name;
    }
}

TEST(AnimationPresetTest, SlidesEndAtTheCentre)
{
    Transform text;
    text.position = AnimatedPoint{Point{0, -0.3}};
    preset("slideUp", Direction::entrance).apply(text, 0.5, 3);
    EXPECT_EQ(keys(text.position), (QList<QPair<double, Point>>{{0, {0, -0.9}}, {0.5, {0, 0}}}));
    EXPECT_EQ(text.position.value(2), (Point{0, 0}));
    EXPECT_EQ(text.position.base, (Point{0, -0.3}));

    Transform clip;
    preset("slideLeft", Direction::exit).apply(clip, 1, 3);
    EXPECT_EQ(keys(clip.position), (QList<QPair<double, Point>>{{2, {0, 0}}, {3, {-0.75, 0}}}));
}

TEST(AnimationPresetTest, ApplyingAddsToWhatIsThereAndKeepsIdsAndEasings)
{
    Transform transform;
    preset("fade", Direction::entrance).apply(transform, 0.5, 4);
    preset("fade", Direction::exit).apply(transform, 0.5, 4);
    EXPECT_EQ(transform.opacity.keyframes.size(), 4);

    Transform zoomed;
    preset("zoomIn", Direction::entrance).apply(zoomed, 1, 4);
    zoomed.opacity.keyframes[0].easing = Easing::easeOut;
    const QUuid firstId = zoomed.opacity.keyframes[0].id;
    const auto scale = zoomed.scale;
    preset("fade", Direction::entrance).apply(zoomed, 1, 4);
    EXPECT_EQ(zoomed.scale, scale);
    EXPECT_EQ(keys(zoomed.opacity), (QList<QPair<double, double>>{{0, 0}, {1, 1}}));
    EXPECT_EQ(zoomed.opacity.keyframes[0].id, firstId);
    EXPECT_EQ(zoomed.opacity.keyframes[0].easing, Easing::easeOut);

    Transform untouched;
    AnimationPreset unknown = preset("fade", Direction::entrance);
    unknown.id = QStringLiteral("wobble");
    unknown.apply(untouched, 1, 4);
    preset("fade", Direction::entrance).apply(untouched, std::numeric_limits<double>::quiet_NaN(), 4);
    preset("fade", Direction::exit).apply(untouched, 1, std::numeric_limits<double>::infinity());
    EXPECT_EQ(untouched, Transform{});
}

} // namespace
} // namespace olvo
