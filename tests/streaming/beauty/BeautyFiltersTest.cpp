#include "streaming/beauty/BeautyFilters.h"

#include "BeautyTestPictures.h"
#include "platform/vision/FaceDetection.h"
#include "platform/vision/FaceMesh.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace olvo {
namespace {

using beauty::applyBeautyFilters;
using beauty::mouthMask;
using beauty::skinMask;

double maskAt(const QImage& mask, QPointF p)
{
    return mask.isNull() ? 0.0 : qGray(mask.pixel(int(p.x()), int(p.y()))) / 255.0;
}

// The faces the effect would find in the test frame, and the mesh points of
// the same face found on the whole frame; shared by the tests (the models
// take longer to load than to run).
class FacePictureTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_frame = test::facePictureFrame();
        FaceDetection detection;
        FaceMesh mesh;
        s_faces = findBeautyFaces(test::quarter(s_frame), detection, mesh);
        s_points = test::facePoints(s_frame);
    }
    static QImage s_frame;
    static std::vector<BeautyFace> s_faces;
    static test::FacePoints s_points;
};

QImage FacePictureTest::s_frame;
std::vector<BeautyFace> FacePictureTest::s_faces;
test::FacePoints FacePictureTest::s_points;

TEST_F(FacePictureTest, TheSkinMaskCoversTheCheeksButNotTheEyesOrTheBackground)
{
    ASSERT_EQ(s_faces.size(), 1u);
    ASSERT_TRUE(s_faces[0].hasMesh());
    const double level = beauty::skinMaskLevel(0.5);
    const QImage mask = skinMask(s_faces, s_frame.size(), level);
    ASSERT_EQ(mask.size(), s_frame.size());

    EXPECT_GT(maskAt(mask, s_points.rightCheek), 0.9 * level);
    EXPECT_GT(maskAt(mask, s_points.leftCheek), 0.9 * level);
    EXPECT_LT(maskAt(mask, s_points.rightEye), 0.15 * level);
    EXPECT_LT(maskAt(mask, s_points.leftEye), 0.15 * level);
    for (const QPointF background : {QPointF(100, 360), QPointF(1180, 360), QPointF(640, 5), QPointF(5, 715)})
        EXPECT_EQ(maskAt(mask, background), 0.0) << background.x() << "," << background.y();
    // Nothing of the mask reaches the wall beside the portrait.
    for (int y = 0; y < mask.height(); y += 4)
        for (const int x : {10, 300, 980, 1270})
            ASSERT_EQ(qGray(mask.pixel(x, y)), 0) << x << "," << y;
}

TEST_F(FacePictureTest, TheMouthMaskLiesInsideTheInnerLips)
{
    ASSERT_EQ(s_faces.size(), 1u);
    ASSERT_TRUE(s_faces[0].mouth.has_value());
    const QRectF mouthBox = QRectF(s_faces[0].mouth->x() * 1280, s_faces[0].mouth->y() * 720,
                                   s_faces[0].mouth->width() * 1280, s_faces[0].mouth->height() * 720);
    // The inner lips' box sits between the mouth corners the full-size mesh finds.
    QPolygonF lips;
    for (const QPointF& p : s_points.innerLips)
        lips << p;
    EXPECT_NEAR(mouthBox.center().x(), lips.boundingRect().center().x(), 6);
    EXPECT_NEAR(mouthBox.center().y(), lips.boundingRect().center().y(), 6);

    const QImage mask = mouthMask(s_faces, s_frame.size());
    // The portrait's mouth is closed: at most a thin line of the mask, and
    // every masked pixel inside the outline the effect found (up to two
    // pixels of antialiasing around it).
    const QRectF allowed = mouthBox.adjusted(-2, -2, 2, 2);
    int masked = 0;
    if (!mask.isNull())
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                if (qGray(mask.pixel(x, y)) > 0) {
                    ++masked;
                    ASSERT_TRUE(allowed.contains(QPointF(x + 0.5, y + 0.5)))
                        << x << "," << y << " outside " << allowed.x() << "," << allowed.y() << " "
                        << allowed.width() << "×" << allowed.height();
                }
    EXPECT_LT(masked, mouthBox.width() * mouthBox.height());
}

