/*
 * Renders small compositions and checks the pixels that come back, for texts, stickers, live
 * position overrides and transitions. A test puts layers, an optional transition, texts and
 * stickers, in that order, into an instruction, renders it at a time in seconds with source frames
 * keyed by track ID, and then probes single pixels or measures the extent of a colour. Two
 * compositors are kept for the whole suite, and the preview one alone is given the shared override
 * store. That store is the state tests could leak into each other, so it is emptied after each
 * test.
 */
#include "engine/GpuCompositor.h"

#include "CompositorFixtures.h"
#include "engine/LiveTransformOverrides.h"
#include "engine/OverlayRenderer.h"

#include <gtest/gtest.h>

#include <numbers>

#include <cmath>

namespace olvo {
namespace {

using test::Rgba;
using test::near;
using test::pixelAt;

using test::black;
using test::blue;
using test::red;

// Over black, an edge pixel passes once red covers a little more than half of it, so an extent
// measured with this ends within about a pixel of the drawn edge. White and the purple of a half
// dissolve fail.
bool isRed(Rgba p)
{
    return p.r > 128 && p.g < 64 && p.b < 64;
}

bool isBlue(Rgba p)
{
    return p.b > 128 && p.r < 64 && p.g < 64;
}

// The sum must exceed 60, so a faint grey such as (20, 20, 20) still counts as black and soft
// edges do not widen an extent.
bool notBlack(Rgba p)
{
    return p.r + p.g + p.b > 60;
}

// A text drawn as an opaque red box, so that its extent on the frame is the
// bitmap's.
TextOverlay boxedText(double start = 0, double duration = 10)
{
    TextOverlay text;
    text.text = QStringLiteral("Hi");
    text.fontSize = 10;
    text.shadow = 0;
    text.colorHex = QStringLiteral("#FF0000");
    text.backgroundHex = QStringLiteral("#FF0000");
    // The range is a start and a length, not a start and an end: boxedText(1, 2) is on screen from
    // 1 s until 3 s.
    text.timelineRange = {start, duration};
    return text;
}

// The compositors are static so that one pair serves the whole suite, and `overrides` is static
// because the preview compositor is given its address before the first test runs.
class GpuCompositorOverlaysTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        GpuCompositor::Options preview;
        // The address is handed over, not a copy, so an entry that a test sets later takes effect
        // at the next preview render.
        preview.liveOverrides = &overrides;
        previewCompositor = std::make_unique<GpuCompositor>(preview);
        exportCompositor = std::make_unique<GpuCompositor>();
    }
    static void TearDownTestSuite()
    {
        // Dropping both compositors here ends them while `overrides`, which the preview one points
        // to, still exists.
        previewCompositor.reset();
        exportCompositor.reset();
    }
    // An entry left behind would keep moving the clip with that ID in later preview renders.
    void TearDown() override { overrides.removeAll(); }

    // `sources` is taken by value so that it can be moved on; a test that renders several times
    // passes a named map, which is copied for each call.
    static VideoFrame render(GpuCompositor& compositor, const std::shared_ptr<const OlvoInstruction>& instruction,
                             QSize size, std::map<int32_t, VideoFrame> sources, double time)
    {
        return test::renderFrame(compositor, *instruction, size, std::move(sources), time);
    }

    static LiveTransformOverrides overrides;
    static std::unique_ptr<GpuCompositor> previewCompositor;
    static std::unique_ptr<GpuCompositor> exportCompositor;
};

LiveTransformOverrides GpuCompositorOverlaysTest::overrides;
std::unique_ptr<GpuCompositor> GpuCompositorOverlaysTest::previewCompositor;
std::unique_ptr<GpuCompositor> GpuCompositorOverlaysTest::exportCompositor;

