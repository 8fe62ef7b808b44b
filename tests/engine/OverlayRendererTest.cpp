/*
 * Checks how a text or sticker becomes a picture: layout turns an overlay and a wrap width into
 * sizes, renderText and renderSticker draw bitmaps from static calls without a GPU context, and a
 * renderer object turns such pictures into textures and caches them. The cache tests recognise a
 * hit by getting the same texture pointer back. They call beginFrame between frames, because what
 * was drawn in the current frame decides what the cache may let go.
 */
#include "engine/OverlayRenderer.h"

#include "document/TextOverlay.h"
#include "platform/gpu/GlTexture.h"
#include "platform/gpu/GpuContext.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <memory>

namespace olvo {
namespace {

// Without a shadow argument the shadow is 0, which at font size 40 leaves the layout at its
// minimum padding of 12 pixels.
TextOverlay text(const QString& body, double fontSize = 40, double shadow = 0)
{
    TextOverlay overlay;
    overlay.text = body;
    overlay.fontSize = fontSize;
    overlay.shadow = shadow;
    return overlay;
}

int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// The largest alpha in a rectangle of the image.
int maxAlpha(const QImage& image, const QRect& area)
{
    int most = 0;
    // QRect's bottom and right are the last row and column inside it, hence the inclusive loops.
    // An empty rectangle gives 0.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            most = std::max(most, alphaAt(image, x, y));
    }
    return most;
}

TEST(OverlayRendererLayoutTest, ShadowAndPaddingFollowTheRasterSize)
{
    struct Case {
        double shadow;
        double blur;
        double drop;
        double padding;
    };
    // All cases have a raster size of 120, three times the font size of 40. From shadow 0 to 1 the
    // blur goes from 0.06 to 0.36 of that size and the drop from 0 to 0.06. The padding is 1.2 ×
    // (blur + drop) but at least 12: for shadow 0.5 it is 1.2 × (25.2 + 3.6) = 34.56.
    const Case cases[] = {
        {0, 7.2, 0, 12},           // 1.2 × 7.2 = 8.64 is below the minimum
        {1, 43.2, 7.2, 60.48},
        {2, 43.2, 7.2, 60.48},     // clamped to 1
        {-1, 7.2, 0, 12},          // below 0 counts as 0
        {0.5, 25.2, 3.6, 34.56},
    };
    for (const Case& c : cases) {
        const TextLayout layout = OverlayRenderer::layout(text(QStringLiteral("Hi"), 40, c.shadow), 972);
        EXPECT_DOUBLE_EQ(layout.fontSize, 120);
        EXPECT_NEAR(layout.shadowBlur, c.blur, 1e-9) << c.shadow;
        EXPECT_NEAR(layout.shadowDrop, c.drop, 1e-9) << c.shadow;
        EXPECT_NEAR(layout.padding, c.padding, 1e-9) << c.shadow;
    }
}

TEST(OverlayRendererLayoutTest, BackgroundPaddingIsAThirdOfTheRasterSizeAndHasNoShadow)
{
    TextOverlay boxed = text(QStringLiteral("Hi"), 40, 1);
    boxed.backgroundHex = QStringLiteral("#0000FF");
    const TextLayout layout = OverlayRenderer::layout(boxed, 972);
    // 42 is 0.35 × 120. It replaces the 60.48 that a shadow of 1 gives a text without a
    // background, and it is added on both sides, hence the 84 in the bitmap's width and height.
    EXPECT_NEAR(layout.padding, 42, 1e-9);

    const QImage image = OverlayRenderer::renderText(boxed, 972);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), qRound(layout.bounds.width() + 84));
    EXPECT_EQ(image.height(), qRound(layout.bounds.height() + 84));
    // The box fills the bitmap (but for its rounded corners): opaque blue in
    // the padding, where a shadow would otherwise show.
    const QRgb below = image.pixel(image.width() / 2, image.height() - 5);
    EXPECT_EQ(qAlpha(below), 255);
    EXPECT_EQ(qBlue(below), 255);
    EXPECT_EQ(qRed(below), 0);
    EXPECT_EQ(alphaAt(image, 0, 0), 0); // the corner is rounded off
}

