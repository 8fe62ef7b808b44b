// The preview's compositor composes at the size its frames are shown at: a
// frame composed at half the render size must look like the frame of the
// render size scaled down, on Mesa's llvmpipe.
#include "engine/GpuCompositor.h"

#include "CompositorFixtures.h"
#include "engine/CompositorOutputSize.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace olvo {
namespace {

using test::Rgba;

const QSize renderSize(360, 640);
const QSize halfSize(180, 320);

// A picture with detail at every scale the cases look at: colour waves of a
// few dozen pixels and a grid of bright bars, none finer than two pixels.
VideoFrame wavesFrame(QSize size, int seed)
{
    VideoFrame frame = VideoFrame::allocate(size);
    for (int y = 0; y < size.height(); ++y) {
        uint8_t* row = frame.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const bool bar = (x / 2) % 24 == 0 || (y / 2) % 30 == 0;
            const double r = 127 + 120 * std::sin(0.05 * x + seed);
            const double g = 127 + 120 * std::sin(0.037 * y + 0.02 * x + 2 * seed);
            const double b = 127 + 120 * std::cos(0.043 * (x + y) + seed);
            row[4 * x + 0] = uint8_t(bar ? 250 : b);
            row[4 * x + 1] = uint8_t(bar ? 250 : g);
            row[4 * x + 2] = uint8_t(bar ? 250 : r);
            row[4 * x + 3] = 255;
        }
    }
    return frame;
}

// The frame scaled down by two: each pixel the mean of a 2 × 2 block.
std::vector<int> boxHalved(const VideoFrame& frame)
{
    const int width = frame.width() / 2;
    const int height = frame.height() / 2;
    std::vector<int> out(std::size_t(width * height * 4));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                const int sum = frame.scanLine(2 * y)[8 * x + c] + frame.scanLine(2 * y)[8 * x + 4 + c]
                    + frame.scanLine(2 * y + 1)[8 * x + c] + frame.scanLine(2 * y + 1)[8 * x + 4 + c];
                out[std::size_t((y * width + x) * 4 + c)] = (sum + 2) / 4;
            }
        }
    }
    return out;
}

std::vector<int> channels(const VideoFrame& frame)
{
    std::vector<int> out(std::size_t(frame.width() * frame.height() * 4));
    for (int y = 0; y < frame.height(); ++y) {
        for (int i = 0; i < frame.width() * 4; ++i)
            out[std::size_t(y * frame.width() * 4 + i)] = frame.scanLine(y)[i];
    }
    return out;
}

// Each channel averaged over the 3 × 3 pixels around (edges clamped): what
// the eye sees of an edge a fraction of a pixel away.
std::vector<int> smoothed(const std::vector<int>& picture, int width, int height)
{
    std::vector<int> out(picture.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int sx = std::clamp(x + dx, 0, width - 1);
                        const int sy = std::clamp(y + dy, 0, height - 1);
                        sum += picture[std::size_t((sy * width + sx) * 4 + c)];
                    }
                }
                out[std::size_t((y * width + x) * 4 + c)] = (sum + 4) / 9;
            }
        }
    }
    return out;
}

struct Difference {
    double mean = 0;      // mean absolute difference over every channel of every pixel
    int largest = 0;      // the largest one
    int largestSmoothed = 0; // the largest after both pictures are smoothed over 3 × 3 pixels
};

Difference compare(const std::vector<int>& a, const std::vector<int>& b, int width, int height)
{
    Difference d;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int gap = std::abs(a[i] - b[i]);
        sum += gap;
        d.largest = std::max(d.largest, gap);
    }
    d.mean = sum / double(a.size());
    const std::vector<int> sa = smoothed(a, width, height);
    const std::vector<int> sb = smoothed(b, width, height);
    for (std::size_t i = 0; i < sa.size(); ++i)
        d.largestSmoothed = std::max(d.largestSmoothed, std::abs(sa[i] - sb[i]));
    return d;
}

TextOverlay textOf(const QString& words)
{
    TextOverlay text;
    text.text = words;
    text.fontSize = 14; // 42 pixels high at the render size
    text.colorHex = QStringLiteral("#FFF2A0");
    text.timelineRange = {0, 10};
    return text;
}