TEST_F(FacePictureTest, SmoothingChangesTheFaceAndNothingBesideIt)
{
    ASSERT_EQ(s_faces.size(), 1u);
    const QImage out = applyBeautyFilters(s_frame, s_faces, {1.0, 0.0});
    ASSERT_EQ(out.size(), s_frame.size());
    EXPECT_EQ(out.format(), s_frame.format());
    const QImage mask = skinMask(s_faces, s_frame.size(), beauty::skinMaskLevel(1.0));
    int inside = 0, changedInside = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const bool changed = (out.pixel(x, y) & 0xffffff) != (s_frame.pixel(x, y) & 0xffffff);
            if (qGray(mask.pixel(x, y)) == 0) {
                ASSERT_FALSE(changed) << "outside the mask at " << x << "," << y;
            } else if (qGray(mask.pixel(x, y)) > 200) {
                ++inside;
                changedInside += changed;
            }
        }
    ASSERT_GT(inside, 10000);
    EXPECT_GT(changedInside, inside / 2);
    // The skin gets flatter: less difference between neighbours where the
    // mask is full.
    const auto roughness = [&](const QImage& image) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x + 1 < image.width(); ++x)
                if (qGray(mask.pixel(x, y)) == 255 && qGray(mask.pixel(x + 1, y)) == 255)
                    sum += std::abs(qGray(image.pixel(x + 1, y)) - qGray(image.pixel(x, y)));
        return sum;
    };
    EXPECT_LT(roughness(out), 0.85 * roughness(s_frame));
    // The eyes stay sharp.
    EXPECT_LT(test::differingPixels(out, s_frame, QRect(s_points.rightEye.toPoint() - QPoint(2, 2), QSize(5, 5))), 25);
}

// A face without a mesh, on a plain picture: the soft ellipse of its box.
BeautyFace boxFace(QRectF bounds)
{
    BeautyFace face;
    face.bounds = bounds;
    return face;
}

TEST(BeautyMaskTest, FacesWithoutAMeshGiveSoftEllipses)
{
    const QSize frame(1000, 1000);
    const BeautyFace a = boxFace({0.1, 0.1, 0.4, 0.4}); // inset 0.08: 336 px wide, centre (300, 300)
    const BeautyFace b = boxFace({0.3, 0.1, 0.4, 0.4}); // overlaps a, centre (500, 300)
    struct Probe {
        QPointF at;
        double value;
    };
    struct Case {
        const char* name;
        std::vector<BeautyFace> faces;
        double level;
        std::vector<Probe> probes;
    };
    const double r = 168; // the inset ellipse's radius
    const Case cases[] = {
        {"full strength centre", {a}, 1.0, {{{300, 300}, 1.0}, {{300 + 0.6 * r, 300}, 1.0}}},
        {"half strength", {a}, beauty::skinMaskLevel(0.5),
         {{{300, 300}, 0.675}, {{300, 300 + 0.85 * r}, 0.3375}, {{300 + 1.01 * r, 300}, 0}, {{80, 80}, 0}}},
        // At (440, 300) face a gives 0.28 and b 0.5: the larger, not the sum.
        {"two faces, the larger value wins", {a, b}, 0.5,
         {{{300, 300}, 0.5}, {{500, 300}, 0.5}, {{440, 300}, 0.5}, {{300 - 0.85 * r, 300}, 0.25}}},
    };
    for (const Case& c : cases) {
        const QImage mask = skinMask(c.faces, frame, c.level);
        ASSERT_FALSE(mask.isNull()) << c.name;
        for (const Probe& probe : c.probes)
            EXPECT_NEAR(maskAt(mask, probe.at), probe.value, 0.02) << c.name << " at " << probe.at.x() << ","
                                                                    << probe.at.y();
    }
    // Nothing to mask: no faces, or a face under 2 pixels across once inset.
    EXPECT_TRUE(skinMask({}, frame, 1.0).isNull());
    EXPECT_TRUE(skinMask({boxFace({0.5, 0.5, 0.0023, 0.0023})}, frame, 1.0).isNull());
    EXPECT_FALSE(skinMask({boxFace({0.5, 0.5, 0.004, 0.004})}, frame, 1.0).isNull());
}

TEST(BeautyMaskTest, TheMouthBoxFollowsTheInnerLips)
{
    const QRectF bounds(0.2, 0.2, 0.5, 0.5);
    // An open mouth; a nearly closed one gets 4 % of the face's height.
    const auto open = BeautyFace::mouthBox(bounds, {{0.40, 0.60}, {0.45, 0.57}, {0.50, 0.60}, {0.45, 0.64}});
    ASSERT_TRUE(open);
    EXPECT_NEAR(open->x(), 0.40, 1e-12);
    EXPECT_NEAR(open->y(), 0.57, 1e-12);
    EXPECT_NEAR(open->width(), 0.10, 1e-12);
    EXPECT_NEAR(open->height(), 0.07, 1e-12);
    const auto closed = BeautyFace::mouthBox(bounds, {{0.40, 0.600}, {0.45, 0.601}, {0.50, 0.600}});
    ASSERT_TRUE(closed);
    EXPECT_NEAR(closed->height(), 0.02, 1e-12);
    EXPECT_FALSE(BeautyFace::mouthBox(bounds, {{0.40, 0.60}, {0.50, 0.60}}));
}

// An open mouth drawn on a plain face: dark lips around light teeth, and a
// dark gap between the teeth.
struct MouthPicture {
    QImage frame;
    BeautyFace face;
};

