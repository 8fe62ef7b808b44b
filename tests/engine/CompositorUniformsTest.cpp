/*
 * Checks the numbers a draw hands to the GPU, without drawing anything. Most tests build a clip, a
 * transition or an overlay, pass it through one function and compare the result with values worked
 * out by hand; the last one checks which shader steps those uniforms select. The expected values
 * also pin the layout: matrices are stored column by column with the translation in elements 12
 * and 13, and shapes, blend modes and transition kinds are passed as fixed integers.
 */
#include "engine/CompositorUniforms.h"

#include "document/VideoClip.h"
#include "engine/ClipVariant.h"
#include "engine/LiveTransformOverrides.h"
#include "engine/OlvoInstruction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace olvo {
namespace {

constexpr double pi = 3.14159265358979323846;

TEST(CompositorUniformsTest, DefaultsLeaveThePictureAsItIs)
{
    const ClipUniforms u;
    EXPECT_EQ(u.quadTransform, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(u.maskCenter, (std::array<float, 2>{0.5F, 0.5F}));
    EXPECT_EQ(u.maskSize, (std::array<float, 2>{0.5F, 0.5F}));
    EXPECT_FLOAT_EQ(u.maskFeather, 0.05F);
    EXPECT_EQ(u.opacity, 1);
    EXPECT_EQ(u.chromaColor, (std::array<float, 4>{0, 1, 0, 1}));
    // One sum checks all the switches at once. It is 0 when each of them is, provided none is
    // negative, so a nonzero default in any one shows here.
    EXPECT_EQ(u.maskShape + u.maskInverted + u.blendMode + u.usesPersonMask + u.chromaEnabled + u.quarterTurns
                  + u.mirrored,
              0);
}

TEST(CompositorUniformsTest, FillFactorsCoverTheFrameAndCropTheOverflow)
{
    struct Case {
        QSize source;
        int turns;
        QSize frame;
        double fx;
        double fy;
    };
    // The larger of the two aspects divided by the smaller goes to one axis and the other axis
    // keeps 1. A 1920 × 1080 source has aspect 1.7778 and the frame 0.5625, so x is stretched by
    // 3.1605; a square source in a 1920 × 1080 frame is the narrower one, so y gets 1.7778. An odd
    // number of quarter turns swaps the source's sides first.
    const Case cases[] = {
        {{1920, 1080}, 0, {1080, 1920}, (1920.0 / 1080) / (1080.0 / 1920), 1},
        {{1920, 1080}, 1, {1080, 1920}, 1, 1}, // turned, it is 1080 × 1920
        {{1920, 1080}, 3, {1080, 1920}, 1, 1},
        {{1920, 1080}, 2, {1080, 1920}, (1920.0 / 1080) / (1080.0 / 1920), 1},
        {{1080, 1920}, 0, {1080, 1920}, 1, 1},
        {{100, 100}, 0, {1080, 1920}, 1920.0 / 1080, 1},
        {{100, 100}, 0, {1920, 1080}, 1, 1920.0 / 1080},
        {{50, 1}, 0, {100, 100}, 50, 1},        // a height of 1 or less: the aspect is the width
        {{100, 100}, 0, {300, 1}, 1, 300},
    };
    for (const Case& c : cases) {
        const FillFactors f = fillFactors(c.source, {c.turns, false}, c.frame);
        EXPECT_NEAR(f.x, c.fx, 1e-9) << c.source.width() << "x" << c.source.height() << " turns " << c.turns;
        EXPECT_NEAR(f.y, c.fy, 1e-9) << c.source.width() << "x" << c.source.height() << " turns " << c.turns;
    }
    // The first row again, with a literal instead of the formula, so that an error shared by the
    // formula and the tested code would still show.
    EXPECT_NEAR(fillFactors({1920, 1080}, {}, {1080, 1920}).x, 3.1605, 1e-4);
}

TEST(CompositorUniformsTest, QuadTransformScalesTurnsAndMovesKeepingAnglesTrue)
{
    const double a = 1080.0 / 1920;
    // A quarter turn makes the cosine terms vanish and leaves the sine terms, where the aspect
    // matters. With A = 0.5625 they are 2 · 0.5 · 0.5625 = 0.5625 in column 0 and −1 · 0.5 ÷
    // 0.5625 = −0.8889 in column 1. Without A the picture would be sheared by any turn in a frame
    // that is not square.
    const auto m = quadTransform({2, 1}, 0.5, pi / 2, {0.25, -0.25}, a);
    // Column 0: (fx·k·cos r, fx·k·sin r·A), column 1: (−fy·k·sin r ÷ A, fy·k·cos r).
    EXPECT_NEAR(m[0], 0, 1e-6);
    EXPECT_NEAR(m[1], 1 * a, 1e-6);
    EXPECT_NEAR(m[4], -0.5 / a, 1e-6);
    EXPECT_NEAR(m[5], 0, 1e-6);
    EXPECT_EQ(m[10], 1);
    // The position is a fraction of the frame, while clip space runs from −1 to 1, two units wide,
    // so 0.25 becomes 0.5.
    EXPECT_EQ((std::array<float, 4>{m[12], m[13], m[14], m[15]}), (std::array<float, 4>{0.5F, -0.5F, 0, 1}));
}

// A clip with a value other than the default in most fields that layerUniforms passes on. It
// starts at 2 s on the timeline, while its keyframe times count from its own start. Both position
// keyframes are equal, so only the opacity changes over time, falling from 1 to 0 in the first two
// seconds.
VideoClip keyframedClip()
{
    VideoClip clip;
    clip.timelineRange = {2, 4};
    clip.transform.position.setKeyframe({0.25, -0.25}, 0);
    clip.transform.position.setKeyframe({0.25, -0.25}, 3);
    clip.transform.scale = 2.0;
    clip.transform.rotation = 0.0;
    clip.transform.opacity.setKeyframe(1.0, 0);
    clip.transform.opacity.setKeyframe(0.0, 2);
    clip.mask.shape = MaskShape::heart;
    clip.mask.center = Point{0.3, 0.7};
    clip.mask.size = Size{0.2, 0.4};
    clip.mask.rotation = 0.5;
    clip.mask.feather = 0.1;
    clip.mask.inverted = true;
    clip.blendMode = BlendMode::difference;
    return clip;
}

TEST(CompositorUniformsTest, LayerUniformsFollowTheKeyframesAtTheClipsOwnTime)
{
    const VideoClip clip = keyframedClip();
    // The time passed in is the timeline's: 3 s less the clip's start at 2 s is 1 s of its own
    // time. Read as clip time, 3 s would lie past the last opacity keyframe and give 0 instead of
    // 0.5. The null pointer means that there are no live overrides.
    const ClipUniforms u = layerUniforms(clip, {1, true}, {1920, 1080}, {1080, 1920}, 3, nullptr);
    EXPECT_FLOAT_EQ(u.quadTransform[12], 0.5F);
    EXPECT_FLOAT_EQ(u.quadTransform[13], -0.5F);
    EXPECT_FLOAT_EQ(u.quadTransform[0], 2.0F); // fill 1 (turned source) × scale 2
    EXPECT_FLOAT_EQ(u.opacity, 0.5F);          // 1 s into the clip, halfway down
    // The literal 5 here and for the blend mode below are the values the shader side receives for
    // heart and difference; renumbering either enum fails this test.
    EXPECT_EQ(u.maskShape, 5);
    EXPECT_EQ(u.maskCenter, (std::array<float, 2>{0.3F, 0.7F}));
    EXPECT_EQ(u.maskSize, (std::array<float, 2>{0.2F, 0.4F}));
    EXPECT_FLOAT_EQ(u.maskRotation, 0.5F);
    EXPECT_FLOAT_EQ(u.maskFeather, 0.1F);
    EXPECT_EQ(u.maskInverted, 1);
    EXPECT_EQ(u.blendMode, 5);
    EXPECT_EQ(u.quarterTurns, 1);
    EXPECT_EQ(u.mirrored, 1);
    EXPECT_EQ(u.usesPersonMask, 0);
    EXPECT_EQ(u.chromaEnabled, 0);
    EXPECT_EQ(u.chromaColor, (std::array<float, 4>{0, 1, 0, 1}));
}

TEST(CompositorUniformsTest, LiveOverridesWinOverKeyframesOnlyWhereGivenAndOnlyForTransform)
{
    const VideoClip clip = keyframedClip();
    LiveTransformOverrides overrides;
    overrides.setPosition({-0.1, 0.2}, clip.id);
    overrides.setRotation(pi, clip.id);
    overrides.setScale(0.5, QUuid::createUuid()); // another item

    // The position doubles to −0.2 and 0.4, and the half turn gives 2 · cos π = −2. Had the scale
    // of the other item been taken, element 0 would be −0.5.
    const ClipUniforms preview = layerUniforms(clip, {}, {1080, 1920}, {1080, 1920}, 3, &overrides);
    EXPECT_NEAR(preview.quadTransform[12], -0.2, 1e-6);
    EXPECT_NEAR(preview.quadTransform[13], 0.4, 1e-6);
    EXPECT_NEAR(preview.quadTransform[0], -2.0, 1e-6); // scale 2 from the keyframes, turned half a turn
    EXPECT_FLOAT_EQ(preview.opacity, 0.5F);            // still from the keyframes
    EXPECT_EQ(preview.maskShape, 5);

    // The same clip without overrides still gives the keyframed values, so applying them leaves
    // nothing behind in the clip.
    const ClipUniforms exported = layerUniforms(clip, {}, {1080, 1920}, {1080, 1920}, 3, nullptr);
    EXPECT_FLOAT_EQ(exported.quadTransform[12], 0.5F);
    EXPECT_FLOAT_EQ(exported.quadTransform[0], 2.0F);
}

TEST(CompositorUniformsTest, FiltersAddTheirPresetScaledByIntensityWithinTheLimits)
{
    VideoClip clip;
    clip.color.saturation = -0.9;
    clip.color.fade = 0.98;
    clip.color.sharpness = -0.5;
    clip.color.brightness = 0.1;
    clip.filter = Filter{QStringLiteral("mono"), 0.5}; // saturation −1, contrast 0.1
    // Preset values are multiplied by the intensity and added to the clip's own: saturation is
    // −0.9 + 0.5 · −1 = −1.4, held at −1, and contrast is 0 + 0.5 · 0.1 = 0.05. colorAdjust holds
    // brightness, contrast and saturation in its first three elements. The negative sharpness
    // comes out as 0.
    ClipUniforms u = layerUniforms(clip, {}, {64, 64}, {64, 64}, 0, nullptr);
    EXPECT_FLOAT_EQ(u.colorAdjust[2], -1.0F); // −0.9 − 0.5 clamped
    EXPECT_FLOAT_EQ(u.colorAdjust[1], 0.05F);
    EXPECT_FLOAT_EQ(u.colorAdjust[0], 0.1F);
    EXPECT_FLOAT_EQ(u.sharpness, 0.0F);

    clip.filter = Filter{QStringLiteral("film"), 1.0}; // lift 0.06, vignette 0.3
    u = layerUniforms(clip, {}, {64, 64}, {64, 64}, 0, nullptr);
    EXPECT_FLOAT_EQ(u.fade, 1.0F); // 0.98 + 0.06 capped
    EXPECT_FLOAT_EQ(u.vignette, 0.3F);

    clip.filter = Filter{QStringLiteral("no-such-preset"), 1.0};
    // An unknown preset name is no error; the clip's own adjustments go through unchanged.
    u = layerUniforms(clip, {}, {64, 64}, {64, 64}, 0, nullptr);
    EXPECT_FLOAT_EQ(u.colorAdjust[2], -0.9F);
    EXPECT_FLOAT_EQ(u.fade, 0.98F);
}

TEST(CompositorUniformsTest, ChromaKeyUniformsOnlyWhenEnabled)
{
    VideoClip clip;
    clip.chromaKey.colorHex = QStringLiteral("#FF8000");
    EXPECT_EQ(layerUniforms(clip, {}, {64, 64}, {64, 64}, 0, nullptr).chromaEnabled, 0);
    clip.chromaKey.isEnabled = true;
    const ClipUniforms u = layerUniforms(clip, {}, {64, 64}, {64, 64}, 0, nullptr);
    EXPECT_EQ(u.chromaEnabled, 1);
    // Hex 80 is 128, and 128 / 255 is 0.50196, not 0.5, so the expected value is written as the
    // division. The tolerance, softness and spill below are the defaults of a chroma key, as the
    // clip sets none.
    EXPECT_EQ(u.chromaColor, (std::array<float, 4>{1, float(128 / 255.0), 0, 1}));
    EXPECT_FLOAT_EQ(u.chromaTolerance, 0.18F);
    EXPECT_FLOAT_EQ(u.chromaSoftness, 0.08F);
    EXPECT_FLOAT_EQ(u.chromaSpill, 0.5F);
}

TEST(CompositorUniformsTest, KeyColourNeedsExactlySixHexDigits)
{
    const std::array<float, 4> orange{1, float(128 / 255.0), 0, 1};
    const std::array<float, 4> green{0, 1, 0, 1};
    // White space around the text and one leading # are dropped, and either letter case is
    // accepted; everything else falls back to green. 0x1234 and +12345 are six characters long,
    // but a number parser that takes a prefix or a sign would accept them, so a length check alone
    // is not enough.
    const std::pair<const char*, std::array<float, 4>> cases[] = {
        {"#FF8000", orange}, {"FF8000", orange}, {"  #ff8000\n", orange}, {"\t#FF8000 \r\n", orange},
        {"0F0", green},      {"12345G", green},  {"##FF8000", green},     {"#FF80000", green},
        {"0x1234", green},   {"+12345", green},  {"", green},             {"#", green},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(keyColor(QString::fromLatin1(text)), expected) << text;
}

TEST(CompositorUniformsTest, TransitionProgressRunsFromStartToEnd)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Progress is (time − start) / duration held within 0 and 1, so 2.5 s gives 0.5 and 9 s gives
    // 1. A duration of zero, below zero or NaN cannot be divided by and counts as a finished
    // transition, even at its very start.
    const std::array<double, 4> cases[] = {
        // time, start, duration, progress
        {2, 2, 1, 0},   {1.5, 2, 1, 0}, {2.5, 2, 1, 0.5}, {3, 2, 1, 1}, {9, 2, 1, 1},
        {2, 2, 0, 1},   {2, 2, -1, 1},  {2, 2, nan, 1},
    };
    for (const auto& [time, start, duration, progress] : cases)
        EXPECT_DOUBLE_EQ(transitionProgress(time, start, duration), progress) << time << " " << duration;
}

TEST(CompositorUniformsTest, TransitionParametersCarryKindAndBothOrientations)
{
    TransitionDescriptor transition;
    transition.kind = TransitionKind::slideUp;
    transition.fromOrientation = {3, false};
    transition.toOrientation = {1, true};
    const TransitionParameters p = transitionParameters(transition, 0.25);
    EXPECT_FLOAT_EQ(p.progress, 0.25F);
    EXPECT_EQ(p.kind, 6);
    // The four integers are the outgoing clip's turns and mirroring, then the incoming clip's.
    EXPECT_EQ(p.orientations, (std::array<int32_t, 4>{3, 0, 1, 1}));
    transition.kind = TransitionKind::dissolve;
    EXPECT_EQ(transitionParameters(transition, 0).kind, 1);
}

TEST(CompositorUniformsTest, OverlayQuadsPutOneTexturePixelOnOneFramePixel)
{
    Transform transform;
    transform.position = Point{0.1, 0.2};
    transform.scale = 1.5;
    transform.opacity = 0.75;
    // An overlay is sized by its texture's pixels, not scaled to fill the frame: 200 of 1000 and
    // 100 of 500 are both 0.2, times the scale of 1.5. The position is doubled as it is for clips.
    const ClipUniforms u = overlayUniforms({200, 100}, transform, 0, {1000, 500});
    EXPECT_FLOAT_EQ(u.quadTransform[0], 0.2F * 1.5F);
    EXPECT_FLOAT_EQ(u.quadTransform[5], 0.2F * 1.5F);
    EXPECT_FLOAT_EQ(u.quadTransform[12], 0.2F);
    EXPECT_FLOAT_EQ(u.quadTransform[13], 0.4F);
    EXPECT_FLOAT_EQ(u.opacity, 0.75F);
    EXPECT_EQ(u.blendMode, 0);
    EXPECT_EQ(u.maskShape, 0);
}

} // namespace
} // namespace olvo