TEST_F(GpuCompositorOverlaysTest, ATextIsDrawnWhereAndAsLargeAsItsTransformSays)
{
    const QSize size(512, 256);
    // The expected size comes from the text renderer itself, with the wrap width for this frame
    // size, so the test holds whatever font the machine supplies.
    const QImage bitmap = OverlayRenderer::renderText(boxedText(), OverlayRenderer::wrapWidth(512, 256));
    ASSERT_FALSE(bitmap.isNull());
    struct Case {
        Point position;
        double scale;
        double rotation;
        double centreX;
        double centreY;
        double width;
        double height;
    };
    const double w = bitmap.width();
    const double h = bitmap.height();
    // Positions are fractions of the frame measured from its centre: x = 0.25 gives 256 + 0.25 ×
    // 512 = 384, and y = 0.25 gives 128 − 0.25 × 256 = 64. The last case swaps width and height,
    // which would come out stretched if the turn were made in frame fractions instead of pixels.
    const Case cases[] = {
        {{0, 0}, 1, 0, 256, 128, w, h},
        {{0.25, 0.25}, 1, 0, 384, 64, w, h},   // y up: a quarter of the frame above the centre
        {{-0.25, 0}, 2, 0, 128, 128, 2 * w, 2 * h},
        {{0, 0}, 1, std::numbers::pi / 2, 256, 128, h, w},   // a quarter turn on a wide frame keeps its proportions
    };
    for (const Case& c : cases) {
        TextOverlay text = boxedText();
        text.transform.position = c.position;
        text.transform.scale = c.scale;
        text.transform.rotation = c.rotation;
        const VideoFrame frame = render(*exportCompositor, test::instructionOf({{}, {}, {text}, {}}), size, {}, 1);
        const auto box = test::extentWhere(frame, isRed);
        // The extent is left, top, right, bottom, with a negative left when no pixel matched.
        // Stopping here keeps the measurements below from being made on an empty result.
        ASSERT_GE(box[0], 0);
        // Right and bottom are the last matching pixels, so one is added to reach the outer edge:
        // columns 100 to 109 have their centre at (100 + 109 + 1) / 2 = 105.
        EXPECT_NEAR((box[0] + box[2] + 1) / 2.0, c.centreX, 1.5) << c.position.x << " " << c.scale;
        EXPECT_NEAR((box[1] + box[3] + 1) / 2.0, c.centreY, 1.5) << c.position.y << " " << c.scale;
        // The tolerance is wider than for the centre because both edges may gain or lose a pixel,
        // which shifts the size but mostly cancels out in the centre.
        EXPECT_NEAR(box[2] - box[0] + 1, c.width, 2.5) << c.scale << " " << c.rotation;
        EXPECT_NEAR(box[3] - box[1] + 1, c.height, 2.5) << c.scale << " " << c.rotation;
    }
}

TEST_F(GpuCompositorOverlaysTest, TextsShowFromTheirStartUpToButNotAtTheirEnd)
{
    const QSize size(256, 256);
    // Start 1 and length 2 make the half-open range from 1 to 3, so 2.99 is the last time probed
    // with the text present and 3 itself is already without it.
    const auto instruction = test::instructionOf({{}, {}, {boxedText(1, 2)}, {}});
    const auto drawn = [&](double t) {
        return test::extentWhere(render(*exportCompositor, instruction, size, {}, t), isRed)[0] >= 0;
    };
    EXPECT_FALSE(drawn(0.99));
    EXPECT_TRUE(drawn(1));
    EXPECT_TRUE(drawn(2.99));
    EXPECT_FALSE(drawn(3));
}

TEST_F(GpuCompositorOverlaysTest, TextOpacityAndKeyframesUseTheTextsOwnTime)
{
    TextOverlay text = boxedText(2, 4);
    // The value comes first and the time second, counted from the text's own start at 2 s. The
    // frame at 3 s is therefore 1 s in, midway between 1.0 and 0.0, and half of 255 over black
    // gives 128. Taken as timeline time, 3 would lie beyond the last keyframe.
    text.transform.opacity.setKeyframe(1.0, 0);
    text.transform.opacity.setKeyframe(0.0, 2);
    const VideoFrame frame =
        render(*exportCompositor, test::instructionOf({{}, {}, {text}, {}}), {256, 256}, {}, 3); // 1 s in
    EXPECT_TRUE(near(pixelAt(frame, 128, 128), Rgba{128, 0, 0}, 2));
}

