/*
 * Checks how clips are composited by rendering flat or simply divided pictures and comparing
 * single pixels with colours worked out by hand or by a small model on the CPU. It covers placing,
 * turning, stacking, blending, masks, keying, colour adjustments and background removal, and also
 * the failure on an instruction of the wrong type. The tests share one compositor and go through a
 * helper that wraps their layers in an instruction without transition, texts or stickers. Source
 * frames are matched to layers by track ID, so a layer whose ID has no frame tests the
 * missing-source case.
 */
#include "engine/GpuCompositor.h"

#include "CompositorFixtures.h"
#include "engine/CompositorError.h"
#include "platform/media/MediaAsset.h"
#include "platform/vision/VisionTestPictures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace olvo {
namespace {

using test::Rgba;
using test::near;
using test::pixelAt;

// Most sources have this size as well as the frame, so a layer at its defaults maps one source
// pixel to one frame pixel and many checks can ask for an exact match.
const QSize kSquare(64, 64);
using test::black;
using test::blue;
using test::red;

class GpuCompositorTest : public testing::Test {
protected:
    // One compositor serves all tests of the suite, so each test also runs after whatever the
    // earlier ones drew.
    static void SetUpTestSuite() { compositor = std::make_unique<GpuCompositor>(); }
    static void TearDownTestSuite() { compositor.reset(); }

    static VideoFrame render(std::vector<LayerDescriptor> layers, std::map<int32_t, VideoFrame> sources,
                             QSize size = kSquare, double time = 1)
    {
        const auto instruction = test::instructionOf({std::move(layers), std::nullopt, {}, {}});
        return test::renderFrame(*compositor, *instruction, size, std::move(sources), time);
    }