namespace olvo {
namespace {

TEST(ClipVariantTest, ADrawNeedsOnlyTheStepsItsUniformsUse)
{
    const ClipVariant plain = ClipVariant::of(ClipUniforms{});
    EXPECT_FALSE(plain.orient || plain.sharpen || plain.colour || plain.vignette || plain.fade || plain.chroma
                 || plain.personMask);
    EXPECT_EQ(plain.maskShape, 0);
    EXPECT_EQ(plain.blendMode, 0);

    ClipUniforms busy;
    // Each field set here switches on one step: two quarter turns need the orienting step, and a
    // single nonzero colour adjustment is enough for the colour step.
    busy.quarterTurns = 2;
    busy.colorAdjust = {0, 0, 0.5F, 0};
    busy.chromaEnabled = 1;
    busy.maskShape = 3;
    busy.blendMode = 2;
    busy.usesPersonMask = 1;
    const ClipVariant variant = ClipVariant::of(busy);
    EXPECT_TRUE(variant.orient && variant.colour && variant.chroma && variant.personMask);
    EXPECT_FALSE(variant.sharpen || variant.vignette || variant.fade);
    EXPECT_EQ(variant.maskShape, 3);
    EXPECT_EQ(variant.blendMode, 2);
    const std::string defines = variant.defines();
    // The line break in the searched text keeps a value such as 30 from matching 3. A step that is
    // off is still defined, as 0.
    EXPECT_NE(defines.find("#define OLVO_MASK_SHAPE 3\n"), std::string::npos);
    EXPECT_NE(defines.find("#define OLVO_SHARPEN 0\n"), std::string::npos);
    EXPECT_NE(defines.find("#define OLVO_CHROMA 1\n"), std::string::npos);

    // The full variant serves any draw.
    EXPECT_EQ(ClipVariant{}.maskShape, -1);
    // 0 is already the value of a plain draw, so the variant that leaves the mode open needs a
    // number outside the modes.
    EXPECT_EQ(ClipVariant{}.blendMode, -1);
}

} // namespace
} // namespace olvo
