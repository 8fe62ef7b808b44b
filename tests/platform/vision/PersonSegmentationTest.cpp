/*
 * Runs PersonSegmentation over fixture pictures, generated gradients and malformed views, and
 * checks the masks or the VisionError that comes back. Tests that need a working model share one
 * loaded instance per model through the fixture, so they also show that a segmenter can be reused
 * from test to test. Accuracy is checked against a stored mask and by mean brightness in named
 * regions; the threaded test compares masks with ones made beforehand on a single thread. The last
 * tests build their own segmenters or only search for model files, since they are about finding
 * and loading.
 */
#include "platform/vision/PersonSegmentation.h"

#include "platform/vision/VisionError.h"
#include "platform/vision/VisionModels.h"
#include "platform/vision/VisionTestPictures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <vector>

namespace olvo {
namespace {

using SegmentationModel = PersonSegmentation::Model;
using test::PictureRegion;

// Models are loaded once for the whole suite: loading costs more than a run.
class PersonSegmentationTest : public testing::Test {
protected:
    // Loads a model at its first request and hands out the same instance afterwards. The static
    // map owns it until the program ends, so the reference stays valid in later tests.
    static PersonSegmentation& segmentation(SegmentationModel model)
    {
        static std::map<SegmentationModel, std::unique_ptr<PersonSegmentation>> loaded;
        // The lookup inserts a null pointer for a model not seen before. Should the constructor
        // throw, the entry stays null and the next caller tries to load again.
        auto& entry = loaded[model];
        if (!entry)
            entry = std::make_unique<PersonSegmentation>(model);
        return *entry;
    }
};

// OpenCV's run of the converted model against the original TFLite graph's
// mask of the same pixels (computed with numpy when the model was converted).
TEST_F(PersonSegmentationTest, MatchesTheOriginalModelPixelForPixel)
{
    // Repeating whole pixels takes the 128-wide fixture to 256 without interpolation, so the
    // enlargement adds no colour that was not in the picture.
    const BgraImage input = test::enlargeByRepeating(test::loadBgraPicture(test::visionFixture("portrait-128.ppm")), 2);
    const PersonMask expected = test::loadMask(test::visionFixture("portrait-128-mask.pgm"));
    ASSERT_EQ(input.width(), 256);

    const PersonMask mask = segmentation(SegmentationModel::general).segment(input.view());
    // These have to stop the test: the loop below uses one index for both pixel arrays, which is
    // only valid when the sizes agree.
    ASSERT_EQ(mask.width, expected.width);
    ASSERT_EQ(mask.height, expected.height);
    // The largest single difference counts, not the average: 200 against an expected 202 passes,
    // while one pixel at 203 fails the whole mask.
    int worst = 0;
    for (std::size_t i = 0; i < mask.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(mask.pixels[i]) - int(expected.pixels[i])));
    EXPECT_LE(worst, 2);
}

struct PersonCase {
    const char* name;
    const char* picture;
    SegmentationModel model;
    int rowPadding; // extra bytes a row, to read through a stride
    std::vector<PictureRegion> regions;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PersonCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PersonCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::vector<PictureRegion> portraitRegions{
    {"face", {0.40, 0.30, 0.20, 0.25}, true},
    {"chest", {0.30, 0.80, 0.40, 0.15}, true},
    {"top left corner", {0.0, 0.0, 0.15, 0.20}, false},
    {"top right corner", {0.85, 0.0, 0.15, 0.20}, false},
};

// Both footballer cases use this list. Fractions keep pointing at the same parts of the picture
// even when the mask has other proportions than the picture.
const std::vector<PictureRegion> footballerRegions{
    {"torso", {0.40, 0.35, 0.10, 0.20}, true},
    {"stands top left", {0.0, 0.0, 0.20, 0.25}, false},
    {"stands top right", {0.80, 0.0, 0.20, 0.30}, false},
    {"grass bottom left", {0.0, 0.80, 0.25, 0.20}, false},
};

// Joins the shared models of the fixture with the parameter access that TEST_P needs.
class PersonMaskTest : public PersonSegmentationTest, public testing::WithParamInterface<PersonCase> {};

TEST_P(PersonMaskTest, PeopleAreBrightAndTheBackgroundDark)
{
    const PersonCase& c = GetParam();
    // A padding of 36 makes the rows of the 128-wide portrait 128 * 4 + 36 = 548 bytes long
    // instead of 512. With 0 the rows stay tightly packed.
    const BgraImage picture = test::withPaddedRows(test::loadBgraPicture(test::visionFixture(c.picture)), c.rowPadding);
    PersonSegmentation& segmenter = segmentation(c.model);

    const PersonMask mask = segmenter.segment(picture.view());
    // The mask comes in the model's size, not the picture's, which is why the regions cannot be
    // given in pixels.
    EXPECT_EQ(mask.width, segmenter.size().width());
    EXPECT_EQ(mask.height, segmenter.size().height());
    for (const PictureRegion& region : c.regions) {
        // The limits leave a wide gap on purpose: a mean of 120 fails as person and as background
        // alike, so an undecided mask cannot pass.
        const double mean = test::meanOver(mask, region.area);
        if (region.person)
            EXPECT_GT(mean, 200) << region.name;
        else
            EXPECT_LT(mean, 40) << region.name;
    }
}

// The two portrait cases differ only in row padding and must meet the same limits, so a failure of
// the padded one alone points at stride handling. The last argument puts the case name into the
// test name; GoogleTest requires such names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Pictures, PersonMaskTest,
    testing::Values(PersonCase{"portrait", "portrait-128.ppm", SegmentationModel::general, 0, portraitRegions},
                    PersonCase{"portraitPaddedRows", "portrait-128.ppm", SegmentationModel::general, 36, portraitRegions},
                    PersonCase{"footballerWide", "footballer-384x216.jpg", SegmentationModel::landscape, 0, footballerRegions},
                    PersonCase{"footballerSquashed", "footballer-384x216.jpg", SegmentationModel::general, 12, footballerRegions}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PersonSegmentationTest, APictureWithoutPeopleGivesADarkMask)
{
    for (const SegmentationModel model : {SegmentationModel::general, SegmentationModel::landscape}) {
        for (const QSize size : {QSize(1080, 1920), QSize(640, 360), QSize(96, 96)}) {
            // The temporary picture lives until the end of this full expression, long enough for
            // the view to be read; the mask holds its own pixels.
            const PersonMask mask = segmentation(model).segment(test::gradientPicture(size.width(), size.height()).view());
            // A few stray bright pixels are tolerated: of 10,000 mask pixels 199 may reach 128,
            // while 200 make exactly 0.02 and fail.
            EXPECT_LT(test::shareAtLeast(mask, 128), 0.02) << size.width() << "×" << size.height();
        }
    }
}

// The mask belongs to the picture it was made from: the same picture gives
// the same mask, whichever other pictures came between.
TEST_F(PersonSegmentationTest, CallsFromSeveralThreadsGiveEachPictureItsOwnMask)
{
    PersonSegmentation& segmenter = segmentation(SegmentationModel::general);
    const BgraImage portrait = test::loadBgraPicture(test::visionFixture("portrait-128.ppm"));
    const BgraImage empty = test::gradientPicture(200, 300);
    // Both reference masks are made before any thread starts, so they cannot be affected by the
    // overlap under test.
    const std::vector<std::uint8_t> portraitMask = segmenter.segment(portrait.view()).pixels;
    const std::vector<std::uint8_t> emptyMask = segmenter.segment(empty.view()).pixels;

    std::vector<std::future<bool>> runs;
    // The async policy forces real threads; a deferred task would run inside get(), one after the
    // other. The index is captured by value because the loop changes it, the rest by reference
    // because it outlives the futures.
    for (int i = 0; i < 4; ++i)
        runs.push_back(std::async(std::launch::async, [&, i] {
            bool same = true;
            for (int round = 0; round < 3; ++round) {
                // Thread 0 asks for portrait, empty, portrait and thread 1 for empty, portrait,
                // empty, so different pictures are likely to be in progress at the same time.
                const bool person = (i + round) % 2 == 0;
                const PersonMask mask = segmenter.segment(person ? portrait.view() : empty.view());
                same = same && mask.pixels == (person ? portraitMask : emptyMask);
            }
            return same;
        }));
    for (auto& run : runs)
        EXPECT_TRUE(run.get());
}

TEST_F(PersonSegmentationTest, BadPictureViewsAreRefused)
{
    const BgraImage picture(8, 8);
    struct Case {
        const char* name;
        ConstImageView view;
    };
    // Each case spoils one field of an otherwise valid view. Eight pixels of 4 bytes need 32 bytes
    // a row, so 31 is the nearest stride that is too short.
    const Case cases[] = {
        {"no pixels", {nullptr, 8, 8, 32}},
        {"no width", {picture.bits(), 0, 8, 32}},
        {"negative height", {picture.bits(), 8, -1, 32}},
        {"stride shorter than a row", {picture.bits(), 8, 8, 31}},
    };
    for (const Case& c : cases) {
        try {
            segmentation(SegmentationModel::general).segment(c.view);
            // Does not leave the test, unlike FAIL, so the remaining cases still run.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const VisionError& error) {
            EXPECT_EQ(error.kind(), VisionError::Kind::invalidImage) << c.name;
        }
    }
}

TEST(PersonSegmentationModelTest, TheModelsAreFoundWhereTheProgramLooks)
{
    // A model that is not found makes findVisionModel throw, which fails the test as well.
    for (const SegmentationModel model : {SegmentationModel::general, SegmentationModel::landscape}) {
        const QString path = findVisionModel(PersonSegmentation::fileName(model));
        EXPECT_TRUE(path.endsWith(PersonSegmentation::fileName(model))) << path.toStdString();
    }
}

TEST(PersonSegmentationModelTest, AMissingModelIsAClearError)
{
    // A path given to the constructor is reported as it stands, while the search further down has
    // to name the places it looked in.
    const QString path = QStringLiteral("/nonexistent/olvo/selfie_segmentation.onnx");
    try {
        PersonSegmentation segmentation(SegmentationModel::general, path);
        FAIL() << "no error";
    } catch (const VisionError& error) {
        EXPECT_EQ(error.kind(), VisionError::Kind::modelMissing);
        EXPECT_EQ(std::string(error.what()), "The vision model file is missing: " + path.toStdString());
    }

    try {
        findVisionModel(QStringLiteral("no-such-model.onnx"));
        FAIL() << "no error";
    } catch (const VisionError& error) {
        EXPECT_EQ(error.kind(), VisionError::Kind::modelMissing);
        EXPECT_TRUE(error.detail().startsWith(QStringLiteral("no-such-model.onnx (looked in ")))
            << error.detail().toStdString();
        EXPECT_TRUE(error.detail().contains(QStringLiteral("resources/models"))) << error.detail().toStdString();
    }
}

TEST(PersonSegmentationModelTest, AFileThatIsNoModelIsAClearError)
{
    const test::TempDir dir;
    struct Case {
        const char* name;
        QByteArray content;
    };
    // The truncated case holds the first 4096 bytes of the real model: it begins like a valid file
    // and then breaks off. The lambda is called on the spot to fill the entry.
    const Case cases[] = {
        {"empty.onnx", {}},
        {"text.onnx", "not a model at all\n"},
        {"truncated.onnx", [] {
             QFile model(findVisionModel(PersonSegmentation::fileName(SegmentationModel::general)));
             return model.open(QIODevice::ReadOnly) ? model.read(4096) : QByteArray();
         }()},
    };
    for (const Case& c : cases) {
        const QString path = dir.path() + '/' + c.name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        // Closing flushes QFile's buffer; before that the loader could find the file still empty.
        file.close();
        try {
            PersonSegmentation segmentation(SegmentationModel::general, path);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const VisionError& error) {
            // The file exists here, so the kind must differ from modelMissing, and the detail has
            // to lead with the path so that the user knows which file is bad.
            EXPECT_EQ(error.kind(), VisionError::Kind::modelUnreadable) << c.name;
            EXPECT_TRUE(error.detail().startsWith(path)) << error.detail().toStdString();
        }
    }
}

} // namespace
} // namespace olvo