struct ScaleCase {
    const char* name;
    std::function<OlvoInstruction::Content()> content;
    double time = 1;
    // The largest difference of the smoothed pictures allowed.
    int smoothedTolerance = 32;
};

std::vector<ScaleCase> scaleCases()
{
    std::vector<ScaleCase> cases;
    cases.push_back({"a layer filling the frame", [] {
        OlvoInstruction::Content content;
        content.layers = {test::layerOf(1)};
        return content;
    }});
    cases.push_back({"a layer moved, scaled, turned and faded over another", [] {
        VideoClip clip;
        clip.transform.position = Point{0.12, -0.08};
        clip.transform.scale = 0.55;
        clip.transform.rotation = 0.4;
        clip.transform.opacity = 0.8;
        OlvoInstruction::Content content;
        content.layers = {test::layerOf(1), test::layerOf(2, clip)};
        return content;
    }, 1, 48}); // its 2-pixel bars drawn 3.6 times smaller alias at both sizes
    cases.push_back({"a feathered heart mask, turned", [] {
        VideoClip clip;
        clip.mask.shape = MaskShape::heart;
        clip.mask.center = Point{0.45, 0.55};
        clip.mask.size = Size{0.6, 0.4};
        clip.mask.rotation = 0.3;
        clip.mask.feather = 0.12;
        OlvoInstruction::Content content;
        content.layers = {test::layerOf(1), test::layerOf(2, clip)};
        return content;
    }});
    cases.push_back({"a zoom blur halfway", [] {
        TransitionDescriptor transition;
        transition.kind = TransitionKind::zoomBlur;
        transition.fromTrackID = 1;
        transition.toTrackID = 2;
        OlvoInstruction::Content content;
        content.transition = transition;
        return content;
    }, 0.5});
    cases.push_back({"a text with a blurred drop shadow, turned", [] {
        TextOverlay text = textOf(QStringLiteral("Scaled down alike"));
        text.shadow = 1;
        text.transform.rotation = -0.2;
        text.transform.position = Point{0.05, 0.2};
        OlvoInstruction::Content content;
        content.layers = {test::layerOf(1)};
        content.textOverlays = {text};
        return content;
    }});
    cases.push_back({"a text on a rounded box, scaled", [] {
        TextOverlay text = textOf(QStringLiteral("Boxed words wrap the same at every size of the frame"));
        text.backgroundHex = QStringLiteral("#203060");
        text.shadow = 0;
        text.transform.scale = 0.8;
        OlvoInstruction::Content content;
        content.layers = {test::layerOf(1)};
        content.textOverlays = {text};
        return content;
    }});
    cases.push_back({"a sticker, scaled and turned", [] {
        StickerOverlay sticker;
        sticker.timelineRange = {0, 10};
        sticker.transform.scale = 1.3;
        sticker.transform.rotation = 0.5;
        sticker.transform.position = Point{-0.1, -0.2};
        OlvoInstruction::Content content;
        content.layers = {test::layerOf(1)};
        content.stickers = {sticker};
        return content;
    }});
    return cases;
}

class GpuCompositorOutputSizeTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        outputSize = std::make_shared<CompositorOutputSize>();
        GpuCompositor::Options preview;
        preview.outputSize = outputSize;
        previewCompositor = std::make_unique<GpuCompositor>(preview);
        exportCompositor = std::make_unique<GpuCompositor>();
    }
    static void TearDownTestSuite()
    {
        previewCompositor.reset();
        exportCompositor.reset();
        outputSize.reset();
    }
    void SetUp() override { outputSize->setBound(halfSize); }

    static std::map<int32_t, VideoFrame> sources()
    {
        return {{1, wavesFrame(renderSize, 0)}, {2, wavesFrame(renderSize, 3)}};
    }

    static std::shared_ptr<CompositorOutputSize> outputSize;
    static std::unique_ptr<GpuCompositor> previewCompositor;
    static std::unique_ptr<GpuCompositor> exportCompositor;
};

std::shared_ptr<CompositorOutputSize> GpuCompositorOutputSizeTest::outputSize;
std::unique_ptr<GpuCompositor> GpuCompositorOutputSizeTest::previewCompositor;
std::unique_ptr<GpuCompositor> GpuCompositorOutputSizeTest::exportCompositor;

