// Compositing a screen on the screen actor with Mesa's software renderer:
// what lands in which pixel, and when objects are asked for pictures.
#include "platform/livekit/ScreenRenderer.h"

#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GlTexture.h"
#include "platform/gpu/GpuContext.h"
#include "platform/gpu/GpuTestSupport.h"
#include "platform/livekit/MixerTestSupport.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"

#include <GLES3/gl3.h>

#include <gtest/gtest.h>

namespace olvo {
namespace {

using test::bgraOf;
using test::ImageObject;
using test::near;
using test::solidImage;

// Colours are written blue, green, red, alpha, so the last number is the alpha.
const Bgra black {0, 0, 0, 255};

// Runs each test against a small 64 x 48 screen. The renderer is made, used and destroyed on the
// actor's thread, where the GPU context is. The test thread waits for each job it posts, so
// between two calls it can read the objects and their counters without a job of its own running.
class ScreenRendererTest : public testing::Test {
protected:
    void SetUp() override
    {
        actor = std::make_unique<ScreenActor>(QStringLiteral("test.screen"));
        // The wait matters: renderer is a plain member, and the test body uses it as soon as SetUp
        // returns.
        actor->run([this] { renderer = std::make_unique<ScreenRenderer>(); }).waitForFinished();
        screen.setSize({64, 48});
    }

    void TearDown() override
    {
        // Objects may hold textures of the actor's context: they go there.
        actor->run([this] {
                 // The locals of the test body are gone by now, so the screen may hold the last
                 // reference to an object, and removing it here destroys it on the actor's thread.
                 // The loop asks for the children afresh each time because every removal changes
                 // the list.
                 while (!screen.root().children().empty())
                     screen.removeChild(*screen.root().children().back());
                 // Also on the actor's thread and before the actor itself goes, since the renderer
                 // was made there.
                 renderer.reset();
             })
            .waitForFinished();
    }

    BgraImage render(ScreenRenderer::Options options = {})
    {
        // result() blocks until the frame is done, which is what lets the job capture options by
        // reference.
        return actor->run([&](GpuContext& context) { return renderer->render(screen, context, options); }).result();
    }

    // Changes the scene on the actor's thread and returns when the change is made. Because it
    // waits, a job may capture locals of the test by reference.
    template <typename F>
    void onActor(F job)
    {
        actor->run(std::move(job)).waitForFinished();
    }

