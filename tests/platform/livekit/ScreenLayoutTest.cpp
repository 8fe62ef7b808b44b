// Layout of screen objects inside their containers, the rules of adding
// children, and the fit of a picture under a gravity: no GPU needed.
#include "platform/livekit/MixerTestSupport.h"
#include "platform/livekit/MixerError.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenObjectContainer.h"
#include "platform/livekit/VideoGravity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

using test::errorKindOf;

TEST(ScreenLayoutTest, ObjectsSitByTheirSizeMarginsAndAlignment)
{
    const LayoutMargins margins {5, 7, 3, 2}; // top, left, bottom, right
    struct Case {
        const char* name;
        QRectF area;
        QSizeF size;
        HorizontalAlignment horizontal;
        VerticalAlignment vertical;
        QRectF expected;
    };
    // With a free area of 91 x 72 inside the margins, the centred box starts at 7 + (91 - 20) / 2
    // = 42.5 and 5 + (72 - 10) / 2 = 36, so unequal margins shift the centre. At the far edges it
    // starts at 100 - 2 - 20 = 78 and 80 - 3 - 10 = 67. A side of 0 takes the whole free length,
    // and a free length below zero (6 - 9) counts as 0.
    const Case cases[] = {
        {"top left", {0, 0, 100, 80}, {20, 10}, HorizontalAlignment::left, VerticalAlignment::top, {7, 5, 20, 10}},
        {"centred", {0, 0, 100, 80}, {20, 10}, HorizontalAlignment::center, VerticalAlignment::middle,
         {42.5, 36, 20, 10}},
        {"bottom right", {0, 0, 100, 80}, {20, 10}, HorizontalAlignment::right, VerticalAlignment::bottom,
         {78, 67, 20, 10}},
        {"no size fills what the margins leave", {0, 0, 100, 80}, {0, 0}, HorizontalAlignment::right,
         VerticalAlignment::bottom, {7, 5, 91, 72}},
        {"a width alone", {0, 0, 100, 80}, {20, 0}, HorizontalAlignment::center, VerticalAlignment::top,
         {42.5, 5, 20, 72}},
        {"inside a container that does not start at the origin", {10, 20, 100, 80}, {20, 10},
         HorizontalAlignment::left, VerticalAlignment::top, {17, 25, 20, 10}},
        {"margins wider than the area", {0, 0, 6, 6}, {0, 0}, HorizontalAlignment::left, VerticalAlignment::top,
         {7, 5, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new object for each case, so no size or alignment carries over from the one before.
        ScreenObject object;
        object.setLayoutMargins(margins);
        object.setSize(c.size);
        object.setHorizontalAlignment(c.horizontal);
        object.setVerticalAlignment(c.vertical);
        EXPECT_EQ(object.frameIn(c.area), c.expected) << c.name;
    }
}

TEST(ScreenLayoutTest, BadGeometryIsRefusedAndLeavesTheObjectAsItWas)
{
    ScreenObject object;
    object.setSize({10, 10});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(errorKindOf([&] { object.setSize({-1, 10}); }), MixerError::Kind::invalidGeometry);
    EXPECT_EQ(errorKindOf([&] { object.setSize({10, nan}); }), MixerError::Kind::invalidGeometry);
    // The order is top, left, bottom, right, so the left margin is the negative one here.
    EXPECT_EQ(errorKindOf([&] { object.setLayoutMargins({0, -2, 0, 0}); }), MixerError::Kind::invalidGeometry);
    EXPECT_EQ(errorKindOf([&] { object.setLayoutMargins({infinity, 0, 0, 0}); }), MixerError::Kind::invalidGeometry);
    EXPECT_EQ(errorKindOf([&] { object.setCornerRadius(nan); }), MixerError::Kind::invalidGeometry);
    // Each setter has to check its values before it stores them: after five refusals the accepted
    // size and the default margins and radius are still there.
    EXPECT_EQ(object.size(), QSizeF(10, 10));
    EXPECT_EQ(object.layoutMargins(), LayoutMargins());
    EXPECT_EQ(object.cornerRadius(), 0);

    Screen screen;
    // One zero side, one negative side and one just past the limit, each next to a side that is
    // valid, so a single bad side is enough for a refusal.
    for (const QSize size : {QSize(0, 720), QSize(1280, -1), QSize(Screen::maxSide + 1, 720)})
        EXPECT_EQ(errorKindOf([&] { screen.setSize(size); }), MixerError::Kind::invalidScreenSize) << size.width();
    // 1280 x 720 is the size a new screen starts with, not one set here.
    EXPECT_EQ(screen.size(), QSize(1280, 720));
    screen.setSize({1080, 1920});
    EXPECT_EQ(screen.size(), QSize(1080, 1920));
}

TEST(ScreenLayoutTest, AChildThatHasAParentIsRefused)
{
    Screen screen;
    auto stage = std::make_shared<ScreenObjectContainer>();
    auto layer = std::make_shared<ScreenObject>();
    screen.addChild(stage);
    stage->addChild(layer);
    // What is added to the screen becomes a child of its root container, so the parent is the root
    // and not the screen.
    EXPECT_EQ(stage->parent(), &screen.root());
    EXPECT_EQ(layer->parent(), stage.get());

    // Already a child: of another container, of the same one, of the screen.
    auto other = std::make_shared<ScreenObjectContainer>();
    // A move takes two steps, removeChild and then addChild; adding alone never takes a child away
    // from its parent.
    EXPECT_EQ(errorKindOf([&] { other->addChild(layer); }), MixerError::Kind::childHasParent);
    EXPECT_EQ(errorKindOf([&] { stage->addChild(layer); }), MixerError::Kind::childHasParent);
    EXPECT_EQ(errorKindOf([&] { screen.addChild(stage); }), MixerError::Kind::childHasParent);
    EXPECT_EQ(layer->parent(), stage.get()) << "a refused add moves nothing";
    EXPECT_TRUE(other->children().empty());
    EXPECT_EQ(stage->children().size(), 1u);
    EXPECT_EQ(screen.root().children().size(), 1u);

    // No object, the container itself, a container that holds this one.
    EXPECT_EQ(errorKindOf([&] { other->addChild(nullptr); }), MixerError::Kind::invalidChild);
    EXPECT_EQ(errorKindOf([&] { other->addChild(other); }), MixerError::Kind::invalidChild);
    auto inner = std::make_shared<ScreenObjectContainer>();
    other->addChild(inner);
    // other already holds inner, so this add would close a ring in which each container owns the
    // other and a walk up the parents never ends.
    EXPECT_EQ(errorKindOf([&] { inner->addChild(other); }), MixerError::Kind::invalidChild);
    // The refused add must not have set the parent first.
    EXPECT_EQ(other->parent(), nullptr);

    // Removing: a stranger is left alone; a child is free to go elsewhere.
    stage->removeChild(*other);
    EXPECT_EQ(stage->children().size(), 1u);
    stage->removeChild(*layer);
    EXPECT_EQ(layer->parent(), nullptr);
    EXPECT_TRUE(stage->children().empty());
    // The same add was refused above; it works now because removeChild cleared the parent.
    other->addChild(layer);
    EXPECT_EQ(layer->parent(), other.get());
}

TEST(ScreenLayoutTest, ChildrenKeepTheOrderTheyWereAddedIn)
{
    ScreenObjectContainer container;
    auto a = std::make_shared<ScreenObject>();
    auto b = std::make_shared<ScreenObject>();
    auto c = std::make_shared<ScreenObject>();
    // Added as c, b, a, so neither the names nor the order of creation can give the expected
    // result by chance. Taking c out and adding it again puts it last: b, a, c.
    for (const auto& child : {c, b, a})
        container.addChild(child);
    container.removeChild(*c);
    container.addChild(c);
    ASSERT_EQ(container.children().size(), 3u);
    EXPECT_EQ(container.children()[0], b);
    EXPECT_EQ(container.children()[1], a);
    EXPECT_EQ(container.children()[2], c);
}

TEST(ScreenLayoutTest, AContainerThatGoesLetsItsChildrenGo)
{
    auto layer = std::make_shared<ScreenObject>();
    {
        auto stage = std::make_shared<ScreenObjectContainer>();
        // The container shares ownership of the layer, and the test's own pointer keeps the layer
        // alive past the end of the block.
        stage->addChild(layer);
    }
    // The parent is a plain pointer, so the container has to clear it as it goes. Otherwise it
    // would dangle, and the next add would be refused for a parent that no longer exists.
    EXPECT_EQ(layer->parent(), nullptr);
    ScreenObjectContainer next;
    EXPECT_NO_THROW(next.addChild(layer));
}

TEST(ScreenLayoutTest, GravityFitsAPictureToAnArea)
{
    struct Case {
        const char* name;
        QSizeF picture;
        QRectF area;
        VideoGravity gravity;
        QRectF expected;
    };
    // The aspect modes scale both sides by one factor and centre the result. Fitting 1920 x 1080
    // into 640 x 640 takes the smaller factor, 1/3: 640 x 360, with (640 - 360) / 2 = 140 above.
    // Filling takes the larger, 640 / 1080: about 1137.8 wide, starting near -248.9. The portrait
    // picture scales by 720 / 1920 = 0.375 to 405 x 720. An empty picture gives an empty rectangle
    // at the centre of the area, not a division by zero.
    const Case cases[] = {
        {"stretched", {1920, 1080}, {0, 0, 640, 640}, VideoGravity::resize, {0, 0, 640, 640}},
        {"whole picture, bands above and below", {1920, 1080}, {0, 0, 640, 640}, VideoGravity::resizeAspect,
         {0, 140, 640, 360}},
        {"area covered, sides cut", {1920, 1080}, {0, 0, 640, 640}, VideoGravity::resizeAspectFill,
         {320 - 640 * 1920 / 1080.0 / 2, 0, 640 * 1920 / 1080.0, 640}},
        {"portrait into landscape, offset area", {1080, 1920}, {100, 50, 1280, 720}, VideoGravity::resizeAspect,
         {100 + 640 - 202.5, 50, 405, 720}},
        {"empty picture", {0, 1080}, {0, 0, 640, 480}, VideoGravity::resizeAspectFill, {320, 240, 0, 0}},
    };
    for (const Case& c : cases) {
        const QRectF got = gravityRect(c.picture, c.area, c.gravity);
        // Compared with a tolerance, since factors such as 640 / 1080 have no exact binary form.
        EXPECT_NEAR(got.x(), c.expected.x(), 1e-9) << c.name;
        EXPECT_NEAR(got.y(), c.expected.y(), 1e-9) << c.name;
        EXPECT_NEAR(got.width(), c.expected.width(), 1e-9) << c.name;
        EXPECT_NEAR(got.height(), c.expected.height(), 1e-9) << c.name;
    }
}

} // namespace
} // namespace olvo
