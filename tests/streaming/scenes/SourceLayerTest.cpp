// A source layer's placement on its canvas and the pictures it makes: fit,
// mirroring, the cut to the visible part, and when it answers "nothing new".
#include "streaming/scenes/SourceLayer.h"

#include "streaming/scenes/BandPainter.h"
#include "streaming/scenes/VideoEffect.h"

#include <gtest/gtest.h>

#include <QPainter>

namespace olvo {
namespace {

using Fit = LiveSource::Fit;

// A frame whose left half is red and right half blue, or any one colour.
std::shared_ptr<const BgraImage> halvesFrame(int width, int height)
{
    auto frame = std::make_shared<BgraImage>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame->setPixel(x, y, x < width / 2 ? Bgra{0, 0, 255, 255} : Bgra{255, 0, 0, 255});
    return frame;
}

QImage halvesImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

QRgb at(const QImage& image, int x, int y)
{
    return image.pixel(x, y);
}

constexpr QRgb red = 0xFFFF0000;
constexpr QRgb blue = 0xFF0000FF;
constexpr QRgb clear = 0x00000000;

TEST(SourceLayerTest, PlacementRoundsOutwardsClipsToTheCanvasAndHidesSlivers)
{
    struct Case {
        const char* name;
        QRectF box;
        bool offCanvas;
        QSizeF size;
        QPointF offset;
        LayoutMargins margins;
        QSizeF fullSize;
    };
    const QSizeF canvas(1280, 720);
    const Case cases[] = {
        {"inside, fractional edges rounded outwards", {10.5, 20.2, 100, 50}, false, {101, 51}, {0, 0}, {20, 10, 0, 0},
         {101, 51}},
        {"past the left edge", {-100, 0, 400, 300}, false, {300, 300}, {100, 0}, {0, 0, 0, 0}, {400, 300}},
        {"past the bottom right corner", {1200, 700, 200, 100}, false, {80, 20}, {0, 0}, {700, 1200, 0, 0},
         {200, 100}},
        {"one pixel column on the canvas", {1279, 0, 300, 300}, true, {}, {}, {}, {300, 300}},
        {"wholly off the canvas", {2000, 0, 100, 100}, true, {}, {}, {}, {100, 100}},
    };
    for (const Case& c : cases) {
        SourceLayer layer;
        layer.place(c.box, canvas);
        EXPECT_EQ(layer.isOffCanvas(), c.offCanvas) << c.name;
        EXPECT_EQ(layer.isVisible(), !c.offCanvas) << c.name;
        EXPECT_EQ(layer.fullSize(), c.fullSize) << c.name;
        if (c.offCanvas)
            continue;
        EXPECT_EQ(layer.size(), c.size) << c.name;
        EXPECT_EQ(layer.visibleOffset(), c.offset) << c.name;
        EXPECT_EQ(layer.layoutMargins(), c.margins) << c.name;
        EXPECT_EQ(layer.horizontalAlignment(), HorizontalAlignment::left);
        EXPECT_EQ(layer.verticalAlignment(), VerticalAlignment::top);
    }
}

TEST(SourceLayerTest, AHiddenBoxKeepsItsPlaceAndShowsAgainWhenBackOnTheCanvas)
{
    SourceLayer layer;
    layer.place({100, 100, 200, 100}, {1280, 720});
    layer.place({1279, 100, 200, 100}, {1280, 720});
    EXPECT_FALSE(layer.isVisible());
    EXPECT_EQ(layer.size(), QSizeF(200, 100)) << "the last placement stays";
    EXPECT_EQ(layer.layoutMargins().left, 100);
    layer.place({600, 100, 200, 100}, {1280, 720});
    EXPECT_TRUE(layer.isVisible());
    EXPECT_EQ(layer.layoutMargins().left, 600);

    // A layer the scene does not want stays hidden wherever it is.
    layer.setWantsVisible(false);
    layer.place({0, 0, 200, 100}, {1280, 720});
    EXPECT_FALSE(layer.isVisible());
    EXPECT_FALSE(layer.isOffCanvas());
}

TEST(SourceLayerTest, A1920By1080FrameFillsFitsAndStretchesIntoASquareBox)
{
    auto box = std::make_shared<FrameBox>();
    box->put(halvesFrame(1920, 1080));
    struct Case {
        Fit fit;
        // Probes across the 640 × 640 box.
        std::vector<std::tuple<int, int, QRgb>> probes;
    } cases[] = {
        // Scaled by 640/1080 to about 1137.8 wide: about 248.9 cut off each side.
        {Fit::fill, {{5, 320, red}, {315, 320, red}, {325, 320, blue}, {635, 320, blue}, {300, 2, red}}},
        // Scaled by 640/1920 to 640 × 360: bands of 140 above and below.
        {Fit::fit, {{320, 135, clear}, {10, 145, red}, {630, 495, blue}, {320, 505, clear}}},
        {Fit::stretch, {{10, 2, red}, {310, 637, red}, {330, 637, blue}}},
    };
    for (const Case& c : cases) {
        SourceLayer layer;
        layer.setContent(SourceLayer::Content::live(box));
        layer.setFit(c.fit);
        layer.place({0, 0, 640, 640}, {1280, 720});
        const std::optional<QImage> image = layer.renderImage();
        ASSERT_TRUE(image) << int(c.fit);
        ASSERT_EQ(image->size(), QSize(640, 640));
        for (const auto& [x, y, colour] : c.probes)
            EXPECT_EQ(at(*image, x, y), colour) << int(c.fit) << " at " << x << "," << y;
    }
}

// A frame of fine detail (every pixel differs from its neighbours), where a
// band drawn from the wrong rows or positions shows at once.
std::shared_ptr<const BgraImage> detailedFrame(int width, int height)
{
    auto frame = std::make_shared<BgraImage>(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame->setPixel(x, y, {std::uint8_t(x * 7 + y), std::uint8_t(y * 5 + x / 3), std::uint8_t((x ^ y) * 3), 255});
    return frame;
}

// The largest difference of one channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = a.constScanLine(y);
        const auto* q = b.constScanLine(y);
        for (int i = 0; i < a.width() * 4; ++i)
            largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
    }
    return largest;
}

TEST(SourceLayerTest, AScaledFramePaintedInBandsMatchesOnePainterWithinOne)
{
    // A display on the other stage (1920 × 1080 fitted into 1080 × 608, the
    // box reaching past the canvas's top), a camera enlarged and mirrored.
    struct Case {
        QSize frame;
        QRectF box;
        QSizeF canvas;
        Fit fit;
        bool mirrored;
    } cases[] = {
        {{1920, 1080}, {0, -40, 1080, 608}, {1080, 1920}, Fit::fit, false},
        {{640, 360}, {60, 1000, 960, 540}, {1080, 1920}, Fit::fill, true},
    };
    for (const Case& c : cases) {
        auto box = std::make_shared<FrameBox>();
        const std::shared_ptr<const BgraImage> frame = detailedFrame(c.frame.width(), c.frame.height());
        box->put(frame);
        SourceLayer layer;
        layer.setContent(SourceLayer::Content::live(box));
        layer.setFit(c.fit);
        layer.setMirrored(c.mirrored);
        layer.place(c.box, c.canvas);
        const std::optional<QImage> image = layer.renderImage();
        ASSERT_TRUE(image);

        // The same drawing on one painter over the whole picture.
        const QImage source(frame->bits(), frame->width(), frame->height(), qsizetype(frame->stride()),
                            QImage::Format_RGB32);
        QImage reference(image->size(), QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::transparent);
        const double scale = c.fit == Fit::fit ? std::min(c.box.width() / c.frame.width(), c.box.height() / c.frame.height())
                                               : std::max(c.box.width() / c.frame.width(), c.box.height() / c.frame.height());
        const QPointF visibleOffset(0, std::max(0.0, -c.box.top()));
        QPainter painter(&reference);
        painter.translate(-visibleOffset);
        painter.setClipRect(QRectF(0, 0, c.box.width(), c.box.height()));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate((c.box.width() - c.frame.width() * scale) / 2, (c.box.height() - c.frame.height() * scale) / 2);
        painter.scale(scale, scale);
        if (c.mirrored) {
            painter.translate(c.frame.width(), 0);
            painter.scale(-1, 1);
        }
        painter.drawImage(QPointF(0, 0), source);
        painter.end();
        EXPECT_LE(largestDifference(*image, reference), 1) << c.frame.width() << " × " << c.frame.height();
        // Filled, the box is covered to its edges: the screen copies the
        // picture; fitted, a band is left clear (half a row here).
        EXPECT_EQ(layer.isOpaque(), c.fit == Fit::fill);
    }
}

TEST(BandPainterTest, BandsOnSeveralThreadsPaintWhatOnePainterPaintsWithinOne)
{
    const std::shared_ptr<const BgraImage> frame = detailedFrame(1920, 1080);
    const QImage source(frame->bits(), frame->width(), frame->height(), qsizetype(frame->stride()), QImage::Format_RGB32);
    // A display scaled down onto the other stage, its top cut off, and
    // mirrored: positions that fall between pixels everywhere.
    const auto paint = [&](QPainter& painter) {
        painter.translate(0, -40);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(1080, 0.25);
        painter.scale(-0.5625, 0.5625);
        painter.drawImage(QPointF(0, 0), source);
    };
    QImage whole(1080, 568, QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::transparent);
    {
        QPainter painter(&whole);
        paint(painter);
    }
    for (const int bands : {1, 2, 4, 7}) {
        QImage banded(whole.size(), QImage::Format_ARGB32_Premultiplied);
        banded.fill(Qt::red); // each band is cleared before it is painted
        paintInBands(banded, paint, bands);
        EXPECT_LE(largestDifference(banded, whole), 1) << bands << " bands";
    }

    // Split only where it pays: large pictures on machines of 4 processors or more.
    struct Case {
        int width, height, processors, bands;
    } cases[] = {{1080, 608, 8, 4}, {1080, 608, 4, 2}, {1080, 608, 2, 1}, {1080, 608, 64, 4}, {320, 180, 8, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(bandCountFor(c.width, c.height, c.processors), c.bands) << c.width << " × " << c.height << " on " << c.processors;
}

TEST(SourceLayerTest, OnlyTheVisiblePartOfABoxPastTheCanvasEdgeIsDrawn)
{
    // x from −100 to 300: the layer is the right three quarters of the box.
    SourceLayer layer;
    layer.setContent(SourceLayer::Content::still(halvesImage(400, 100)));
    layer.setFit(Fit::stretch);
    layer.place({-100, 0, 400, 100}, {1280, 720});
    const std::optional<QImage> image = layer.renderImage();
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), QSize(300, 100));
    EXPECT_EQ(at(*image, 95, 50), red);  // box x 195
    EXPECT_EQ(at(*image, 105, 50), blue); // box x 205
}

TEST(SourceLayerTest, LiveLayersDrawOnlyNewFramesOrNewGeometry)
{
    auto box = std::make_shared<FrameBox>();
    SourceLayer layer;
    layer.setContent(SourceLayer::Content::live(box));
    layer.place({0, 0, 64, 36}, {1280, 720});
    EXPECT_FALSE(layer.renderImage()) << "no frame yet";
    EXPECT_EQ(layer.lastSerial(), -1);

    box->put(halvesFrame(64, 36));
    EXPECT_TRUE(layer.renderImage()) << "the first frame is always drawn";
    EXPECT_EQ(layer.lastSerial(), 1);
    EXPECT_FALSE(layer.renderImage()) << "the same frame again";

    layer.place({10, 0, 64, 36}, {1280, 720});
    EXPECT_FALSE(layer.renderImage()) << "moved whole: same size and offset, the screen moves the picture";
    layer.place({0, 0, 80, 36}, {1280, 720});
    EXPECT_TRUE(layer.renderImage()) << "a new size redraws the same frame";
    layer.place({-10, 0, 80, 36}, {1280, 720});
    EXPECT_TRUE(layer.renderImage()) << "a new visible offset redraws it";

    box->put(halvesFrame(64, 36));
    EXPECT_TRUE(layer.renderImage());
    EXPECT_EQ(layer.lastSerial(), 2);
    layer.setFit(Fit::fit);
    EXPECT_TRUE(layer.needsRender());
    EXPECT_TRUE(layer.renderImage()) << "a new fit redraws";
    EXPECT_FALSE(layer.renderImage());
}

TEST(SourceLayerTest, AFlatColourCoveringItsVisiblePartReachesTheScreenAsAColourNotAPicture)
{
    // A colour source is a 16 × 16 tile of one colour: a scene of hundreds
    // of them over the whole canvas must not hold a canvas of pixels each.
    struct Case {
        const char* name;
        QRectF box;
        Fit fit;
        bool asColour;
    };
    const QSizeF canvas(1280, 720);
    const Case cases[] = {
        {"the whole canvas, filled", {0, 0, 1280, 720}, Fit::fill, true},
        {"the whole canvas, stretched", {0, 0, 1280, 720}, Fit::stretch, true},
        {"past every edge, filled", {-100, -50, 1500, 900}, Fit::fill, true},
        {"a small box, mirrored", {10.5, 20.2, 100, 50}, Fit::fill, true},
        {"fitted into a wide box: clear bands beside it", {0, 0, 1280, 720}, Fit::fit, false},
    };
    const QColor green(10, 200, 30);
    QImage tile(16, 16, QImage::Format_ARGB32_Premultiplied);
    tile.fill(green);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SourceLayer layer;
        layer.setContent(SourceLayer::Content::still(tile));
        layer.setFit(c.fit);
        layer.setMirrored(QByteArray(c.name).contains("mirrored"));
        layer.place(c.box, canvas);
        const std::optional<ScreenImage> image = layer.renderScreenImage();
        ASSERT_TRUE(image);
        if (c.asColour) {
            ASSERT_TRUE(image->colour());
            EXPECT_EQ(image->colour()->rgba(), green.rgba());
            EXPECT_TRUE(image->image().isNull()) << "no picture of the visible part";
        } else {
            EXPECT_FALSE(image->colour());
            ASSERT_EQ(image->image().size(), layer.size().toSize());
            EXPECT_EQ(at(image->image(), 100, 360), clear);
            EXPECT_EQ(at(image->image(), 640, 360), green.rgba());
        }
        EXPECT_FALSE(layer.renderScreenImage()) << "nothing new";
    }