MouthPicture mouthPicture()
{
    MouthPicture m;
    m.frame = QImage(400, 300, QImage::Format_ARGB32);
    m.frame.fill(qRgb(205, 160, 140)); // skin
    QPainter painter(&m.frame);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(120, 40, 50)); // lips
    painter.drawEllipse(QRectF(140, 170, 120, 60));
    painter.setBrush(QColor(215, 205, 160)); // yellowish teeth
    painter.drawEllipse(QRectF(160, 185, 80, 30));
    painter.setBrush(QColor(40, 20, 20)); // the gap
    painter.drawRect(QRectF(198, 185, 4, 30));
    painter.end();
    m.face.bounds = QRectF(0.25, 0.2, 0.5, 0.7);
    for (int i = 0; i < 20; ++i) {
        const double angle = 2 * M_PI * i / 20;
        m.face.innerLips.emplace_back((200 + 40 * std::cos(angle)) / 400, (200 + 15 * std::sin(angle)) / 300);
    }
    m.face.mouth = BeautyFace::mouthBox(m.face.bounds, m.face.innerLips);
    return m;
}

TEST(BeautyWhiteningTest, OnlyTheBrightPartsInsideTheInnerLipsAreWhitened)
{
    const MouthPicture m = mouthPicture();
    const QImage out = applyBeautyFilters(m.frame, {m.face}, {0.0, 1.0});
    const QPolygonF lips = [&] {
        QPolygonF p;
        for (const QPointF& q : m.face.innerLips)
            p << QPointF(q.x() * 400, q.y() * 300);
        return p;
    }();
    const QRectF allowed = lips.boundingRect().adjusted(-1, -1, 1, 1);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (out.pixel(x, y) != m.frame.pixel(x, y)) {
                ASSERT_TRUE(allowed.contains(QPointF(x + 0.5, y + 0.5))) << x << "," << y;
            }

    const QColor before = m.frame.pixelColor(180, 200), after = out.pixelColor(180, 200);
    EXPECT_LT(after.hsvSaturationF(), 0.5 * before.hsvSaturationF()); // t = 1: saturation × 0.3
    EXPECT_GT(after.lightnessF(), before.lightnessF());
    EXPECT_GT(after.blue() - after.red(), before.blue() - before.red()); // bluer
    // The dark gap and the lips (luma below 0.45) keep their colour.
    EXPECT_EQ(out.pixel(200, 200), m.frame.pixel(200, 200));
    EXPECT_EQ(out.pixel(200, 172), m.frame.pixel(200, 172));

    // Half the strength whitens less; a face without inner lips, nothing.
    const QColor half = applyBeautyFilters(m.frame, {m.face}, {0.0, 0.5}).pixelColor(180, 200);
    EXPECT_GT(half.hsvSaturationF(), after.hsvSaturationF());
    BeautyFace noLips = m.face;
    noLips.innerLips.clear();
    noLips.mouth.reset();
    EXPECT_EQ(applyBeautyFilters(m.frame, {noLips}, {0.0, 1.0}).cacheKey(), m.frame.cacheKey());
}

TEST(BeautyFilterTest, FramesKeepTheirSizeAndOffStrengthsOrNoFacesChangeNothing)
{
    const MouthPicture m = mouthPicture();
    struct Case {
        const char* name;
        std::vector<BeautyFace> faces;
        BeautySettings settings;
        bool same;
    };
    const Case cases[] = {
        {"no faces", {}, {1.0, 1.0}, true},
        {"both at 0.01", {m.face}, {0.01, 0.01}, true},
        {"smoothing 0.011", {m.face}, {0.011, 0.0}, false},
        {"whitening 0.011", {m.face}, {0.0, 0.011}, false},
        {"face outside the frame", {boxFace({1.5, 1.5, 0.3, 0.3})}, {1.0, 1.0}, true},
        {"face box not a number", {boxFace({std::nan(""), 0.2, 0.3, 0.3})}, {1.0, 1.0}, true},
        {"face box far off", {boxFace({-1e12, 0.2, 2e12, 0.3})}, {1.0, 1.0}, true},
    };
    for (const Case& c : cases) {
        const QImage out = applyBeautyFilters(m.frame, c.faces, c.settings);
        EXPECT_EQ(out.size(), m.frame.size()) << c.name;
        EXPECT_EQ(out == m.frame, c.same) << c.name;
    }
    // Other formats come back as ARGB32 of the same size.
    const QImage rgb888 = m.frame.convertToFormat(QImage::Format_RGB888);
    const QImage out = applyBeautyFilters(rgb888, {m.face}, {1.0, 1.0});
    EXPECT_EQ(out.size(), rgb888.size());
    EXPECT_EQ(out.format(), QImage::Format_ARGB32);
}

} // namespace
} // namespace olvo