TEST_F(GpuCompositorOverlaysTest, AStickerIsAnEmojiOf256PixelsScaledAndPlaced)
{
    StickerOverlay sticker;
    sticker.imageName = QString::fromUtf8("\U0001F525");
    sticker.timelineRange = {0, 10};
    // The side is 256 × 0.5 = 128 pixels, and the centre is 256 − 0.25 × 512 = 128 both across and
    // down, since a positive y goes up.
    sticker.transform.scale = 0.5;
    sticker.transform.position = Point{-0.25, 0.25};
    const VideoFrame frame = render(*exportCompositor, test::instructionOf({{}, {}, {}, {sticker}}), {512, 512}, {}, 1);
    const auto box = test::extentWhere(frame, notBlack);
    ASSERT_GE(box[0], 0);
    // The 256-pixel square at half size covers (64…192, 64…192).
    EXPECT_GE(box[0], 63);
    // The bounds leave one pixel around the square for filtering. An emoji need not touch the
    // edges of its square, so the checks further down ask just for a minimum size and a rough
    // centre.
    EXPECT_GE(box[1], 63);
    EXPECT_LE(box[2], 193);
    EXPECT_LE(box[3], 193);
    EXPECT_GT(box[2] - box[0], 60); // the emoji fills much of it
    EXPECT_GT(box[3] - box[1], 60);
    EXPECT_NEAR((box[0] + box[2]) / 2.0, 128, 16);
    EXPECT_NEAR((box[1] + box[3]) / 2.0, 128, 16);
}

TEST_F(GpuCompositorOverlaysTest, TextsAndStickersDrawOverTheClipsTextsFirst)
{
    TextOverlay text = boxedText();
    // No image name is set, so the sticker's default picture is drawn. It sits at the same centre
    // as the text, which makes the middle pixel tell which of the two came last.
    StickerOverlay sticker;
    sticker.timelineRange = {0, 10};
    const VideoFrame frame = render(*exportCompositor, test::instructionOf({{test::layerOf(1)}, {}, {text}, {sticker}}),
                                    {256, 256}, {{1, test::solidFrame({64, 64}, blue)}}, 1);
    // A corner pixel lies outside both overlays and shows the clip unchanged.
    EXPECT_TRUE(near(pixelAt(frame, 2, 2), blue, 0));
    // The star sticker covers the middle of the text's box.
    const Rgba middle = pixelAt(frame, 128, 128);
    // Red here would mean that the text was drawn after the sticker, and blue that neither overlay
    // covered the clip.
    EXPECT_FALSE(isRed(middle)) << middle;
    EXPECT_FALSE(isBlue(middle)) << middle;
}