TEST(OverlayRendererLayoutTest, AlignmentIsClampedToLeftCentreRight)
{
    const std::pair<qint64, Qt::Alignment> cases[] = {
        {-3, Qt::AlignLeft}, {0, Qt::AlignLeft}, {1, Qt::AlignHCenter}, {2, Qt::AlignRight}, {7, Qt::AlignRight}};
    for (const auto& [alignment, expected] : cases) {
        TextOverlay overlay = text(QStringLiteral("Hi"));
        overlay.alignment = alignment;
        EXPECT_EQ(OverlayRenderer::layout(overlay, 972).string.alignment, expected) << alignment;
    }
}

TEST(OverlayRendererLayoutTest, WrapWidthIsNinetyPercentOfA1080Frame)
{
    // The width is 0.9 of the frame's after scaling the frame so that its shorter side is 1080. A
    // 540 × 960 frame is doubled first, 0.9 × 1080 = 972, so a text wraps there as it does at 1080
    // × 1920. An empty frame gives 0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(OverlayRenderer::wrapWidth(1080, 1920), 972);
    EXPECT_DOUBLE_EQ(OverlayRenderer::wrapWidth(1920, 1080), 1728);
    EXPECT_DOUBLE_EQ(OverlayRenderer::wrapWidth(540, 960), 972);
    EXPECT_DOUBLE_EQ(OverlayRenderer::wrapWidth(0, 0), 0);
}

TEST(OverlayRendererLayoutTest, LongTextsWrapWithinTheWrapWidth)
{
    const TextOverlay overlay =
        text(QStringLiteral("The quick brown fox jumps over the lazy dog again and again"), 40);
    const TextLayout single = OverlayRenderer::layout(text(QStringLiteral("The")), 972);
    const TextLayout wrapped = OverlayRenderer::layout(overlay, 972);
    EXPECT_LE(wrapped.bounds.width(), 972);
    // The bounds are those of the wrapped text, not the wrap width itself. More than 583.2 pixels
    // shows that lines are filled before they break.
    EXPECT_GT(wrapped.bounds.width(), 972 * 0.6);
    EXPECT_GE(wrapped.bounds.height(), 3 * single.bounds.height());
    // Bounds are whole pixels.
    EXPECT_EQ(wrapped.bounds.width(), std::ceil(wrapped.bounds.width()));
    // A line break starts a new line.
    const TextLayout twoLines = OverlayRenderer::layout(text(QStringLiteral("The\nThe")), 972);
    EXPECT_EQ(twoLines.bounds.width(), single.bounds.width());
    EXPECT_NEAR(twoLines.bounds.height(), 2 * single.bounds.height(), 1.5);
}

TEST(OverlayRendererRasterTest, EmptyTextIsATransparentSquareOfTwiceThePadding)
{
    const QImage image = OverlayRenderer::renderText(text(QString()), 972);
    ASSERT_FALSE(image.isNull());
    // No glyphs leave only the minimum padding of 12 on each side. The result is still a bitmap,
    // unlike the null image of an oversized text.
    EXPECT_EQ(image.size(), QSize(24, 24));
    EXPECT_EQ(maxAlpha(image, image.rect()), 0);
}

