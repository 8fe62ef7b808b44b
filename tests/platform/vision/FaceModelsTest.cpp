/*
 * Checks face detection and the face mesh against reference numbers and against facts that hold
 * for a known picture. Pictures are loaded, or built from a loaded one by placing, enlarging or
 * padding, then given to a detector or mesh that the fixture loads once and shares between tests.
 * Results come back as fractions of the picture, so the tests convert them to pixels or to another
 * picture's fractions before comparing. The remaining tests cover merging of overlapping boxes,
 * faceless pictures, invalid images and boxes, and model files that are absent or of the wrong
 * kind.
 */
#include "platform/vision/FaceDetection.h"
#include "platform/vision/FaceMesh.h"

#include "platform/vision/VisionError.h"
#include "platform/vision/VisionModels.h"
#include "platform/vision/VisionTestPictures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace olvo {
namespace {

using Model = FaceDetection::Model;

// Rows of numbers of a reference file written by scripts/models.
std::vector<std::vector<double>> readRows(const QString& path)
{
    QFile file(path);
    // Does not stop the reading: an unreadable file gives no rows, and the callers' assertions on
    // the row count end the test.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    std::vector<std::vector<double>> rows;
    QTextStream in(&file);
    while (!in.atEnd()) {
        // Skipping empty parts lets columns be separated by several spaces, and makes a blank line
        // an empty list.
        const QStringList fields = in.readLine().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        std::vector<double> row;
        for (const QString& field : fields)
            row.push_back(field.toDouble());
        rows.push_back(row);
    }
    return rows;
}

// The picture placed on a larger grey canvas at (left, top).
BgraImage onCanvas(const BgraImage& picture, int width, int height, int left, int top)
{
    BgraImage canvas(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The right and bottom edges are exclusive, so a 128-wide picture at left 100 covers
            // columns 100 to 227, and pixel() is never asked for a column or row outside the
            // picture.
            const bool inside = x >= left && y >= top && x < left + picture.width() && y < top + picture.height();
            canvas.setPixel(x, y, inside ? picture.pixel(x - left, y - top) : Bgra{90, 90, 90, 255});
        }
    return canvas;
}

class FaceModelsTest : public testing::Test {
protected:
    static FaceDetection& detector(Model model)
    {
        // Loaded on first use and kept for the whole run, one detector per model, also for the
        // parameterised tests that derive from this fixture. If loading throws, the entry stays
        // null and the next call tries again.
        static std::map<Model, std::unique_ptr<FaceDetection>> loaded;
        auto& entry = loaded[model];
        if (!entry)
            entry = std::make_unique<FaceDetection>(model);
        return *entry;
    }
    static FaceMesh& mesh()
    {
        // One mesh for the whole run; if its constructor throws, the next call tries again, as the
        // language does for local statics.
        static FaceMesh loaded;
        return loaded;
    }
};

struct DetectionCase {
    const char* name;
    Model model;
    const char* picture;
    const char* reference;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const DetectionCase& c, std::ostream* out)
{
    *out << c.name;
}

// Derives from the fixture to reach the shared detectors, and adds the parameter that TEST_P
// needs.
class FaceDetectionReferenceTest : public FaceModelsTest, public testing::WithParamInterface<DetectionCase> {};

// OpenCV's run of the converted detector with the C++ decoding, against the
// original TFLite graph run with numpy and decoded by the Python reference.
TEST_P(FaceDetectionReferenceTest, BoxesAndKeyPointsMatchTheOriginalModel)
{
    const DetectionCase& c = GetParam();
    const BgraImage picture = test::loadBgraPicture(test::visionFixture(c.picture));
    // A picture as wide as the model's input needs no resampling across, so a difference points to
    // the model or the decoding rather than to scaling.
    ASSERT_EQ(picture.width(), FaceDetection::inputSize(c.model));
    const auto expected = readRows(test::visionFixture(c.reference));
    ASSERT_EQ(expected.size(), 1u);

    const std::vector<DetectedFace> faces = detector(c.model).detect(picture.view());
    ASSERT_EQ(faces.size(), expected.size());
    const DetectedFace& face = faces[0];
    // Columns are the score, the box's centre x and y, its width and height, then an x, y pair per
    // key point: key point 2 is in columns 9 and 10.
    const std::vector<double>& row = expected[0];
    EXPECT_NEAR(face.score, row[0], 1e-3);
    EXPECT_NEAR(face.box.center().x(), row[1], 1e-3);
    EXPECT_NEAR(face.box.center().y(), row[2], 1e-3);
    EXPECT_NEAR(face.box.width(), row[3], 1e-3);
    EXPECT_NEAR(face.box.height(), row[4], 1e-3);
    for (int k = 0; k < DetectedFace::keyPointCount; ++k) {
        EXPECT_NEAR(face.keyPoints[k].x(), row[5 + 2 * k], 1e-3) << "key point " << k;
        EXPECT_NEAR(face.keyPoints[k].y(), row[6 + 2 * k], 1e-3) << "key point " << k;
    }
    // The person's right eye is on the picture's left, both above the mouth.
    EXPECT_LT(face.keyPoints[DetectedFace::rightEye].x(), face.keyPoints[DetectedFace::leftEye].x());
    EXPECT_LT(face.keyPoints[DetectedFace::rightEye].y(), face.keyPoints[DetectedFace::mouthCentre].y());
}

// The lambda puts the model's name in place of an index at the end of the test's name, so it may
// hold only letters, digits and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Models, FaceDetectionReferenceTest,
    testing::Values(DetectionCase{"shortRange", Model::shortRange, "portrait-128.ppm", "portrait-128-faces.txt"},
                    DetectionCase{"fullRange", Model::fullRange, "face-192.ppm", "face-192-faces-full-range.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// The picture is letterboxed into the model's square: a face on a wide or a
// tall canvas, or in a picture larger than the model, is found where it is
// in that picture, with the boxes in fractions of it.
TEST_F(FaceModelsTest, FacesAreFoundWhereTheyAreInPicturesOfAnyShape)
{
    const BgraImage portrait = test::loadBgraPicture(test::visionFixture("portrait-128.ppm"));
    // The portrait by itself gives the expected values; the cases below differ from it only in
    // where and how large it lies.
    const std::vector<DetectedFace> alone = detector(Model::shortRange).detect(portrait.view());
    ASSERT_EQ(alone.size(), 1u);
    struct Case {
        const char* name;
        BgraImage picture;
        // Where the portrait's top left corner lies, in pixels of the case's picture, and how many
        // times it is enlarged.
        int left, top, scale;
    };
    const Case cases[] = {
        {"wide", onCanvas(portrait, 256, 128, 100, 0), 100, 0, 1},
        {"tall", onCanvas(portrait, 128, 224, 0, 60), 0, 60, 1},
        {"large", test::enlargeByRepeating(portrait, 4), 0, 0, 4},
        {"padded rows", test::withPaddedRows(portrait, 20), 0, 0, 1},
    };
    for (const Case& c : cases) {
        const std::vector<DetectedFace> faces = detector(Model::shortRange).detect(c.picture.view());
        ASSERT_EQ(faces.size(), 1u) << c.name;
        // Turns a point in fractions of the 128-pixel portrait into fractions of the case's
        // picture. In the wide case x 0.5 becomes (100 + 64) / 256 = 0.640625, while y 0.5 stays
        // 64 / 128 = 0.5.
        const auto inPicture = [&](QPointF p) {
            return QPointF((c.left + p.x() * 128 * c.scale) / c.picture.width(),
                           (c.top + p.y() * 128 * c.scale) / c.picture.height());
        };
        const QPointF centre = inPicture(alone[0].box.center());
        // Two input pixels of the model either way.
        const double slack = 2.0 / 128;
        EXPECT_NEAR(faces[0].box.center().x(), centre.x(), slack) << c.name;
        EXPECT_NEAR(faces[0].box.center().y(), centre.y(), slack) << c.name;
        // Compared in pixels, since the two fractions have different bases. The tolerance grows
        // with the enlargement: 4 pixels at scale 1, 16 in the large case.
        EXPECT_NEAR(faces[0].box.width() * c.picture.width(), alone[0].box.width() * 128 * c.scale,
                    4.0 * c.scale) << c.name;
        const QPointF eye = inPicture(alone[0].keyPoints[DetectedFace::leftEye]);
        EXPECT_NEAR(faces[0].keyPoints[DetectedFace::leftEye].x(), eye.x(), slack) << c.name;
        EXPECT_NEAR(faces[0].keyPoints[DetectedFace::leftEye].y(), eye.y(), slack) << c.name;
    }
}

TEST_F(FaceModelsTest, APictureWithoutAFaceGivesNoFaces)
{
    // One wide and one tall shape, so the bars that letterboxing adds on either side must not pass
    // for a face either.
    for (const Model model : {Model::shortRange, Model::fullRange})
        for (const QSize size : {QSize(640, 360), QSize(96, 160)})
            EXPECT_TRUE(detector(model).detect(test::gradientPicture(size.width(), size.height()).view()).empty())
                << size.width() << "×" << size.height();
}

TEST(FaceDetectionSuppressionTest, OverlappingCandidatesMergeWeightedByScore)
{
    // All key points sit at the box's centre, so after a merge they must still agree with the
    // merged centre; this shows that they are weighted as the box is.
    const auto candidate = [](double x, double y, double side, float score) {
        DetectedFace face;
        face.box = QRectF(x, y, side, side);
        face.score = score;
        for (auto& p : face.keyPoints)
            p = face.box.center();
        return face;
    };
    // Two boxes of one face (intersection over union 0.68) and one elsewhere.
    const std::vector<DetectedFace> faces = FaceDetection::suppressOverlaps(
        {candidate(0.6, 0.6, 0.2, 0.7f), candidate(0.10, 0.10, 0.2, 0.6f), candidate(0.14, 0.10, 0.2, 0.9f)});
    // The two overlapping boxes become one. Results come in falling order of score, although the
    // 0.9 candidate was given last.
    ASSERT_EQ(faces.size(), 2u);
    // The merged face keeps the best score rather than an average.
    EXPECT_FLOAT_EQ(faces[0].score, 0.9f);
    // Centres 0.24 and 0.20 weighted by 0.9 and 0.6: (0.216 + 0.12) / 1.5 = 0.224, nearer to the
    // stronger box.
    EXPECT_NEAR(faces[0].box.center().x(), (0.9 * 0.24 + 0.6 * 0.20) / 1.5, 1e-9);
    EXPECT_NEAR(faces[0].box.width(), 0.2, 1e-9);
    EXPECT_NEAR(faces[0].keyPoints[0].x(), faces[0].box.center().x(), 1e-9);
    // The box that overlaps nothing comes through with its score and place unchanged.
    EXPECT_FLOAT_EQ(faces[1].score, 0.7f);
    EXPECT_EQ(faces[1].box, QRectF(0.6, 0.6, 0.2, 0.2));

    // Boxes touching at a third of their area (0.2) stay apart; nothing in, nothing out.
    EXPECT_EQ(FaceDetection::suppressOverlaps({candidate(0, 0, 0.3, 0.8f), candidate(0.2, 0, 0.3, 0.6f)}).size(), 2u);
    EXPECT_TRUE(FaceDetection::suppressOverlaps({}).empty());
}

// The mesh of the test face against the original TFLite graph's: the face
// box whose 1.5× crop is the whole 192 × 192 picture feeds the model exactly
// the pixels of the reference. The same face translated, or enlarged, gives
// the same points in its own picture.
TEST_F(FaceModelsTest, MeshPointsMatchTheOriginalModel)
{
    const BgraImage face = test::loadBgraPicture(test::visionFixture("face-192.ppm"));
    const auto expected = readRows(test::visionFixture("face-192-mesh.txt"));
    // The first row holds the presence value, the others one point each, so point i is in row i +
    // 1.
    ASSERT_EQ(expected.size(), std::size_t(FaceMesh::pointCount) + 1);
    // The reference stores presence before the sigmoid, while run gives it after: a stored 0 would
    // mean 0.5.
    const double presence = 1 / (1 + std::exp(-expected[0][0]));

    struct Case {
        const char* name;
        BgraImage picture;
        int left, top, scale;
        double slack; // in pixels of the 192 × 192 face
    };
    // The first two crops map pixel for pixel onto the model's input. The enlarged one has to be
    // reduced from 576 to 192 pixels, which costs some accuracy, hence the wider tolerance.
    const Case cases[] = {
        {"exact", face, 0, 0, 1, 0.05},
        {"on a canvas", onCanvas(face, 400, 300, 150, 60), 150, 60, 1, 0.05},
        {"enlarged", test::enlargeByRepeating(face, 3), 0, 0, 3, 1.0},
    };
    for (const Case& c : cases) {
        const double w = c.picture.width(), h = c.picture.height();
        // A 128-pixel box with a margin of 32 on each side, since 1.5 × 128 = 192. On the canvas
        // it begins at x (150 + 32) / 400 = 0.455 and is 0.32 wide; its centre is at pixel 246, so
        // the crop begins at 246 - 96 = 150, the face's own left edge.
        const QRectF box((c.left + 32.0 * c.scale) / w, (c.top + 32.0 * c.scale) / h, 128.0 * c.scale / w,
                         128.0 * c.scale / h);
        // The box is in fractions, but the crop comes back in pixels of the picture. Checking it
        // first separates an error in the crop from one in the model.
        const QRectF crop = FaceMesh::cropFor(box, c.picture.width(), c.picture.height());
        EXPECT_NEAR(crop.x(), c.left, 1e-9) << c.name;
        EXPECT_NEAR(crop.width(), 192.0 * c.scale, 1e-9) << c.name;

        const FaceLandmarks landmarks = mesh().run(c.picture.view(), box);
        ASSERT_EQ(landmarks.points.size(), std::size_t(FaceMesh::pointCount)) << c.name;
        EXPECT_NEAR(landmarks.presence, presence, 1e-3) << c.name;
        double worst = 0;
        for (int i = 0; i < FaceMesh::pointCount; ++i) {
            // Back from fractions of the picture to pixels of the 192 × 192 face, the reference's
            // unit: in the enlarged case 0.5 is pixel 288, and 288 / 3 = 96.
            const double x = (landmarks.points[i].x() * w - c.left) / c.scale;
            const double y = (landmarks.points[i].y() * h - c.top) / c.scale;
            // The largest error along either axis, not a distance; a single stray point is enough
            // to fail the case.
            worst = std::max({worst, std::abs(x - expected[i + 1][0]), std::abs(y - expected[i + 1][1])});
        }
        EXPECT_LE(worst, c.slack) << c.name;
    }
}

TEST_F(FaceModelsTest, TheOutlinesLieWhereThePartsOfTheFaceAre)
{
    const BgraImage face = test::loadBgraPicture(test::visionFixture("face-192.ppm"));
    // 1/6 and 2/3 of 192 are 32 and 128, so the crop is again the whole picture.
    const FaceLandmarks landmarks = mesh().run(face.view(), QRectF(1 / 6.0, 1 / 6.0, 2 / 3.0, 2 / 3.0));
    // Smallest rectangle around an outline's points. Each point gets a tiny size because
    // QRectF::united ignores a null rectangle: with zero width and height the points would be
    // dropped and the result would stay empty.
    const auto bounds = [&](const std::vector<int>& indices) {
        QRectF r;
        for (const QPointF& p : landmarks.outline(indices))
            r = r.isNull() ? QRectF(p, QSizeF(1e-9, 1e-9)) : r.united(QRectF(p, QSizeF(1e-9, 1e-9)));
        return r;
    };
    const QRectF oval = bounds(FaceLandmarks::faceOval());
    const QRectF rightEye = bounds(FaceLandmarks::rightEye());
    const QRectF leftEye = bounds(FaceLandmarks::leftEye());
    const QRectF innerLips = bounds(FaceLandmarks::innerLips());
    const QRectF outerLips = bounds(FaceLandmarks::outerLips());
    EXPECT_TRUE(oval.contains(rightEye) && oval.contains(leftEye) && oval.contains(outerLips));
    // The person's right eye is on the left of the picture, and y grows downwards, so a smaller
    // bottom than another's top means lying wholly above it.
    EXPECT_LT(rightEye.right(), leftEye.left());
    EXPECT_LT(rightEye.bottom(), innerLips.top());
    // Widened a little, because the inner and outer outlines may meet at the edge and rounding
    // could put an inner point just outside.
    EXPECT_TRUE(outerLips.adjusted(-1e-3, -1e-3, 1e-3, 1e-3).contains(innerLips));
    EXPECT_GT(bounds(FaceLandmarks::rightEyebrow()).center().y(), oval.top());
    EXPECT_LT(bounds(FaceLandmarks::leftEyebrow()).bottom(), leftEye.center().y());
}

TEST_F(FaceModelsTest, APictureWithoutAFaceHasNoPresence)
{
    const BgraImage empty = test::gradientPicture(192, 192);
    // A faceless picture is no error for the mesh: run still returns, and only a presence below
    // the threshold tells that its points mean nothing.
    EXPECT_LT(mesh().run(empty.view(), QRectF(0.2, 0.2, 0.6, 0.6)).presence, FaceMesh::presenceThreshold);
}

TEST_F(FaceModelsTest, BadInputsAreRefused)
{
    // A valid picture of 8 × 8 pixels, so that each case below breaks one thing only.
    const BgraImage picture(8, 8);
    struct Case {
        const char* name;
        ConstImageView view;
        QRectF box;
    };
    // A row takes 8 × 4 = 32 bytes, so a stride of 31 is one byte short. The last two cases have a
    // good picture and a bad box.
    const Case cases[] = {
        {"no pixels", {nullptr, 8, 8, 32}, {0.2, 0.2, 0.5, 0.5}},
        {"stride shorter than a row", {picture.bits(), 8, 8, 31}, {0.2, 0.2, 0.5, 0.5}},
        {"box without area", picture.view(), {0.2, 0.2, 0, 0.5}},
        {"box not a number", picture.view(), {std::nan(""), 0.2, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        try {
            mesh().run(c.view, c.box);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const VisionError& error) {
            EXPECT_EQ(error.kind(), VisionError::Kind::invalidImage) << c.name;
        }
        // The detector takes no box, so only the cases with a bad picture apply to it. A width of
        // 0 fails the first condition, and NaN, which never equals itself, fails the second.
        if (c.box.width() > 0 && c.box.x() == c.box.x()) {
            try {
                detector(Model::shortRange).detect(c.view);
                ADD_FAILURE() << c.name << ": no detection error";
            } catch (const VisionError& error) {
                EXPECT_EQ(error.kind(), VisionError::Kind::invalidImage) << c.name;
            }
        }
    }
}

TEST(FaceModelFilesTest, MissingOrForeignModelFilesAreClearErrors)
{
    const test::TempDir dir;
    const QString text = dir.path() + QStringLiteral("/text.onnx");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a model");
    // Closing writes out the buffered text, so the loaders below find it on disk.
    file.close();
    const QString missing = QStringLiteral("/nonexistent/olvo/face_landmark.onnx");
    // The selfie model loads but gives no face outputs.
    const QString selfie = test::visionFixture("../../../resources/models/selfie_segmentation.onnx");

    struct Case {
        const char* name;
        // Held as a function so that the constructor runs, and throws, inside the try block below.
        std::function<void()> load;
        VisionError::Kind kind;
    };
    // The meshes are named variables because FaceMesh(missing); would declare a variable called
    // missing instead of loading that path. The last case is a real face detector of the other
    // range: being loadable is not enough, the file has to fit the model asked for.
    const Case cases[] = {
        {"missing detector", [&] { FaceDetection(Model::shortRange, missing); }, VisionError::Kind::modelMissing},
        {"missing mesh", [&] { FaceMesh mesh(missing); }, VisionError::Kind::modelMissing},
        {"text as detector", [&] { FaceDetection(Model::shortRange, text); }, VisionError::Kind::modelUnreadable},
        {"text as mesh", [&] { FaceMesh mesh(text); }, VisionError::Kind::modelUnreadable},
        {"segmentation as detector", [&] { FaceDetection(Model::shortRange, selfie); },
         VisionError::Kind::modelUnreadable},
        {"segmentation as mesh", [&] { FaceMesh mesh(selfie); }, VisionError::Kind::modelUnreadable},
        {"full range as short range", [&] { FaceDetection(Model::shortRange, findVisionModel(
             FaceDetection::fileName(Model::fullRange))); }, VisionError::Kind::modelUnreadable},
    };
    for (const Case& c : cases) {
        try {
            c.load();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const VisionError& error) {
            // The message is printed on a mismatch, since the kind alone does not tell which step
            // of loading refused the file.
            EXPECT_EQ(error.kind(), c.kind) << c.name << ": " << error.what();
        }
    }
}

} // namespace
} // namespace olvo