TEST_F(GpuCompositorOverlaysTest, ACrowdOfTextsAndStickersIsDrawnWholeFrameAfterFrame)
{
    // More different texts than a run of items and than a small cache, each
    // in its own place, and many copies of one sticker.
    const QSize size(512, 512);
    OlvoInstruction::Content content;
    // Columns are 512 / 16 = 32 pixels apart and rows 512 / 25, about 20. The centres run from
    // about y = 26 down to 210, well above the stickers at about y = 410.
    for (int row = 0; row < 10; ++row) {
        for (int column = 0; column < 15; ++column) {
            TextOverlay text = boxedText();
            // A different number in each text means that no bitmap can stand in for another, which
            // gives 150 separate ones.
            text.text = QStringLiteral("%1").arg(row * 15 + column);
            text.transform.scale = 0.3;
            text.transform.position = Point{(column - 7) / 16.0, 0.45 - row / 25.0};
            content.textOverlays.push_back(text);
        }
    }
    for (int copy = 0; copy < 200; ++copy) {
        StickerOverlay sticker;
        sticker.timelineRange = {0, 10};
        sticker.transform.scale = 0.2;
        // Even copies pile up on the left and odd ones on the right, 100 on each spot.
        sticker.transform.position = Point{copy % 2 ? 0.3 : -0.3, -0.3};
        content.stickers.push_back(sticker);
    }
    const auto instruction = test::instructionOf(content);
    const VideoFrame first = render(*exportCompositor, instruction, size, {}, 1);
    for (const TextOverlay& text : content.textOverlays) {
        // Turns the position back into pixels, with y negated because it points up while rows
        // count down.
        const int x = int(std::lround(256 + text.transform.position.base.x * 512));
        const int y = int(std::lround(256 - text.transform.position.base.y * 512));
        // Letters and box are the same red, so the centre is red whatever digits fall on it. The
        // first missing text ends the test, instead of up to 150 failures.
        ASSERT_TRUE(isRed(pixelAt(first, x, y))) << "text " << text.text.toStdString() << " at " << x << "," << y;
    }
    // The offset is 0.3 × 512 = 153.6, rounded to 154.
    EXPECT_TRUE(notBlack(pixelAt(first, 256 + 154, 256 + 154))) << "the sticker's right copies";
    EXPECT_TRUE(notBlack(pixelAt(first, 256 - 154, 256 + 154))) << "the sticker's left copies";
    // Each sticker is about 51 pixels wide, so the gap between the two piles must stay black.
    EXPECT_FALSE(notBlack(pixelAt(first, 256, 256 + 154)));

    // The next frames, served from the cache, are the same picture.
    for (const double time : {2.0, 3.0}) {
        // The content has no keyframes and lasts until 10 s, so a later time must not change a
        // single pixel.
        const VideoFrame later = render(*exportCompositor, instruction, size, {}, time);
        // Differences are counted and checked once, since a failure for each of the 262,144 pixels
        // would bury the report.
        int different = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (!near(pixelAt(later, x, y), pixelAt(first, x, y), 0))
                    ++different;
        EXPECT_EQ(different, 0) << "at " << time << " s";
    }
}

TEST_F(GpuCompositorOverlaysTest, LiveOverridesMoveClipsInThePreviewOnly)
{
    VideoClip clip;
    // A quarter of 256 makes the clip 64 pixels wide, which leaves its whole outline inside the
    // frame both at the centre and after the move.
    clip.transform.scale = 0.25;
    TextOverlay text = boxedText();
    text.id = clip.id; // an entry under a text's id must not move it either
    const auto instruction = test::instructionOf({{test::layerOf(1, clip)}, {}, {text}, {}});
    // The entry replaces the clip's position: 128 + 0.25 × 256 = 192 across and 128 − 64 = 64
    // down.
    overrides.setPosition({0.25, 0.25}, clip.id);
    const QSize size(256, 256);
    const std::map<int32_t, VideoFrame> sources{{1, test::solidFrame({64, 64}, blue)}};
    // Whether the box's centre lies within a pixel of (x, y).
    const auto centredAt = [](const std::array<int, 4>& box, double x, double y) {
        // The centre is taken from the outermost matching pixels, so a text box lying over the
        // middle of the clip does not shift it as long as the clip's edges show around it.
        const double cx = (box[0] + box[2] + 1) / 2.0;
        const double cy = (box[1] + box[3] + 1) / 2.0;
        // Returning an assertion result instead of a bool puts the measured centre into the
        // failure message.
        return std::abs(cx - x) <= 1 && std::abs(cy - y) <= 1 ? testing::AssertionSuccess()
                                                               : testing::AssertionFailure() << cx << ", " << cy;
    };

    const VideoFrame preview = render(*previewCompositor, instruction, size, sources, 1);
    EXPECT_TRUE(centredAt(test::extentWhere(preview, isBlue), 192.0, 64.0)); // right and up
    EXPECT_TRUE(centredAt(test::extentWhere(preview, isRed), 128.0, 128.0));

    // The override is still set at this point, so the clip staying at the centre shows that the
    // export compositor ignores it.
    const VideoFrame exported = render(*exportCompositor, instruction, size, sources, 1);
    EXPECT_TRUE(centredAt(test::extentWhere(exported, isBlue), 128.0, 128.0));

    overrides.removeAll();
    // The same instruction gives the old picture again, so the override acted at render time and
    // left the instruction unchanged.
    const VideoFrame after = render(*previewCompositor, instruction, size, sources, 1);
    EXPECT_TRUE(centredAt(test::extentWhere(after, isBlue), 128.0, 128.0));
}