// The first and last rows in which some pixel passes the test.
template <typename Test>
std::pair<int, int> rowsWhere(const QImage& image, Test test)
{
    // Both stay -1 when no pixel passes. One passing pixel settles a row, so the inner loop stops
    // there; first keeps the earliest such row while last moves on to the latest.
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (test(image.pixel(x, y))) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

TEST(OverlayRendererRasterTest, ShadowFallsSoftlyBelowTheTextOnlyWhenStrong)
{
    const QImage plain = OverlayRenderer::renderText(text(QStringLiteral("HH"), 40, 0), 972);
    const QImage shadowed = OverlayRenderer::renderText(text(QStringLiteral("HH"), 40, 1), 972);
    ASSERT_FALSE(plain.isNull());
    ASSERT_FALSE(shadowed.isNull());
    // Without a shadow nothing but the white glyphs is drawn.
    const auto plainInk = rowsWhere(plain, [](QRgb p) { return qAlpha(p) > 0; });
    const auto plainWhite = rowsWhere(plain, [](QRgb p) { return qAlpha(p) == 255 && qRed(p) == 255; });
    // The outermost row of a glyph may be only partly covered by smoothing, so the fully white
    // rows may begin or end one row further in.
    EXPECT_LE(plainWhite.first - plainInk.first, 1);
    EXPECT_LE(plainInk.second - plainWhite.second, 1);

    // With one, a blurred black shadow spreads around the glyphs, further
    // below them than above.
    const auto glyphs = rowsWhere(shadowed, [](QRgb p) { return qAlpha(p) == 255 && qRed(p) == 255; });
    // The threshold of 8 leaves out the faintest fringe of the blur, which would make the measured
    // extent uncertain.
    const auto ink = rowsWhere(shadowed, [](QRgb p) { return qAlpha(p) > 8; });
    const int above = glyphs.first - ink.first;
    const int below = ink.second - glyphs.second;
    EXPECT_GT(above, 5);
    // The drop of 7.2 pixels moves the whole shadow down, taking that much from its reach above
    // and adding it below: about 14 rows of difference in theory, of which 3 are demanded.
    EXPECT_GT(below, above + 3);
    const QRgb shade = shadowed.pixel(shadowed.width() / 2, glyphs.second + 6);
    EXPECT_GT(qAlpha(shade), 40);
    // Red 0 tells the shadow from the smoothed edge of a white glyph, which is translucent as
    // well.
    EXPECT_EQ(qRed(shade), 0);
}

TEST(OverlayRendererRasterTest, OversizedTextsHaveNoBitmap)
{
    // "MMMM" at a raster size of 3 × 3000 pixels is far wider than 8192.
    EXPECT_TRUE(OverlayRenderer::renderText(text(QStringLiteral("MMMM"), 3000), 1e6).isNull());
    // The third argument limits the bitmap's sides in pixels; "Hi" at a raster size of 120 does
    // not fit in 64.
    EXPECT_TRUE(OverlayRenderer::renderText(text(QStringLiteral("Hi"), 40), 972, 64).isNull());
    EXPECT_FALSE(OverlayRenderer::renderText(text(QStringLiteral("Hi"), 40), 972, 8192).isNull());
    // Drawn smaller, a text has a bitmap exactly when it has one at full size.
    EXPECT_TRUE(OverlayRenderer::renderText(text(QStringLiteral("MMMM"), 3000), 1e6, 8192, 0.1).isNull());
    // The limit of 64 applies to the bitmap as drawn: the same "Hi" that fails above at full size
    // fits at a tenth of it. "MMMM" stays without a bitmap even though a tenth of it would fit in
    // 8192.
    EXPECT_FALSE(OverlayRenderer::renderText(text(QStringLiteral("Hi"), 40), 972, 64, 0.1).isNull());
}

TEST(OverlayRendererRasterTest, AScaledTextIsTheSameTextThatMuchSmaller)
{
    struct Case {
        const char* name;
        TextOverlay overlay;
    };
    TextOverlay boxed = text(QStringLiteral("Two lines of words that wrap at the frame's edge once"), 30, 0);
    boxed.backgroundHex = QStringLiteral("#102040");
    const Case cases[] = {{"shadowed", text(QStringLiteral("Shadowed words"), 30, 1)}, {"boxed", boxed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage full = OverlayRenderer::renderText(c.overlay, 972);
        const QImage half = OverlayRenderer::renderText(c.overlay, 972, 8192, 0.5);
        ASSERT_FALSE(full.isNull());
        EXPECT_NEAR(half.width(), full.width() / 2.0, 1);
        EXPECT_NEAR(half.height(), full.height() / 2.0, 1);
        // The same coverage, padding and shadow included: a quarter of the
        // full bitmap's summed opacity, within a few per cent.
        const auto opacity = [](const QImage& image) {
            double sum = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x)
                    sum += qAlpha(image.pixel(x, y));
            }
            return sum;
        };
        EXPECT_NEAR(opacity(half) * 4 / opacity(full), 1, 0.05);
    }
}