    // From a colour to a picture and back as the fit changes.
    SourceLayer layer;
    layer.setContent(SourceLayer::Content::still(tile));
    layer.place({0, 0, 1280, 720}, canvas);
    ASSERT_TRUE(layer.renderScreenImage());
    layer.setFit(Fit::fit);
    std::optional<ScreenImage> image = layer.renderScreenImage();
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->colour());
    layer.setFit(Fit::fill);
    image = layer.renderScreenImage();
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->colour());
    EXPECT_FALSE(layer.renderScreenImage());
}

TEST(SourceLayerTest, MirroringAStillRedrawsItOnceFlippedAboutItsOwnCentre)
{
    SourceLayer layer;
    layer.setContent(SourceLayer::Content::still(halvesImage(100, 50)));
    layer.setFit(Fit::stretch);
    layer.place({0, 0, 100, 50}, {1280, 720});
    std::optional<QImage> image = layer.renderImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(at(*image, 10, 25), red);
    EXPECT_FALSE(layer.renderImage());

    layer.setMirrored(true);
    image = layer.renderImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(at(*image, 10, 25), blue);
    EXPECT_EQ(at(*image, 90, 25), red);
    EXPECT_FALSE(layer.renderImage());
}

TEST(SourceLayerTest, TheEffectSeesTheRawFrameBeforeMirroring)
{
    // Keeps the left quarter of whatever it is given.
    class LeftQuarter : public VideoEffect {
    public:
        QImage apply(const QImage& frame) override
        {
            seen = frame.size();
            return frame.copy(0, 0, frame.width() / 4, frame.height());
        }
        QSize seen;
    };
    auto effect = std::make_shared<LeftQuarter>();
    auto box = std::make_shared<FrameBox>();
    box->put(halvesFrame(200, 100));
    SourceLayer layer;
    layer.setContent(SourceLayer::Content::live(box));
    layer.setMirrored(true);
    layer.setEffect(effect);
    layer.setFit(Fit::stretch);
    layer.place({0, 0, 100, 50}, {1280, 720});
    const std::optional<QImage> image = layer.renderImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(effect->seen, QSize(200, 100));
    EXPECT_EQ(at(*image, 90, 25), red) << "all red: the effect cut before the mirror";
}