// --- transitions -----------------------------------------------------------

std::shared_ptr<const OlvoInstruction> transitionInstruction(TransitionKind kind, double duration,
                                                             std::vector<LayerDescriptor> layers = {})
{
    TransitionDescriptor transition;
    transition.kind = kind;
    transition.fromTrackID = 1;
    transition.toTrackID = 2;
    // The last two arguments are the start and length of the range: with length 1, time 1 is the
    // beginning of the transition, 1.5 its middle and 2 its end.
    return test::instructionOf({std::move(layers), transition, {}, {}}, 1, duration);
}

std::map<int32_t, VideoFrame> redToBlue()
{
    // The keys match the transition's track IDs, so red is the outgoing picture and blue the
    // incoming one.
    return {{1, test::solidFrame({64, 64}, red)}, {2, test::solidFrame({64, 64}, blue)}};
}

// Every pixel of the frame passes.
template <typename Test>
bool everywhere(const VideoFrame& frame, Test test)
{
    // Stops at the first pixel that fails; a frame without pixels would pass.
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (!test(pixelAt(frame, x, y)))
                return false;
    return true;
}

TEST_F(GpuCompositorOverlaysTest, EveryTransitionStartsOnTheOutgoingAndEndsOnTheIncomingPicture)
{
    const QSize size(64, 64);
    // Walks the enumeration itself, so a newly added kind is held to the same rules without a
    // change here.
    for (TransitionKind kind : allCases<TransitionKind>()) {
        const auto instruction = transitionInstruction(kind, 1);
        const VideoFrame start = render(*exportCompositor, instruction, size, redToBlue(), 1);
        const VideoFrame middle = render(*exportCompositor, instruction, size, redToBlue(), 1.5);
        const VideoFrame end = render(*exportCompositor, instruction, size, redToBlue(), 2);
        const auto name = rawValueView(kind);
        EXPECT_TRUE(everywhere(start, [](Rgba p) { return near(p, red, 1); })) << name;
        EXPECT_TRUE(everywhere(end, [](Rgba p) { return near(p, blue, 1); })) << name;
        // Alpha must stay full halfway, so a moving or scaled picture may not leave a see-through
        // gap.
        EXPECT_TRUE(everywhere(middle, [](Rgba p) { return p.a == 255; })) << name;
        // `none` is a plain cut that already shows the incoming picture halfway, so it is left
        // out. The others must differ from both pictures, which a slide does by showing half of
        // each and a dissolve by mixing them.
        if (kind != TransitionKind::none) {
            EXPECT_FALSE(everywhere(middle, [](Rgba p) { return near(p, red, 8); })) << name;
            EXPECT_FALSE(everywhere(middle, [](Rgba p) { return near(p, blue, 8); })) << name;
        }
    }
}

TEST_F(GpuCompositorOverlaysTest, TransitionsHalfwayShowTheirOwnLook)
{
    const QSize size(64, 64);
    const auto halfway = [&](TransitionKind kind) {
        return render(*exportCompositor, transitionInstruction(kind, 1), size, redToBlue(), 1.5);
    };
    // Half of 255 red and half of 255 blue give about 128 each.
    EXPECT_TRUE(everywhere(halfway(TransitionKind::dissolve), [](Rgba p) { return near(p, Rgba{128, 0, 128}, 2); }));
    const VideoFrame slide = halfway(TransitionKind::slideLeft); // left half outgoing, right half incoming
    EXPECT_TRUE(near(pixelAt(slide, 10, 10), red, 0));
    EXPECT_TRUE(near(pixelAt(slide, 54, 50), blue, 0));
    const VideoFrame push = halfway(TransitionKind::slideUp); // top half outgoing, bottom half incoming
    EXPECT_TRUE(near(pixelAt(push, 10, 10), red, 0));
    EXPECT_TRUE(near(pixelAt(push, 50, 54), blue, 0));
    EXPECT_TRUE(everywhere(halfway(TransitionKind::none), [](Rgba p) { return near(p, blue, 0); }));
    // The zoom crosses over halfway: a mix everywhere.
    EXPECT_TRUE(everywhere(halfway(TransitionKind::zoomBlur), [](Rgba p) { return p.r > 60 && p.b > 60; }));
}