    static std::unique_ptr<GpuCompositor> compositor;
};

std::unique_ptr<GpuCompositor> GpuCompositorTest::compositor;

TEST_F(GpuCompositorTest, AnEmptySegmentIsOpaqueBlackOfTheRenderSize)
{
    // The size is neither square nor the usual one, so swapped sides or a leftover earlier size
    // would show.
    const VideoFrame frame = render({}, {}, {48, 30});
    ASSERT_EQ(frame.size(), QSize(48, 30));
    for (int y : {0, 15, 29})
        for (int x : {0, 20, 47})
            EXPECT_TRUE(near(pixelAt(frame, x, y), black, 0));
}

TEST_F(GpuCompositorTest, ALayerAtDefaultsShowsItsSourceUpright)
{
    // In the order top left, top right, bottom left, bottom right. Four different colours make any
    // turn or mirroring visible.
    const std::array<Rgba, 4> quadrants{Rgba{255, 0, 0}, Rgba{0, 255, 0}, Rgba{0, 0, 255}, Rgba{255, 255, 255}};
    const VideoFrame frame = render({test::layerOf(1)}, {{1, test::quadrantFrame(kSquare, quadrants)}});
    EXPECT_TRUE(near(pixelAt(frame, 10, 10), quadrants[0], 0));
    EXPECT_TRUE(near(pixelAt(frame, 54, 10), quadrants[1], 0));
    EXPECT_TRUE(near(pixelAt(frame, 10, 54), quadrants[2], 0));
    EXPECT_TRUE(near(pixelAt(frame, 54, 54), quadrants[3], 0));
}

TEST_F(GpuCompositorTest, SourcesOfTheLargestSupportedSideAreDrawn)
{
    // The media layer lets through video frames up to this side; each must
    // fit one texture of the renderer.
    const int side = MediaAsset::maxFrameSide;
    // Filling the square frame scales the 16 rows by 4, so just the middle 16 of the many columns
    // show, 8 from each half. The tall picture below is the same case turned: all 16 columns and
    // the middle rows.
    const VideoFrame wide = render({test::layerOf(1)}, {{1, test::halvesFrame({side, 16}, red, blue)}});
    EXPECT_TRUE(near(pixelAt(wide, 10, 32), red));
    EXPECT_TRUE(near(pixelAt(wide, 54, 32), blue));
    const VideoFrame tall = render({test::layerOf(1)}, {{1, test::halvesFrame({16, side}, red, blue)}});
    EXPECT_TRUE(near(pixelAt(tall, 10, 32), red));
    EXPECT_TRUE(near(pixelAt(tall, 54, 32), blue));
}

// Stored quadrants TL, TR, BL, BR; each orientation shows them as its
// preferred transform displays them.
TEST_F(GpuCompositorTest, OrientationTurnsAndMirrorsTheSource)
{
    // Short names for the stored corners, so that each row below reads as a small picture of the
    // result.
    const Rgba tl{255, 0, 0}, tr{0, 255, 0}, bl{0, 0, 255}, br{255, 255, 255};
    struct Case {
        SourceOrientation orientation;
        std::array<Rgba, 4> shown; // TL, TR, BL, BR on the frame
    };
    // The first value counts clockwise quarter turns and the second adds a vertical flip. For one
    // turn the stored bottom left comes to the top left and the top left to the top right. A half
    // turn together with the vertical flip leaves a purely horizontal mirroring.
    const Case cases[] = {
        {{1, false}, {bl, tl, br, tr}}, // a quarter turn clockwise
        {{2, false}, {br, bl, tr, tl}},
        {{3, false}, {tr, br, tl, bl}},
        {{0, true}, {bl, br, tl, tr}},  // a vertical flip
        {{2, true}, {tr, tl, br, bl}},  // a horizontal flip
    };
    for (const Case& c : cases) {
        const VideoFrame frame = render({test::layerOf(1, {}, c.orientation)},
                                        {{1, test::quadrantFrame(kSquare, {tl, tr, bl, br})}});
        EXPECT_TRUE(near(pixelAt(frame, 10, 10), c.shown[0], 0)) << c.orientation.quarterTurns;
        EXPECT_TRUE(near(pixelAt(frame, 54, 10), c.shown[1], 0)) << c.orientation.quarterTurns;
        EXPECT_TRUE(near(pixelAt(frame, 10, 54), c.shown[2], 0)) << c.orientation.quarterTurns;
        EXPECT_TRUE(near(pixelAt(frame, 54, 54), c.shown[3], 0)) << c.orientation.quarterTurns;
    }
}

TEST_F(GpuCompositorTest, AWideSourceFillsATallFrameCroppedAtTheSides)
{
    // 128 × 32, left half red, right half blue, in a 32 × 64 frame: the
    // frame's height shows the source's, its width the middle 32 columns,
    // which straddle the halves.
    const VideoFrame frame =
        render({test::layerOf(1)}, {{1, test::halvesFrame({128, 32}, red, blue)}}, {32, 64});
    EXPECT_TRUE(near(pixelAt(frame, 4, 32), red, 0));
    EXPECT_TRUE(near(pixelAt(frame, 28, 32), blue, 0));
    // The first and last rows must be picture too; fitting the whole source into the frame would
    // leave them black.
    EXPECT_TRUE(near(pixelAt(frame, 4, 0), red, 0));
    EXPECT_TRUE(near(pixelAt(frame, 28, 63), blue, 0));
}

TEST_F(GpuCompositorTest, LayersStackBottomFirstAndAMissingFrameDropsOnlyItsLayer)
{
    VideoClip small;
    // Half scale covers 16 to 48 both ways, so the centre shows the upper layer and the corner the
    // lower one.
    small.transform.scale = 0.5;
    const std::vector<LayerDescriptor> content{test::layerOf(1), test::layerOf(2, small)};
    const VideoFrame both = render(content, {{1, test::solidFrame(kSquare, red)}, {2, test::solidFrame(kSquare, blue)}});
    EXPECT_TRUE(near(pixelAt(both, 32, 32), blue, 0));
    EXPECT_TRUE(near(pixelAt(both, 4, 4), red, 0));
    // Track 2 has no frame this time. Its layer is skipped without failing the render, and the
    // lower one shows through at the centre.
    const VideoFrame first = render(content, {{1, test::solidFrame(kSquare, red)}});
    EXPECT_TRUE(near(pixelAt(first, 32, 32), red, 0));
}

TEST_F(GpuCompositorTest, AReadingDrawSeesEverythingDrawnBeforeIt)
{
    // A small normal layer, then a full layer multiplying by white: the
    // small layer must still show through it.
    VideoClip small;
    small.transform.scale = 0.5;
    VideoClip multiply;
    multiply.blendMode = BlendMode::multiply;
    VideoClip smaller;
    smaller.transform.scale = 0.25;
    VideoClip difference;
    difference.blendMode = BlendMode::difference;
    // Multiplying by white and taking the difference with black both leave what lies below
    // unchanged, so any loss comes from reading an outdated destination. Blue covers 16 to 48 and
    // is drawn before the first multiply, and green covers 24 to 40 and is drawn between the two.
    // If a reading draw saw an older picture, it would wipe out one of them.
    const VideoFrame frame =
        render({test::layerOf(1), test::layerOf(2, small), test::layerOf(3, multiply), test::layerOf(4, smaller),
                test::layerOf(3, multiply), test::layerOf(5, difference)},
               {{1, test::solidFrame(kSquare, red)},
                {2, test::solidFrame(kSquare, blue)},
                {3, test::solidFrame(kSquare, Rgba{255, 255, 255})},
                {4, test::solidFrame(kSquare, Rgba{0, 255, 0})},
                {5, test::solidFrame(kSquare, black)}});
    EXPECT_TRUE(near(pixelAt(frame, 2, 2), red, 0));
    EXPECT_TRUE(near(pixelAt(frame, 20, 20), blue, 0));
    EXPECT_TRUE(near(pixelAt(frame, 32, 32), Rgba{0, 255, 0}, 0));
}

// The usual blend formulas over an opaque background, weighted by opacity.
double blended(BlendMode mode, double below, double above)
{
    // Works on one channel with values from 0 to 1. There is no default case, so a compiler can
    // warn when a new mode is not handled.
    switch (mode) {
    case BlendMode::normal:
        return above;
    case BlendMode::screen:
        return above + below - above * below;
    case BlendMode::multiply:
        return above * below;
    case BlendMode::overlay:
        // The background picks the branch, not the layer: 0.25 below 0.5 gives 0.25, and 0.75
        // below 0.5 gives 0.75. At a background of exactly 0.5 both formulas give the layer's
        // value, so there is no jump.
        return below <= 0.5 ? 2 * above * below : 1 - 2 * (1 - above) * (1 - below);
    case BlendMode::add:
        return std::min(1.0, above + below);
    case BlendMode::difference:
        return std::abs(below - above);
    }
    return above;
}

Rgba expectedBlend(BlendMode mode, Rgba below, Rgba above, double opacity)
{
    // Opacity mixes the blended value with the untouched background. Multiplying 200 by 90 gives
    // about 70.6, and at opacity 0.6 that becomes 0.6 × 70.6 + 0.4 × 200, rounded to 122.
    const auto channel = [&](int b, int a) {
        const double cb = b / 255.0;
        const double r = opacity * blended(mode, cb, a / 255.0) + (1 - opacity) * cb;
        return int(std::lround(r * 255));
    };
    return {channel(below.r, above.r), channel(below.g, above.g), channel(below.b, above.b), 255};
}

TEST_F(GpuCompositorTest, BlendModesFollowTheUsualFormulas)
{
    // The channels lie on both sides of half brightness, so overlay takes both of its branches,
    // and sums such as 200 + 90 go past 255, so add has to clamp.
    const Rgba backgrounds[] = {{200, 100, 40}, {30, 180, 90}};
    const Rgba sources[] = {{90, 160, 230}, {250, 40, 120}};
    for (BlendMode mode : allCases<BlendMode>()) {
        for (double opacity : {1.0, 0.6}) {
            for (const Rgba& below : backgrounds) {
                for (const Rgba& above : sources) {
                    VideoClip top;
                    top.blendMode = mode;
                    top.transform.opacity = opacity;
                    const VideoFrame frame =
                        render({test::layerOf(1), test::layerOf(2, top)},
                               {{1, test::solidFrame(kSquare, below)}, {2, test::solidFrame(kSquare, above)}});
                    EXPECT_TRUE(near(pixelAt(frame, 20, 40), expectedBlend(mode, below, above, opacity), 2))
                        << rawValueView(mode) << " at opacity " << opacity << " of " << above << " over " << below;
                }
            }
        }
    }
}

TEST_F(GpuCompositorTest, BlendModesStackInTurn)
{
    // multiply, then screen, then normal at half opacity, each over the last.
    const Rgba base{200, 120, 60}, m{128, 255, 64}, s{60, 60, 200}, n{0, 255, 0};
    VideoClip multiply, screen, half;
    multiply.blendMode = BlendMode::multiply;
    screen.blendMode = BlendMode::screen;
    half.transform.opacity = 0.5;
    const VideoFrame frame = render(
        {test::layerOf(1), test::layerOf(2, multiply), test::layerOf(3, screen), test::layerOf(4, half)},
        {{1, test::solidFrame(kSquare, base)},
         {2, test::solidFrame(kSquare, m)},
         {3, test::solidFrame(kSquare, s)},
         {4, test::solidFrame(kSquare, n)}});
    // Red goes from 200 to 100 after the multiply, to 136 after the screen and to 68 under the
    // half-transparent green. The model rounds after each step and the renderer may round
    // differently, hence the tolerance of 3.
    Rgba expected = expectedBlend(BlendMode::multiply, base, m, 1);
    expected = expectedBlend(BlendMode::screen, expected, s, 1);
    expected = expectedBlend(BlendMode::normal, expected, n, 0.5);
    EXPECT_TRUE(near(pixelAt(frame, 5, 60), expected, 3));
}

TEST_F(GpuCompositorTest, ACircleMaskKeepsTheInsideOrWhenInvertedTheOutside)
{
    for (bool inverted : {false, true}) {
        VideoClip masked;
        masked.mask.shape = MaskShape::circle;
        // Without feathering the edge is hard, which is why the probes can ask for exact colours.
        masked.mask.feather = 0.0;
        masked.mask.size = Size{0.5, 0.5};
        masked.mask.inverted = inverted;
        const VideoFrame frame =
            render({test::layerOf(1), test::layerOf(2, masked)},
                   {{1, test::solidFrame(kSquare, red)}, {2, test::solidFrame(kSquare, blue)}});
        // Inverting swaps the two expected colours while the probed points stay the same.
        const Rgba inside = inverted ? red : blue;
        const Rgba outside = inverted ? blue : red;
        // Radius 16 pixels around the centre (32, 32).
        for (const auto& [x, y] : {std::pair{32, 32}, {32, 20}, {44, 32}, {22, 42}})
            EXPECT_TRUE(near(pixelAt(frame, x, y), inside, 0)) << x << "," << y << " inverted " << inverted;
        // The point (45, 45) is about 18 pixels from the centre, outside the circle but inside the
        // square around it, so a mask that cut a square would fail here.
        for (const auto& [x, y] : {std::pair{2, 2}, {32, 12}, {52, 32}, {45, 45}})
            EXPECT_TRUE(near(pixelAt(frame, x, y), outside, 0)) << x << "," << y << " inverted " << inverted;
    }
}

TEST_F(GpuCompositorTest, AFeatheredMaskHasASoftEdge)
{
    VideoClip masked;
    masked.mask.shape = MaskShape::rectangle;
    masked.mask.feather = 0.25; // 16 pixels of 64
    const VideoFrame frame = render({test::layerOf(1), test::layerOf(2, masked)},
                                    {{1, test::solidFrame(kSquare, red)}, {2, test::solidFrame(kSquare, blue)}});
    EXPECT_TRUE(near(pixelAt(frame, 32, 32), blue, 0));
    // The outline at 16 goes with a rectangle of half the frame's size. Over a ramp of 16 pixels,
    // one pixel changes the mix by about 16 levels, so the tolerance of 12 allows for the sample
    // lying half a pixel off the outline.
    const Rgba edge = pixelAt(frame, 16, 32); // on the outline: half and half
    EXPECT_NEAR(edge.b, 128, 12);
    EXPECT_NEAR(edge.r, 128, 12);
    // Far enough outside the outline for the soft edge to have ended.
    EXPECT_TRUE(near(pixelAt(frame, 2, 32), red, 0));
}

TEST_F(GpuCompositorTest, EveryMaskShapeKeepsItsCentreAndCutsTheCorners)
{
    for (MaskShape shape : allCases<MaskShape>()) {
        // With no mask the layer covers the whole frame, so the corner would not be cut.
        if (shape == MaskShape::none)
            continue;
        VideoClip masked;
        masked.mask.shape = shape;
        masked.mask.feather = 0.0;
        const VideoFrame frame = render({test::layerOf(1), test::layerOf(2, masked)},
                                        {{1, test::solidFrame(kSquare, red)}, {2, test::solidFrame(kSquare, blue)}});
        EXPECT_TRUE(near(pixelAt(frame, 32, 30), blue, 0)) << rawValueView(shape);
        EXPECT_TRUE(near(pixelAt(frame, 2, 62), red, 0)) << rawValueView(shape); // bottom left
    }
}

TEST_F(GpuCompositorTest, AChromaKeyRemovesTheGreenBackgroundAndKeepsTheRest)
{
    VideoClip keyed;
    // The remaining key settings stay at their defaults, so a change of those defaults can break
    // the colours expected below.
    keyed.chromaKey.isEnabled = true; // "#00C020", tolerance 0.18, softness 0.08, spill 0.5
    const Rgba screenGreen{0, 0xC0, 0x20};
    const Rgba skin{224, 172, 140};
    const VideoFrame frame =
        render({test::layerOf(1), test::layerOf(2, keyed)},
               {{1, test::solidFrame(kSquare, blue)}, {2, test::halvesFrame(kSquare, screenGreen, skin)}});
    // The left half is keyed out and shows the layer below, and the skin tone on the right keeps
    // its colour to within 3 levels.
    EXPECT_TRUE(near(pixelAt(frame, 10, 32), blue, 0));
    EXPECT_TRUE(near(pixelAt(frame, 54, 32), skin, 3));

    // A slightly different green is still keyed; a greenish kept colour loses
    // some of its green to the spill removal.
    const Rgba nearGreen{20, 200, 50};
    const Rgba olive{120, 170, 80};
    const VideoFrame second =
        render({test::layerOf(1), test::layerOf(2, keyed)},
               {{1, test::solidFrame(kSquare, blue)}, {2, test::halvesFrame(kSquare, nearGreen, olive)}});
    EXPECT_TRUE(near(pixelAt(second, 10, 32), blue, 0));
    const Rgba kept = pixelAt(second, 54, 32);
    // Green has to drop from 170 to below 160, while full alpha shows that the pixel was kept and
    // just recoloured.
    EXPECT_LT(kept.g, olive.g - 10);
    EXPECT_EQ(kept.a, 255);
}

TEST_F(GpuCompositorTest, ColourAdjustmentsMoveTheWayTheirNamesSay)
{
    const Rgba grey{120, 120, 120};
    const Rgba colour{180, 100, 60};
    struct Case {
        const char* name;
        std::function<void(VideoClip&)> set;
        Rgba source;
        std::function<bool(Rgba)> holds;
    };
    // Brightness adds its share of the full range: 120 + 0.2 × 255 = 171. Contrast at 1 doubles
    // the distance from the middle: 127.5 − 2 × 7.5 = 112.5. Fading by half lifts black to about
    // 38. The remaining rows check a direction or equal channels instead of a number.
    const Case cases[] = {
        {"brightness", [](VideoClip& c) { c.color.brightness = 0.2; }, grey, [](Rgba p) { return std::abs(p.r - 171) <= 2; }},
        {"contrast", [](VideoClip& c) { c.color.contrast = 1.0; }, grey, [](Rgba p) { return std::abs(p.r - 112) <= 2; }},
        {"saturation", [](VideoClip& c) { c.color.saturation = -1.0; }, colour, [](Rgba p) { return p.r == p.g && p.g == p.b; }},
        {"warm", [](VideoClip& c) { c.color.temperature = 1.0; }, grey, [](Rgba p) { return p.r > 140 && p.b < 100; }},
        {"cool", [](VideoClip& c) { c.color.temperature = -1.0; }, grey, [](Rgba p) { return p.b > 140 && p.r < 100; }},
        {"fade", [](VideoClip& c) { c.color.fade = 0.5; }, black, [](Rgba p) { return std::abs(p.r - 38) <= 2; }},
        {"filter", [](VideoClip& c) { c.filter = Filter{QStringLiteral("mono"), 1.0}; }, colour,
         [](Rgba p) { return p.r == p.g && p.g == p.b; }},
    };
    for (const Case& c : cases) {
        // A new clip for each case keeps the adjustments from adding up.
        VideoClip clip;
        c.set(clip);
        const VideoFrame frame = render({test::layerOf(1, clip)}, {{1, test::solidFrame(kSquare, c.source)}});
        EXPECT_TRUE(c.holds(pixelAt(frame, 32, 32))) << c.name << ": " << pixelAt(frame, 32, 32);
    }

    // Vignette darkens the corners, not the centre.
    VideoClip vignette;
    vignette.color.vignette = 1.0;
    const VideoFrame frame = render({test::layerOf(1, vignette)}, {{1, test::solidFrame(kSquare, grey)}});
    EXPECT_TRUE(near(pixelAt(frame, 32, 32), grey, 1));
    EXPECT_LT(pixelAt(frame, 0, 0).r, 10);

    // Sharpening leaves a flat picture flat and steepens an edge.
    VideoClip sharp;
    // A flat area has no neighbouring differences to strengthen, so it must stay as it was even at
    // full sharpness.
    sharp.color.sharpness = 1.0;
    const VideoFrame flat = render({test::layerOf(1, sharp)}, {{1, test::solidFrame(kSquare, grey)}});
    EXPECT_TRUE(near(pixelAt(flat, 20, 20), grey, 1));
    const VideoFrame edge =
        render({test::layerOf(1, sharp)}, {{1, test::halvesFrame(kSquare, grey, Rgba{200, 200, 200})}});
    // Columns 31 and 32 lie on either side of the border. Sharpening pushes the dark side from 120
    // to below 115 and the light side from 200 to above 205.
    EXPECT_LT(pixelAt(edge, 31, 10).r, 115);
    EXPECT_GT(pixelAt(edge, 32, 10).r, 205);
}

TEST_F(GpuCompositorTest, RemovingTheBackgroundKeepsOnlyThePerson)
{
    VideoClip cutOut;
    cutOut.removeBackground = true;
    const VideoFrame portrait =
        test::frameOfImage(test::loadBgraPicture(test::visionFixture(QStringLiteral("portrait-128.ppm"))).view());
    // The frame is as large as the portrait, so the same coordinates can be compared in the frame
    // and in the source.
    const QSize size(128, 128);
    const VideoFrame frame = render({test::layerOf(1), test::layerOf(2, cutOut)},
                                    {{1, test::solidFrame(size, blue)}, {2, portrait}}, size);
    // The face stays, the room around the person turns to the layer below.
    EXPECT_TRUE(near(pixelAt(frame, 64, 80), pixelAt(portrait, 64, 80), 12));
    EXPECT_TRUE(near(pixelAt(frame, 6, 58), blue, 40));

    // Nobody in the picture: nothing of the layer shows.
    const VideoFrame nobody = test::frameOfImage(test::gradientPicture(128, 128).view());
    const VideoFrame empty = render({test::layerOf(1), test::layerOf(2, cutOut)},
                                    {{1, test::solidFrame(size, blue)}, {2, nobody}}, size);
    // Every fourth pixel is sampled both ways, 32 × 32 = 1024 in all, and at least 972 of them
    // must look blue. Small patches wrongly taken for a person are tolerated.
    int blueish = 0;
    for (int y = 0; y < 128; y += 4)
        for (int x = 0; x < 128; x += 4)
            blueish += near(pixelAt(empty, x, y), blue, 40) ? 1 : 0;
    EXPECT_GE(blueish, 32 * 32 * 95 / 100);
}

TEST_F(GpuCompositorTest, AForeignInstructionFailsTheFrameWithADiagnostic)
{
    VideoCompositionInstruction::Fields fields;
    fields.timeRange = MediaTimeRange::fromSeconds(0, 10);
    // A plain base instruction carries a time range but none of the layers the compositor draws
    // from, so it is refused with an error of its own kind instead of giving a black frame.
    const VideoCompositionInstruction foreign(fields);
    testing::internal::CaptureStdout();
    try {
        test::renderFrame(*compositor, foreign, kSquare, {}, 2);
        ADD_FAILURE() << "no error";
    } catch (const CompositorError& error) {
        EXPECT_EQ(error.kind(), CompositorError::Kind::noRenderContext);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    // The expected line takes its wording from the error itself, so rewording that message does
    // not break the test. The time is printed as "2.0", not "2".
    EXPECT_EQ(printed, "Olvo: frame at 2.0s failed — " + std::string(CompositorError(
                           CompositorError::Kind::noRenderContext).what()) + "\n");
}

TEST(GpuCompositorTextTest, SecondsShowAsTheShortestDecimalWithAFraction)
{
    // A whole number still gets a fraction. One third needs sixteen digits because the text has to
    // read back as the same double, while 0.1 is already exact enough in one.
    EXPECT_EQ(GpuCompositor::secondsText(2), QStringLiteral("2.0"));
    EXPECT_EQ(GpuCompositor::secondsText(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(GpuCompositor::secondsText(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(GpuCompositor::secondsText(1.0 / 3), QStringLiteral("0.3333333333333333"));
}

} // namespace
} // namespace olvo