TEST(SourceLayerTest, AFrameShownPixelForPixelIsCutToTheCanvasAndMadeOpaque)
{
    // A display of the stage's own size, its box past the left edge; the
    // fourth byte of its pixels is 0, as a capture may leave it.
    auto frame = std::make_shared<BgraImage>(200, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            frame->setPixel(x, y, x < 100 ? Bgra{0, 0, 255, 0} : Bgra{255, 0, 0, 0});
    auto box = std::make_shared<FrameBox>();
    box->put(frame);
    for (const Fit fit : {Fit::fill, Fit::fit, Fit::stretch}) {
        SourceLayer layer;
        layer.setContent(SourceLayer::Content::live(box));
        layer.setFit(fit);
        layer.place({-50, 10, 200, 100}, {1280, 720});
        const std::optional<QImage> image = layer.renderImage();
        ASSERT_TRUE(image);
        ASSERT_EQ(image->size(), QSize(150, 100));
        // The frame's own pixels, not a copy of them: opaque by its format,
        // whatever the fourth byte holds.
        EXPECT_EQ(image->format(), QImage::Format_RGB32);
        EXPECT_EQ(image->constBits(), frame->bits() + 50 * 4) << "a window on the frame from its column 50";
        EXPECT_TRUE(layer.isOpaque()) << "drawn without blending";
        EXPECT_EQ(at(*image, 0, 50), red) << "frame column 50";
        EXPECT_EQ(at(*image, 49, 99), red) << "frame column 99";
        EXPECT_EQ(at(*image, 50, 0), blue) << "frame column 100";
        EXPECT_EQ(at(*image, 149, 50), blue);
    }
}

TEST(SourceLayerTest, AScaledFrameIsDrawnIntoThePictureBeforeLastOnceTheScreenLetsItGo)
{
    // The screen keeps the last picture of a layer and lets the one before
    // go: its memory takes the next frame, where a new picture at every
    // frame would be faulted in and zeroed anew.
    auto box = std::make_shared<FrameBox>();
    SourceLayer layer;
    layer.setContent(SourceLayer::Content::live(box));
    layer.setFit(Fit::stretch);
    layer.place({0, 0, 100, 50}, {1280, 720});
    // Which picture, whatever address its memory has (a new one may come
    // back at the address of one just freed).
    const auto pictureOf = [](const QImage& image) { return image.cacheKey() >> 32; };
    std::optional<QImage> shown; // what the screen holds
    std::vector<qint64> memory;
    for (int i = 0; i < 4; ++i) {
        box->put(halvesFrame(200, 100));
        shown = layer.renderImage();
        ASSERT_TRUE(shown);
        EXPECT_EQ(at(*shown, 10, 25), red) << "frame " << i;
        EXPECT_EQ(at(*shown, 90, 25), blue) << "frame " << i;
        memory.push_back(pictureOf(*shown));
    }
    EXPECT_NE(memory[1], memory[0]) << "the first picture was still shown";
    EXPECT_EQ(memory[2], memory[0]);
    EXPECT_EQ(memory[3], memory[1]);

    // A picture someone still holds is never drawn into.
    const QImage kept = *shown;
    const QImage keptCopy = kept.copy();
    box->put(halvesFrame(200, 100));
    shown = layer.renderImage();
    box->put(halvesFrame(200, 100));
    shown = layer.renderImage();
    EXPECT_NE(pictureOf(*shown), pictureOf(kept));
    EXPECT_EQ(kept, keptCopy);
}

TEST(SourceLayerTest, TheStagesShowingAFrameShareOneRunOfTheEffect)
{
    // Counts its runs; its picture is a copy, as a real filter's is.
    class Counting : public VideoEffect {
    public:
        QImage apply(const QImage& frame) override
        {
            ++runs;
            return frame.copy(0, 0, frame.width() / 4, frame.height());
        }
        int runs = 0;
    };
    auto effect = std::make_shared<Counting>();
    auto camera = std::make_shared<FrameBox>();
    auto other = std::make_shared<FrameBox>();
    camera->put(halvesFrame(200, 100));
    other->put(halvesFrame(200, 100));
    // The horizontal and the vertical stage, each with its layer of the
    // same camera, and a second camera on the horizontal one.
    SourceLayer horizontal;
    SourceLayer vertical;
    SourceLayer second;
    const std::pair<SourceLayer*, std::shared_ptr<FrameBox>> layers[] = {
        {&horizontal, camera}, {&vertical, camera}, {&second, other}};
    for (const auto& [layer, box] : layers) {
        layer->setContent(SourceLayer::Content::live(box));
        layer->setEffect(effect);
        layer->setFit(Fit::stretch);
        layer->place({0, 0, 100, 50}, {1280, 720});
    }
    const auto renderAll = [&] {
        for (const auto& [layer, box] : layers)
            ASSERT_TRUE(layer->renderImage());
    };
    renderAll();
    EXPECT_EQ(effect->runs, 2) << "one run per frame of each camera, not one per stage";
    vertical.setMirrored(false); // draws the same frame again
    const std::optional<QImage> again = vertical.renderImage();
    ASSERT_TRUE(again);
    EXPECT_EQ(at(*again, 90, 25), red) << "the shared picture is the effect's";
    EXPECT_EQ(effect->runs, 2);

    camera->put(halvesFrame(200, 100));
    EXPECT_TRUE(horizontal.renderImage());
    EXPECT_TRUE(vertical.renderImage());
    EXPECT_FALSE(second.renderImage()) << "the second camera has no new frame";
    EXPECT_EQ(effect->runs, 3) << "a new frame of the first camera runs the effect once more";
}

TEST(SourceLayerTest, NothingIsDrawnWithoutContentOrRoom)
{
    SourceLayer none;
    none.place({0, 0, 100, 100}, {1280, 720});
    EXPECT_FALSE(none.renderImage());

    SourceLayer unplaced;
    unplaced.setContent(SourceLayer::Content::still(halvesImage(10, 10)));
    EXPECT_FALSE(unplaced.renderImage()) << "never placed: no size";
}

TEST(SourceLayerTest, AColourTileFillsItsBoxWithExactEdges)
{
    QImage tile(16, 16, QImage::Format_ARGB32_Premultiplied);
    tile.fill(QColor(0xFD, 0x29, 0x59));
    SourceLayer layer;
    layer.setContent(SourceLayer::Content::still(tile));
    layer.place({0, 0, 300, 200}, {1280, 720});
    const std::optional<QImage> image = layer.renderImage();
    ASSERT_TRUE(image);
    for (const QPoint p : {QPoint(0, 0), QPoint(299, 199), QPoint(150, 0), QPoint(0, 100)})
        EXPECT_EQ(image->pixel(p), qRgb(0xFD, 0x29, 0x59)) << p.x() << "," << p.y();
}

} // namespace
} // namespace olvo