TEST(OverlayRendererRasterTest, StickersAreColourEmojiCentredIn256Pixels)
{
    const QImage image = OverlayRenderer::renderSticker(QString::fromUtf8("\U0001F525")); // fire
    ASSERT_EQ(image.size(), QSize(256, 256));
    int coloured = 0;
    long long sumX = 0;
    long long sumY = 0;
    int covered = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const QRgb p = image.pixel(x, y);
            // Pixels less than half opaque are skipped, so that smoothed edges count neither as
            // coverage nor towards the centre.
            if (qAlpha(p) < 128)
                continue;
            ++covered;
            sumX += x;
            sumY += y;
            // White and grey have equal channels and never pass; a flame's reds and yellows do.
            if (qRed(p) > qBlue(p) + 60)
                ++coloured;
        }
    }
    EXPECT_GT(covered, 256 * 256 / 8);
    EXPECT_GT(coloured, covered / 4); // drawn in colour, not as a white outline
    // The mean position of the covered pixels stands for the centre. A flame is not symmetrical,
    // so it may lie up to 24 pixels off the middle.
    EXPECT_NEAR(double(sumX) / covered, 128, 24);
    EXPECT_NEAR(double(sumY) / covered, 128, 24);
}

// The context is created first, since the renderer's size limit is read from it and textures need
// it current. The members are declared in the same order, so even plain destruction would release
// the renderer before the context.
class OverlayRendererCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        context = GpuContext::create();
        renderer = std::make_unique<OverlayRenderer>(context->info().maxTextureSize);
    }
    void TearDown() override
    {
        renderer.reset(); // textures first, while the context is current
        context.reset();
    }

    std::unique_ptr<GpuContext> context;
    std::unique_ptr<OverlayRenderer> renderer;
};

TEST_F(OverlayRendererCacheTest, TexturesAreTheBitmapsSizeAndServedFromTheCache)
{
    const TextOverlay overlay = text(QStringLiteral("Hello"));
    const auto first = renderer->textTexture(overlay, 1080, 1920);
    ASSERT_NE(first, nullptr);
    // 972 is the wrap width of a 1080 × 1920 frame, so this bitmap is the one the texture was made
    // from.
    const QImage bitmap = OverlayRenderer::renderText(overlay, 972);
    EXPECT_EQ(first->width(), bitmap.width());
    EXPECT_EQ(first->height(), bitmap.height());
    EXPECT_EQ(renderer->textTexture(overlay, 1080, 1920), first);

    // Moving or fading a text is no new look.
    TextOverlay moved = overlay;
    // Position and opacity must stay out of the cache key; otherwise a text being dragged or faded
    // would be rasterised anew in each frame.
    moved.transform.position = Point{0.3, 0.1};
    moved.transform.opacity = 0.2;
    EXPECT_EQ(renderer->textTexture(moved, 1080, 1920), first);
    EXPECT_EQ(renderer->cachedCount(), 1U);

    // Another render size wraps differently: an entry of its own.
    EXPECT_NE(renderer->textTexture(overlay, 1920, 1080), first);
    EXPECT_EQ(renderer->cachedCount(), 2U);

    const auto sticker = renderer->stickerTexture(QString::fromUtf8("\u2B50\uFE0F"));
    ASSERT_NE(sticker, nullptr);
    EXPECT_EQ(sticker->width(), 256);
    EXPECT_EQ(renderer->stickerTexture(QString::fromUtf8("\u2B50\uFE0F")), sticker);
    EXPECT_EQ(renderer->cachedCount(), 3U);

    // A smaller frame's text and sticker are entries of their own, drawn
    // that much smaller.
    const auto half = renderer->textTexture(overlay, 1080, 1920, 0.5);
    ASSERT_NE(half, nullptr);
    EXPECT_NEAR(half->width(), first->width() / 2.0, 1);
    const auto smallSticker = renderer->stickerTexture(QString::fromUtf8("\u2B50\uFE0F"), 0.5);
    ASSERT_NE(smallSticker, nullptr);
    EXPECT_EQ(smallSticker->width(), 128);
    EXPECT_EQ(renderer->textTexture(overlay, 1080, 1920), first);
    // Two full-size texts and one sticker, plus one of each at half scale. The lookup just above
    // shows that the half-size text did not replace the full-size one.
    EXPECT_EQ(renderer->cachedCount(), 5U);
}