    std::unique_ptr<ScreenActor> actor;
    std::unique_ptr<ScreenRenderer> renderer;
    Screen screen;
};

// The red square covers 8 to 39 both ways, the blue one 24 to 55 across and 16 to 39 down. The
// pixels checked lie in red alone, in blue alone, in both and in neither, so a wrong order or a
// wrong blend shows up in at least one of them.
TEST_F(ScreenRendererTest, ChildrenAreDrawnInTheOrderAddedEachOverTheOnesBefore)
{
    const QColor red(255, 0, 0);
    const QColor blue(0, 0, 255, 128); // half covering
    auto stage = std::make_shared<ScreenObjectContainer>(); // no size: the whole screen
    auto back = std::make_shared<ImageObject>(solidImage({32, 32}, red));
    back->setSize({32, 32});
    back->setLayoutMargins({8, 8, 0, 0});
    auto front = std::make_shared<ImageObject>(solidImage({32, 24}, blue));
    front->setSize({32, 24});
    front->setLayoutMargins({16, 24, 0, 0});
    onActor([&] {
        screen.addChild(stage);
        stage->addChild(back);
        stage->addChild(front);
    });

    BgraImage frame = render();
    ASSERT_EQ(frame.width(), 64);
    ASSERT_EQ(frame.height(), 48);
    EXPECT_TRUE(near(frame.pixel(2, 2), black)) << "the screen is opaque black where nothing is drawn";
    EXPECT_TRUE(near(frame.pixel(10, 10), bgraOf(red)));
    EXPECT_TRUE(near(frame.pixel(50, 30), {128, 0, 0, 255})) << "half blue over black";
    // Premultiplied blue is 128 with alpha 128. The red below keeps 255 * (1 - 128 / 255) = 127.
    EXPECT_TRUE(near(frame.pixel(28, 20), {128, 0, 127, 255})) << "half blue over red: premultiplied over";
    EXPECT_TRUE(near(frame.pixel(39, 39), {128, 0, 127, 255})) << "the last pixel of the red square";
    EXPECT_TRUE(near(frame.pixel(40, 39), {128, 0, 0, 255})) << "one past it";

    // Moving the red square to the end brings it to the front.
    onActor([&] {
        // An object with a parent cannot be added again, so it has to be removed first; the add
        // then places it last in the drawing order.
        stage->removeChild(*back);
        stage->addChild(back);
    });
    frame = render();
    EXPECT_TRUE(near(frame.pixel(28, 20), bgraOf(red)));
    // Blue is still drawn where red does not cover it, so the order changed and nothing was lost.
    EXPECT_TRUE(near(frame.pixel(50, 30), {128, 0, 0, 255}));
}

// Opaque and blended pictures alternate, so each kind follows the other. The veil covers columns 0
// to 15, the patch 8 to 39 in the top 16 rows, and the second veil 20 to 27. Column 12 therefore
// shows opaque over blended, and column 24 blended over opaque.
TEST_F(ScreenRendererTest, OpaquePicturesReplaceWhatTheyCoverAndTheNextOnesBlendAgain)
{
    // Hands in its image as opaque.
    class OpaqueObject : public ScreenObject {
    public:
        explicit OpaqueObject(QImage image)
            : m_image(std::move(image))
        {
        }

    protected:
        std::optional<ScreenImage> makeImage(GpuContext&) override { return ScreenImage::fromOpaqueImage(m_image); }

    private:
        QImage m_image;
    };
    const QColor blue(0, 0, 255, 128); // half covering
    auto hidden = std::make_shared<ImageObject>(solidImage({64, 48}, QColor(0, 255, 0))); // under the whole-frame one
    auto ground = std::make_shared<OpaqueObject>(solidImage({64, 48}, QColor(255, 0, 0)));
    auto veil = std::make_shared<ImageObject>(solidImage({16, 48}, blue));
    veil->setSize({16, 48});
    auto patch = std::make_shared<OpaqueObject>(solidImage({32, 16}, QColor(255, 255, 0)));
    patch->setSize({32, 16});
    patch->setLayoutMargins({0, 8, 0, 0});
    auto veilAgain = std::make_shared<ImageObject>(solidImage({8, 48}, blue));
    veilAgain->setSize({8, 48});
    veilAgain->setLayoutMargins({0, 20, 0, 0});
    onActor([&] {
        for (const auto& object : std::initializer_list<std::shared_ptr<ScreenObject>> {hidden, ground, veil, patch, veilAgain})
            screen.addChild(object);
    });

    for (int pass = 0; pass < 2; ++pass) { // the second one after the blend state of the first
        BgraImage frame = render();
        EXPECT_TRUE(near(frame.pixel(60, 40), {0, 0, 255, 255})) << "the opaque ground hides what is under it";
        EXPECT_TRUE(near(frame.pixel(4, 40), {128, 0, 127, 255})) << "half blue over the ground";
        EXPECT_TRUE(near(frame.pixel(12, 4), {0, 255, 255, 255})) << "the opaque patch over the veil";
        EXPECT_TRUE(near(frame.pixel(36, 4), {0, 255, 255, 255}));
        // Yellow under half blue: green and red each keep 127, and blue adds 128.
        EXPECT_TRUE(near(frame.pixel(24, 4), {128, 127, 127, 255})) << "half blue over the patch: blended again";
        EXPECT_TRUE(near(frame.pixel(24, 30), {128, 0, 127, 255})) << "half blue over the ground";
        // Without this the second pass would find nothing changed and would not draw again.
        onActor([&] { screen.root().invalidateLayout(); });
    }
}

TEST_F(ScreenRendererTest, NestedContainersLayOutInsideEachOther)
{
    const QColor green(0, 255, 0);
    auto panel = std::make_shared<ScreenObjectContainer>();
    panel->setSize({40, 30});
    panel->setLayoutMargins({0, 0, 4, 4});
    panel->setHorizontalAlignment(HorizontalAlignment::right);
    panel->setVerticalAlignment(VerticalAlignment::bottom);
    auto badge = std::make_shared<ImageObject>(solidImage({10, 6}, green));
    badge->setSize({10, 6});
    badge->setHorizontalAlignment(HorizontalAlignment::center);
    badge->setVerticalAlignment(VerticalAlignment::middle);
    onActor([&] {
        screen.addChild(panel);
        panel->addChild(badge);
    });

    const BgraImage frame = render();
    // Bounds are in screen pixels, not relative to the container, and are set by the render
    // before. The panel starts at 64 - 4 - 40 = 20 and 48 - 4 - 30 = 14, the badge in its middle
    // at 20 + (40 - 10) / 2 = 35 and 14 + (30 - 6) / 2 = 26.
    EXPECT_EQ(panel->bounds(), QRectF(20, 14, 40, 30));
    EXPECT_EQ(badge->bounds(), QRectF(35, 26, 10, 6));
    // The first and last pixels of the badge, then the ones just outside: 35 + 10 - 1 = 44 is its
    // last column, 26 + 6 - 1 = 31 its last row.
    EXPECT_TRUE(near(frame.pixel(35, 26), bgraOf(green)));
    EXPECT_TRUE(near(frame.pixel(44, 31), bgraOf(green)));
    EXPECT_TRUE(near(frame.pixel(34, 26), black));
    EXPECT_TRUE(near(frame.pixel(45, 31), black));

    // A new screen size moves what is aligned to its far edges.
    onActor([&] { screen.setSize({80, 48}); });
    const BgraImage wider = render();
    ASSERT_EQ(wider.width(), 80);
    // The panel moves to 80 - 4 - 40 = 36 and takes the badge with it, to 36 + 15 = 51. No object
    // was touched, so the screen's new size alone has to renew the layout of everything below it.
    EXPECT_EQ(badge->bounds(), QRectF(51, 26, 10, 6));
    EXPECT_TRUE(near(wider.pixel(51, 26), bgraOf(green)));
    EXPECT_TRUE(near(wider.pixel(35, 26), black));
}

TEST_F(ScreenRendererTest, ObjectsAreAskedForPicturesOnlyWhenTheirLayoutIsStale)
{
    auto stage = std::make_shared<ScreenObjectContainer>();
    auto a = std::make_shared<ImageObject>(solidImage({8, 8}, Qt::red));
    a->setSize({8, 8});
    auto b = std::make_shared<ImageObject>(solidImage({8, 8}, Qt::green));
    b->setSize({8, 8});
    b->setLayoutMargins({0, 16, 0, 0});
    onActor([&] {
        screen.addChild(stage);
        stage->addChild(a);
        stage->addChild(b);
    });

    // The first render uses up the initial stale state, so the counts after it come from the
    // changes made below.
    render();
    EXPECT_EQ(a->asks(), 1) << "a new object is asked";
    EXPECT_EQ(b->asks(), 1);
    EXPECT_FALSE(a->isLayoutInvalid());
    const int64_t drawn = renderer->framesDrawn();
    render();
    EXPECT_EQ(a->asks(), 1) << "nothing stale, nobody asked";
    EXPECT_EQ(renderer->framesDrawn(), drawn) << "nothing changed, nothing drawn again";

    // The two numbers are the asks that one change adds, not running totals.
    struct Step {
        const char* name;
        std::function<void()> change;
        int asksOfA;
        int asksOfB;
    };
    // The steps build on each other: the fourth sets the size the third already set and must
    // therefore cost nothing. A change to the container reaches both children, while a change to
    // one child leaves its sibling alone.
    const Step steps[] = {
        {"the object itself", [&] { a->invalidateLayout(); }, 1, 0},
        {"its container: every child", [&] { stage->invalidateLayout(); }, 1, 1},
        {"a new size", [&] { b->setSize({6, 8}); }, 0, 1},
        {"the same size again", [&] { b->setSize({6, 8}); }, 0, 0},
        {"a new place through the container", [&] { stage->setLayoutMargins({2, 0, 0, 0}); }, 1, 1},
        {"a corner radius: drawn again, not asked", [&] { a->setCornerRadius(2); }, 0, 0},
    };
    for (const Step& step : steps) {
        // Read before the change, so an ask made by the setter itself would be counted as well as
        // those made by the render.
        const int beforeA = a->asks();
        const int beforeB = b->asks();
        onActor(step.change);
        render();
        EXPECT_EQ(a->asks() - beforeA, step.asksOfA) << step.name;
        EXPECT_EQ(b->asks() - beforeB, step.asksOfB) << step.name;
    }
}

TEST_F(ScreenRendererTest, AnObjectWithNothingNewKeepsItsLastPictureAndANullImageClearsIt)
{
    auto layer = std::make_shared<ImageObject>(solidImage({16, 16}, Qt::blue));
    layer->setSize({16, 16});
    onActor([&] { screen.addChild(layer); });
    EXPECT_TRUE(near(render().pixel(4, 4), bgraOf(Qt::blue)));

    // From here makeImage answers nullopt. That is a different answer from a null image, which the
    // last part of the test hands in.
    layer->setAnswering(false);
    onActor([&] { layer->invalidateLayout(); });
    EXPECT_TRUE(near(render().pixel(4, 4), bgraOf(Qt::blue))) << "none: the last picture stays";

    // A new size makes the layout stale, so the object is asked again and again answers none. The
    // 16 x 16 picture it had is squeezed into 16 x 8, which leaves row 12 black.
    onActor([&] { layer->setSize({16, 8}); });
    const BgraImage squeezed = render();
    EXPECT_TRUE(near(squeezed.pixel(4, 4), bgraOf(Qt::blue))) << "the last picture fills the new rectangle";
    EXPECT_TRUE(near(squeezed.pixel(4, 12), black));

    layer->setAnswering(true);
    // The object does answer now, with an image that has nothing in it, and this replaces the blue
    // picture.
    layer->setImage(QImage());
    onActor([&] { layer->invalidateLayout(); });
    EXPECT_TRUE(near(render().pixel(4, 4), black)) << "a null image: nothing drawn from now on";
}

TEST_F(ScreenRendererTest, AnObjectThatFailsToDrawKeepsItsPictureAndTheOthersAreDrawn)
{
    class FailingObject : public ImageObject {
    public:
        using ImageObject::ImageObject;
        bool failing = false;

    protected:
        std::optional<ScreenImage> makeImage(GpuContext& context) override
        {
            // Thrown on the actor's thread in the middle of the layout; the render has to catch it
            // there, or result() would pass it on to the test.
            if (failing)
                throw std::runtime_error("no picture");
            return ImageObject::makeImage(context);
        }
    };
    auto failing = std::make_shared<FailingObject>(solidImage({8, 8}, Qt::red));
    failing->setSize({8, 8});
    auto next = std::make_shared<ImageObject>(solidImage({8, 8}, Qt::green));
    next->setSize({8, 8});
    next->setLayoutMargins({0, 16, 0, 0});
    onActor([&] {
        screen.addChild(failing);
        screen.addChild(next);
    });
    // Gives the failing object a red picture to fall back on; without this render it would have
    // none to keep.
    render();
    failing->failing = true;
    // A new colour for the second object: blue in the frame shows that it was asked after the
    // failure, where green would only show its old picture.
    next->setImage(solidImage({8, 8}, Qt::blue));
    onActor([&] { screen.root().invalidateLayout(); });
    const BgraImage frame = render();
    EXPECT_TRUE(near(frame.pixel(2, 2), bgraOf(Qt::red)));
    EXPECT_TRUE(near(frame.pixel(18, 2), bgraOf(Qt::blue))) << "the objects after it are laid out and drawn";
}

TEST_F(ScreenRendererTest, HiddenObjectsAndEverythingInThemAreLeftOut)
{
    auto stage = std::make_shared<ScreenObjectContainer>();
    auto layer = std::make_shared<ImageObject>(solidImage({8, 8}, Qt::red));
    layer->setSize({8, 8});
    onActor([&] {
        screen.addChild(stage);
        stage->addChild(layer);
        // Hidden before the first render, so the layer has never been asked and its count must
        // stay 0.
        stage->setVisible(false);
    });
    EXPECT_TRUE(near(render().pixel(2, 2), black));
    EXPECT_EQ(layer->asks(), 0) << "a hidden container's children are not laid out";
    // Showing the container again is enough: the layer gets its first ask in the next render
    // without being invalidated by the test.
    onActor([&] { stage->setVisible(true); });
    EXPECT_TRUE(near(render().pixel(2, 2), bgraOf(Qt::red)));
    // This time the object itself is hidden, inside a visible container. It already has a picture,
    // which must not be drawn.
    onActor([&] { layer->setVisible(false); });
    EXPECT_TRUE(near(render().pixel(2, 2), black));
}

// The square covers 4 to 43, so with a radius of 12 its first corner curves around the point (16,
// 16). The centre of pixel (5, 5) is 10.5 * 1.414 = 14.8 away and lies outside; that of (9, 9) is
// 9.2 away and lies inside.
TEST_F(ScreenRendererTest, CornersAreRoundedByTheCornerRadius)
{
    auto layer = std::make_shared<ImageObject>(solidImage({40, 40}, Qt::white));
    layer->setSize({40, 40});
    layer->setLayoutMargins({4, 4, 0, 0});
    layer->setCornerRadius(12);
    onActor([&] { screen.addChild(layer); });
    const BgraImage frame = render();
    const Bgra white {255, 255, 255, 255};
    EXPECT_TRUE(near(frame.pixel(5, 5), black)) << "outside the rounded corner";
    EXPECT_TRUE(near(frame.pixel(42, 42), black));
    EXPECT_TRUE(near(frame.pixel(24, 4), white)) << "the middle of the top edge";
    EXPECT_TRUE(near(frame.pixel(4, 24), white)) << "the middle of the left edge";
    EXPECT_TRUE(near(frame.pixel(9, 9), white)) << "inside the curve";
    // On the curve the edge is soft: neither black nor white.
    const Bgra edge = frame.pixel(7, 7); // its centre 12.02 pixels from the corner's centre
    // Wide limits, since how much of an edge pixel is covered depends on how the edge is softened.
    EXPECT_GT(edge.r, 10);
    EXPECT_LT(edge.r, 245);

    // A radius larger than half the side makes a circle, not a failure.
    onActor([&] { layer->setCornerRadius(500); });
    const BgraImage circle = render();
    EXPECT_TRUE(near(circle.pixel(24, 24), white));
    EXPECT_TRUE(near(circle.pixel(6, 6), black));
}

// Hands in one flat colour.
class ColourObject : public ScreenObject {
public:
    explicit ColourObject(QColor colour)
        : m_colour(colour)
    {
    }

protected:
    std::optional<ScreenImage> makeImage(GpuContext&) override { return ScreenImage::fromColour(m_colour); }

private:
    QColor m_colour;
};

TEST_F(ScreenRendererTest, AFlatColourLooksExactlyLikeAnImageOfThatColour)
{
    // The same scene drawn with flat colours (an opaque square-cornered one
    // is filled without shading) and with images of those colours: a ground
    // over the whole screen, and a box over it.
    struct Case {
        const char* name;
        QColor colour;
        LayoutMargins margins;
        QSizeF size;
        double cornerRadius;
    };
    // The cases differ in what might set a fill apart from a drawn picture: edges that fall
    // between pixels, an alpha below 255, and a corner radius. The second box runs from 7.25 to
    // 27.75 across, so its edge columns are covered only in part.
    const Case cases[] = {
        {"opaque", QColor(200, 30, 60), {8, 8, 0, 0}, {20, 10}, 0},
        {"opaque between pixels", QColor(200, 30, 60), {8.5, 7.25, 0, 0}, {20.5, 10.5}, 0},
        {"reaching past the screen", QColor(200, 30, 60), {50, 40, 0, 0}, {30, 30}, 0},
        {"translucent", QColor(0, 0, 255, 128), {8, 8, 0, 0}, {20, 10}, 0},
        {"rounded", QColor(200, 30, 60), {4, 4, 0, 0}, {40, 30}, 9},
    };
    const QColor ground(20, 160, 90);
    for (const Case& c : cases) {
        BgraImage frames[2];
        // Round 0 draws the images and round 1 the flat colours, so the index also says which
        // frame is which.
        for (int flat = 0; flat < 2; ++flat) {
            std::shared_ptr<ScreenObject> back, box;
            if (flat) {
                back = std::make_shared<ColourObject>(ground);
                box = std::make_shared<ColourObject>(c.colour);
            } else {
                // The images are 8 x 8 and get stretched to their rectangles. With a single colour
                // the stretching cannot change a pixel inside them.
                back = std::make_shared<ImageObject>(solidImage({8, 8}, ground));
                box = std::make_shared<ImageObject>(solidImage({8, 8}, c.colour));
            }
            box->setSize(c.size);
            box->setLayoutMargins(c.margins);
            box->setCornerRadius(c.cornerRadius);
            onActor([&] {
                // Clears out the scene of the round before, which would otherwise lie under this
                // one.
                while (!screen.root().children().empty())
                    screen.removeChild(*screen.root().children().back());
                screen.addChild(back);
                screen.addChild(box);
            });
            frames[flat] = render();
        }
        // Counted rather than checked one by one, so a bad case gives one failure and not up to
        // 3072.
        int differing = 0;
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x)
                differing += near(frames[0].pixel(x, y), frames[1].pixel(x, y)) ? 0 : 1;
        }
        EXPECT_EQ(differing, 0) << c.name;
        // This pixel lies outside all the boxes. It guards against two frames that match only
        // because neither was drawn.
        EXPECT_TRUE(near(frames[1].pixel(1, 1), bgraOf(ground))) << c.name;
    }
}