// The tolerance: over the whole frame the half-size frame is within 1.5
// levels (of 255) of the full frame box-scaled by two on average; where an
// edge falls a fraction of a pixel apart a single pixel may differ more, so
// pixel by pixel the two are compared as the eye sees them, each smoothed
// over its 3 × 3 neighbours, and must then be within 32 levels everywhere
// (48 where a picture's finest detail is drawn smaller than a pixel, which
// aliases at both sizes).
TEST_F(GpuCompositorOutputSizeTest, AHalfSizeFrameIsTheFullFrameScaledDown)
{
    for (const ScaleCase& c : scaleCases()) {
        SCOPED_TRACE(c.name);
        const auto instruction = test::instructionOf(c.content());
        const VideoFrame full = test::renderFrame(*exportCompositor, *instruction, renderSize, sources(), c.time);
        const VideoFrame half = test::renderFrame(*previewCompositor, *instruction, renderSize, sources(), c.time);
        ASSERT_EQ(full.size(), renderSize);
        ASSERT_EQ(half.size(), halfSize);
        const Difference d = compare(channels(half), boxHalved(full), halfSize.width(), halfSize.height());
        EXPECT_LE(d.mean, 1.5) << "largest " << d.largest << ", smoothed " << d.largestSmoothed;
        EXPECT_LE(d.largestSmoothed, c.smoothedTolerance) << "mean " << d.mean << ", largest " << d.largest;
    }
}

TEST_F(GpuCompositorOutputSizeTest, TheFramesFollowTheBoundAndNeverGrowPastTheRenderSize)
{
    const auto instruction = test::instructionOf([] {
        OlvoInstruction::Content content;
        content.layers = {test::layerOf(1)};
        content.textOverlays = {textOf(QStringLiteral("Size"))};
        return content;
    }());
    struct Case {
        QSize bound;
        QSize expected;
    };
    const Case cases[] = {
        {{180, 320}, {180, 320}},
        {{90, 1000}, {90, 160}},   // the narrow side decides; the shape stays
        {{2000, 2000}, renderSize}, // never scaled up
        {{0, 0}, renderSize},       // no bound: the render size
        {{100, 100}, {56, 100}},
    };
    for (const Case& c : cases) {
        outputSize->setBound(c.bound);
        const VideoFrame frame = test::renderFrame(*previewCompositor, *instruction, renderSize, sources());
        EXPECT_EQ(frame.size(), c.expected) << c.bound.width() << " x " << c.bound.height();
    }
    // The export's compositor has no bound: always the render size.
    EXPECT_EQ(test::renderFrame(*exportCompositor, *instruction, renderSize, sources()).size(), renderSize);
}

TEST(CompositorOutputSizeTest, FitsTheRenderSizeIntoTheBound)
{
    struct Case {
        QSize render;
        QSize bound;
        QSize fitted;
        double scale;
    };
    const Case cases[] = {
        {{1080, 1920}, {540, 960}, {540, 960}, 0.5},
        {{1080, 1920}, {1000, 960}, {540, 960}, 0.5},
        {{1920, 1080}, {640, 2000}, {640, 360}, 1.0 / 3},
        {{1080, 1920}, {1080, 1920}, {1080, 1920}, 1},
        {{1080, 1920}, {4000, 4000}, {1080, 1920}, 1},
        {{1080, 1920}, {}, {1080, 1920}, 1},
        {{1080, 1920}, {1, 1}, {1, 1}, 1.0 / 1920},
    };
    for (const Case& c : cases) {
        const QSize fitted = CompositorOutputSize::fitted(c.render, c.bound);
        EXPECT_EQ(fitted, c.fitted) << c.bound.width() << " x " << c.bound.height();
        EXPECT_NEAR(CompositorOutputSize::scaleOf(c.render, fitted), c.scale, 1e-3);
    }
    CompositorOutputSize size;
    EXPECT_EQ(size.bound(), QSize(0, 0));
    size.setBound({540, 960});
    EXPECT_EQ(size.bound(), QSize(540, 960));
    size.setBound({-5, 10});
    EXPECT_EQ(size.bound(), QSize(0, 10));
}

} // namespace
} // namespace olvo