TEST_F(GpuCompositorOverlaysTest, ATransitionWithoutLengthShowsTheIncomingPicture)
{
    // With a length of 0, elapsed time over length would be 0 / 0, so the result for this case has
    // to be settled separately: the transition counts as finished.
    const VideoFrame frame = render(*exportCompositor, transitionInstruction(TransitionKind::dissolve, 0), {64, 64},
                                    redToBlue(), 1);
    EXPECT_TRUE(everywhere(frame, [](Rgba p) { return near(p, blue, 1); }));
}

TEST_F(GpuCompositorOverlaysTest, TransitionPicturesFillTheFrameAndTurnUpright)
{
    TransitionDescriptor transition;
    transition.kind = TransitionKind::dissolve;
    transition.fromTrackID = 1;
    transition.toTrackID = 2;
    // One clockwise quarter turn without a flip, set for the outgoing picture alone.
    transition.fromOrientation = {1, false};
    const auto instruction = test::instructionOf({{}, transition, {}, {}}, 1, 1);
    // A wide outgoing picture, left half red, right half blue, turned a
    // quarter clockwise: red on top, blue below, in a square frame.
    const VideoFrame frame =
        render(*exportCompositor, instruction, {64, 64},
               {{1, test::halvesFrame({128, 64}, red, blue)}, {2, test::solidFrame({64, 64}, black)}}, 1);
    // Turned, the 128 × 64 picture is 64 × 128, and filling a square of 64 keeps its middle 64
    // rows: 32 red ones above 32 blue ones. Time 1 is the very start, so the black incoming
    // picture does not darken them yet.
    EXPECT_TRUE(near(pixelAt(frame, 32, 4), red, 1));
    EXPECT_TRUE(near(pixelAt(frame, 32, 60), blue, 1));
}

TEST_F(GpuCompositorOverlaysTest, OverlayClipsAndTextsStayAboveATransition)
{
    VideoClip small;
    small.transform.scale = 0.25;
    TransitionDescriptor transition;
    transition.kind = TransitionKind::dissolve;
    transition.fromTrackID = 1;
    transition.toTrackID = 2;
    TextOverlay text = boxedText();
    // Puts the text's centre near (102, 26), away from the overlay clip, which covers 48 to 80
    // both ways, and from the corner probed for the dissolve.
    text.transform.position = Point{0.3, 0.3};
    const auto instruction = test::instructionOf({{test::layerOf(3, small)}, transition, {text}, {}}, 1, 1);
    std::map<int32_t, VideoFrame> sources = redToBlue();
    sources.emplace(3, test::solidFrame({64, 64}, Rgba{0, 255, 0}));
    const VideoFrame frame = render(*exportCompositor, instruction, {128, 128}, sources, 1.5);
    EXPECT_TRUE(near(pixelAt(frame, 64, 64), Rgba{0, 255, 0}, 0));      // the overlay clip
    EXPECT_TRUE(near(pixelAt(frame, 4, 120), Rgba{128, 0, 128}, 2));    // the dissolve
    // The limits shut out the dissolve's (128, 0, 128) and the green clip, so any match comes from
    // the text.
    EXPECT_GE(test::extentWhere(frame, [](Rgba p) { return p.r > 200 && p.b < 30; })[0], 0); // the text
}

} // namespace
} // namespace olvo