// Draws its picture on the GPU: a render target with a green top half and a
// blue bottom half, or an uploaded texture with a red top row block.
class TextureObject : public ScreenObject {
public:
    bool useRenderTarget = true;

protected:
    std::optional<ScreenImage> makeImage(GpuContext&) override
    {
        if (useRenderTarget) {
            auto target = std::make_shared<GlRenderTarget>(16, 16);
            // Blue over the whole target first; the scissored clear below then paints green over
            // half of it.
            target->clear(0, 0, 1, 1);
            glEnable(GL_SCISSOR_TEST);
            glScissor(0, 8, 16, 8); // GL rows run bottom-up: the picture's top half
            glClearColor(0, 1, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            // The scissor test is state of the shared context: left on, it would clip whatever is
            // drawn next to this rectangle.
            glDisable(GL_SCISSOR_TEST);
            return ScreenImage::fromRenderTarget(target);
        }
        BgraImage image(16, 16);
        image.fill({0, 255, 0, 255});
        // Row 0 is the top row in a BgraImage, so this paints the upper half red, the other way up
        // from the GL rows above.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
                image.setPixel(x, y, {0, 0, 255, 255});
        return ScreenImage::fromTexture(std::make_shared<GlTexture>(GlTexture::fromBgra(image.view())));
    }
};

// The two sources store their rows in opposite directions, so a renderer that treated them alike
// would show one of them upside down. The halves have different colours in each source, so a flip
// cannot go unseen.
TEST_F(ScreenRendererTest, PicturesDrawnIntoTexturesShowUpright)
{
    for (const bool renderTarget : {true, false}) {
        auto layer = std::make_shared<TextureObject>();
        layer->useRenderTarget = renderTarget;
        layer->setSize({32, 32}); // scaled up two times
        onActor([&] { screen.addChild(layer); });
        const BgraImage frame = render();
        const Bgra top = renderTarget ? Bgra {0, 255, 0, 255} : Bgra {0, 0, 255, 255};
        const Bgra bottom = renderTarget ? Bgra {255, 0, 0, 255} : Bgra {0, 255, 0, 255};
        // Rows 2 and 29 are well away from the seam at row 16, where scaling may mix the two
        // colours.
        EXPECT_TRUE(near(frame.pixel(16, 2), top)) << (renderTarget ? "render target" : "texture");
        EXPECT_TRUE(near(frame.pixel(16, 29), bottom)) << (renderTarget ? "render target" : "texture");
        EXPECT_TRUE(near(frame.pixel(40, 16), black));
        // Leaves the screen empty, so the second source is not drawn over the first.
        onActor([&] { screen.removeChild(*layer); });
    }
}

TEST_F(ScreenRendererTest, ABlankFrameIsOpaqueBlackButTheObjectsAreStillLaidOut)
{
    auto layer = std::make_shared<ImageObject>(solidImage({8, 8}, Qt::red));
    layer->setSize({8, 8});
    onActor([&] { screen.addChild(layer); });
    const BgraImage blank = render({.blank = true});
    EXPECT_TRUE(near(blank.pixel(2, 2), black));
    // The blank render does ask the object for its picture, although none of it is shown.
    EXPECT_EQ(layer->asks(), 1);
    // No object changed between the two renders, so the switch of the option alone has to cause a
    // new drawing; reusing the last frame would show black.
    EXPECT_TRUE(near(render().pixel(2, 2), bgraOf(Qt::red))) << "drawn again once no longer blank";
}

TEST_F(ScreenRendererTest, PicturesOnWholePixelsLookTheSameCompositedInMemoryAsDrawnByGl)
{
    // Hands in an opaque RGB32 picture whose fourth byte is 0, as a capture
    // leaves it.
    class CapturedObject : public ScreenObject {
    protected:
        std::optional<ScreenImage> makeImage(GpuContext&) override
        {
            QImage image(24, 16, QImage::Format_RGB32);
            // The left 12 columns are red 255, green 128, blue 0; the right 12 are red 0, green
            // 64, blue 255. With the top byte at 0, reading it as alpha would treat the picture as
            // transparent.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x)
                    reinterpret_cast<uint32_t*>(image.scanLine(y))[x] = x < 12 ? 0x00ff8000u : 0x000040ffu;
            return ScreenImage::fromOpaqueImage(image);
        }
    };
    // Green grows from 0 to 228 across and alpha from 10 to 238 down, so the comparison covers
    // many blends of different strength and not just one.
    QImage gradient(20, 20, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            gradient.setPixelColor(x, y, QColor(255, 12 * x, 40, 10 + 12 * y));
    // Takes left before top, while LayoutMargins wants top first; the swap happens here once for
    // all the objects.
    const auto place = [](ScreenObject& object, QSizeF size, double left, double top) {
        object.setSize(size);
        object.setLayoutMargins({top, left, 0, 0});
    };
    auto ground = std::make_shared<ColourObject>(QColor(30, 60, 90));
    auto captured = std::make_shared<CapturedObject>();
    place(*captured, {24, 16}, 4, 6);
    auto veil = std::make_shared<ColourObject>(QColor(0, 255, 0, 100));
    // Covers columns 16 to 45 and rows 10 to 29, so it overlaps both the captured picture and the
    // gradient, and blending happens on top of an opaque picture and underneath a translucent one.
    place(*veil, {30, 20}, 16, 10);
    auto translucent = std::make_shared<ImageObject>(gradient);
    place(*translucent, {20, 20}, 36, 20);
    auto opaque = std::make_shared<ImageObject>(solidImage({10, 10}, QColor(200, 100, 0)));
    // Starts at (58, 42) on a 64 x 48 frame, so 6 x 6 of its pixels are visible and the rest must
    // be cut off.
    place(*opaque, {10, 10}, 58, 42); // partly off the frame
    onActor([&] {
        for (const auto& object : std::initializer_list<std::shared_ptr<ScreenObject>> {ground, captured, veil, translucent, opaque})
            screen.addChild(object);
    });
    // The readback time tells which way a frame was made: it stays the same when nothing is read
    // back from the GPU and grows when something is.
    const double readBack = renderer->timings().readback;
    const BgraImage inMemory = render();
    EXPECT_EQ(renderer->timings().readback, readBack) << "composited in memory: nothing read back";
    // Compared exactly: an opaque picture on whole pixels is copied without blending. Column 6 is
    // column 2 of the capture, in its left half and clear of the veil.
    EXPECT_EQ(inMemory.pixel(6, 8), (Bgra {0, 128, 255, 255})) << "the captured picture, made opaque";
    EXPECT_EQ(inMemory.pixel(62, 46), (Bgra {0, 100, 200, 255})) << "the part on the frame";

    // A picture scaled into its rectangle, away from the others, has the
    // frame drawn by GL.
    auto scaled = std::make_shared<ImageObject>(solidImage({2, 2}, QColor(255, 255, 255)));
    // A 2 x 2 picture in a 4 x 4 rectangle has to be scaled. It covers columns 0 to 3 of rows 40
    // to 43, where only the ground lies below it.
    place(*scaled, {4, 4}, 0, 40);
    onActor([&] { screen.addChild(scaled); });
    const BgraImage byGl = render();
    EXPECT_GT(renderer->timings().readback, readBack) << "drawn by GL and read back";
    int differing = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The added picture is in one frame only, so its 16 pixels are left out.
            if (QRect(0, 40, 4, 4).contains(x, y))
                continue;
            if (!near(inMemory.pixel(x, y), byGl.pixel(x, y))) {
                // Names the first five places that differ and only counts the others, so a frame
                // that is wrong all over does not flood the log.
                if (++differing <= 5)
                    ADD_FAILURE() << "at " << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

} // namespace
} // namespace olvo