TEST_F(OverlayRendererCacheTest, ACrowdOnScreenIsRasterisedOnceAndCopiesShareOneTexture)
{
    // Far more different texts than a small cache would hold, and many
    // copies of two stickers, in every frame.
    const QString star = QString::fromUtf8("\u2B50\uFE0F");
    const QString fire = QString::fromUtf8("\U0001F525");
    std::vector<TextOverlay> texts;
    for (int i = 0; i < 150; ++i)
        texts.push_back(text(QStringLiteral("Line %1").arg(i), 12));
    std::vector<std::shared_ptr<const GlTexture>> first;
    for (const TextOverlay& overlay : texts)
        first.push_back(renderer->textTexture(overlay, 1080, 1920));
    const auto stars = renderer->stickerTexture(star);
    const auto fires = renderer->stickerTexture(fire);
    for (int copy = 0; copy < 500; ++copy) {
        ASSERT_EQ(renderer->stickerTexture(star), stars);
        ASSERT_EQ(renderer->stickerTexture(fire), fires);
    }
    // 150 texts and two stickers make 152 entries; the 1000 repeated sticker lookups add none.
    EXPECT_EQ(renderer->cachedCount(), texts.size() + 2);

    // The next frames draw the same textures: nothing is rasterised again.
    for (int frame = 0; frame < 3; ++frame) {
        renderer->beginFrame();
        for (std::size_t i = 0; i < texts.size(); ++i)
            ASSERT_EQ(renderer->textTexture(texts[i], 1080, 1920), first[i]) << "text " << i << " was drawn anew";
        EXPECT_EQ(renderer->stickerTexture(star), stars);
        EXPECT_EQ(renderer->stickerTexture(fire), fires);
    }
}

TEST_F(OverlayRendererCacheTest, BeyondItsBytesTheCacheLetsGoWhatWasDrawnLongestAgoNeverThisFrames)
{
    // A sticker takes 256 × 256 pixels of 4 bytes, 262144 bytes, so the budget below holds exactly
    // three.
    const std::size_t sticker = 256 * 256 * 4;
    OverlayRenderer small(context->info().maxTextureSize, 3 * sticker);
    const auto draw = [&](const char* name) { return small.stickerTexture(QString::fromLatin1(name)); };
    // These pointers are held to the end of the test. A texture made later therefore cannot reuse
    // the address of one that was let go, which keeps the comparisons meaningful.
    const auto a = draw("a");
    const auto b = draw("b");
    const auto c = draw("c");
    // A fourth in the same frame does not fit beside the three: drawn, not kept.
    const auto d = draw("d");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(small.cachedCount(), 3U);
    EXPECT_EQ(small.cachedBytes(), 3 * sticker);
    EXPECT_EQ(draw("a"), a);
    EXPECT_NE(draw("d"), d);

    // Drawing "c" in this frame and "b" in the next leaves "a", last drawn in the first frame, as
    // the oldest.
    small.beginFrame();
    EXPECT_EQ(draw("c"), c);
    small.beginFrame();
    EXPECT_EQ(draw("b"), b);
    // Room for "d" is made from "a", drawn longest ago.
    const auto kept = draw("d");
    EXPECT_EQ(draw("d"), kept);
    EXPECT_EQ(draw("b"), b);
    EXPECT_EQ(draw("c"), c);
    EXPECT_EQ(small.cachedCount(), 3U);
    // By now "d", "b" and "c" have all been drawn in this frame and fill the budget, so "a" is
    // drawn without being kept and the byte count stays within bounds.
    EXPECT_NE(draw("a"), a) << "the texture drawn longest ago is let go first";
    EXPECT_LE(small.cachedBytes(), 3 * sticker);
}

TEST_F(OverlayRendererCacheTest, ARunOfItemsGetsATextureEachOneLookOnceEvenBeyondWhatTheCacheKeeps)
{
    const std::size_t sticker = 256 * 256 * 4;
    OverlayRenderer small(context->info().maxTextureSize, 2 * sticker);
    const TextOverlay hello = text(QStringLiteral("Hello"), 12);
    const TextOverlay other = text(QStringLiteral("Other"), 12);
    const QString star = QString::fromUtf8("\u2B50\uFE0F");
    const QString fire = QString::fromUtf8("\U0001F525");
    // An item is either a text, by pointer, or a null pointer and a sticker's string. Seven items
    // show four looks: "Hello" at 0 and 6, the star at 1, 2 and 5, "Other" at 3 and the fire at 4.
    const std::vector<OverlayRenderer::Item> items{{&hello, {}}, {nullptr, star}, {nullptr, star}, {&other, {}},
                                                   {nullptr, fire}, {nullptr, star}, {&hello, {}}};
    const auto made = small.textures(items, 1080, 1920);
    ASSERT_EQ(made.size(), items.size());
    for (const auto& texture : made)
        ASSERT_NE(texture, nullptr);
    EXPECT_EQ(made[1], made[2]);
    EXPECT_EQ(made[1], made[5]);
    EXPECT_EQ(made[0], made[6]);
    EXPECT_NE(made[0], made[3]);
    EXPECT_NE(made[1], made[4]);
    EXPECT_EQ(made[0]->width(), OverlayRenderer::renderText(hello, 972).width());
    EXPECT_EQ(made[3]->width(), OverlayRenderer::renderText(other, 972).width());
    EXPECT_EQ(made[4]->width(), 256);
    EXPECT_LE(small.cachedBytes(), 2 * sticker);

    // What the cache kept is served to the next frame as it is.
    small.beginFrame();
    const auto again = small.textures(items, 1080, 1920);
    // Only the two texts are compared: with them in the cache, a budget of two stickers cannot
    // hold both stickers as well.
    EXPECT_EQ(again[0], made[0]);
    EXPECT_EQ(again[3], made[3]);
}

TEST_F(OverlayRendererCacheTest, OversizedOverlaysGetNoTextureAndNoEntry)
{
    EXPECT_EQ(renderer->textTexture(text(QStringLiteral("MMMM"), 3000), 1e6, 1e6), nullptr);
    EXPECT_EQ(renderer->cachedCount(), 0U);

    OverlayRenderer small(128); // a GPU whose textures are at most 128 pixels a side
    EXPECT_EQ(small.textTexture(text(QStringLiteral("Hello")), 1080, 1920), nullptr);
    EXPECT_EQ(small.stickerTexture(QStringLiteral("x")), nullptr);
    // Font size 12 gives a raster size of 36, and with 12 pixels of padding a single "i" fits in
    // 128. It is the only entry, as the two refusals before it left none.
    EXPECT_NE(small.textTexture(text(QStringLiteral("i"), 12), 1080, 1920), nullptr);
    EXPECT_EQ(small.cachedCount(), 1U);
}

} // namespace
} // namespace olvo
