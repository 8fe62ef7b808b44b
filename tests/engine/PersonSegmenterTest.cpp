/*
 * Feeds pictures to a person segmenter and checks the mask textures it returns. A picture becomes
 * a video frame, goes through mask(), and the texture is drawn to a target and read back as a
 * PersonMask, whose brightness is compared with loose limits over regions given as fractions of
 * the picture. The cases cover tall, wide, empty and personless frames, two masks held at once,
 * and folders where one or both model files are missing.
 */
#include "engine/PersonSegmenter.h"

#include "platform/gpu/GlBlend.h"
#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GpuTestSupport.h"
#include "platform/gpu/PixelReadback.h"
#include "platform/vision/VisionModels.h"
#include "platform/vision/VisionTestPictures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace olvo {
namespace {

using Model = PersonSegmentation::Model;

// Copies row by row through each side's scanLine, so the two images may pad their rows
// differently. Each row takes width * 4 bytes, four to a pixel.
VideoFrame frameOf(const BgraImage& image)
{
    VideoFrame frame = VideoFrame::allocate(QSize(image.width(), image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(frame.scanLine(y), image.scanLine(y), std::size_t(image.width()) * 4);
    return frame;
}

VideoFrame pictureFrame(const char* fixture)
{
    return frameOf(test::loadBgraPicture(test::visionFixture(fixture)));
}

class PersonSegmenterTest : public test::GpuTest {
protected:
    // The texture as the compositor's shader sees it: drawn into a target of
    // its own size and read back, its red channel made a mask again.
    PersonMask readBack(const GlTexture& texture)
    {
        GlRenderTarget target(texture.width(), texture.height());
        target.clear(0, 0, 0, 0);
        // The shader's output has to land unmixed: a blend mode left over from earlier drawing
        // would change the mask values being measured.
        applyBlend(GlBlend::replace);
        texture.bind(0);
        sampler->setUniform("source", 0);
        quad->draw();
        const BgraImage pixels = PixelReadback().read(target);
        PersonMask mask;
        mask.width = pixels.width();
        mask.height = pixels.height();
        // Rows outside, columns inside, so that pixel (x, y) ends up at index y * width + x.
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                mask.pixels.push_back(pixels.pixel(x, y).r);
        return mask;
    }

    PersonSegmenter segmenter;
};

// The portrait's person fills the middle and bottom; its top corners are room.
void expectPortrait(const PersonMask& mask)
{
    // Regions are x, y, width and height as fractions of the mask, so the same numbers fit any
    // mask size. Means run from 0 to 255; the wide band between 40 and 200 leaves room for soft
    // edges.
    EXPECT_GT(test::meanOver(mask, {0.40, 0.30, 0.20, 0.25}), 200) << "face";
    EXPECT_GT(test::meanOver(mask, {0.30, 0.80, 0.40, 0.15}), 200) << "chest";
    EXPECT_LT(test::meanOver(mask, {0.0, 0.0, 0.15, 0.20}), 40) << "top left";
    EXPECT_LT(test::meanOver(mask, {0.85, 0.0, 0.15, 0.20}), 40) << "top right";
}

TEST_F(PersonSegmenterTest, ATallFrameGivesASquareR8MaskWithThePersonBright)
{
    // A portrait frame as a phone films it: taller than wide.
    const BgraImage portrait = test::loadBgraPicture(test::visionFixture("portrait-128.ppm"));
    // The 128-row portrait sits at the bottom under 72 plain grey rows: 72 + 128 = 200.
    BgraImage tall(128, 200);
    tall.fill({30, 30, 30, 255});
    for (int y = 0; y < 128; ++y)
        std::memcpy(tall.scanLine(y + 72), portrait.scanLine(y), 128 * 4);

    const GlTexture texture = segmenter.mask(frameOf(tall));
    ASSERT_FALSE(texture.isNull());
    EXPECT_EQ(texture.format(), GlTexture::Format::r8);
    EXPECT_EQ(texture.width(), 256);
    EXPECT_EQ(texture.height(), 256);
    const PersonMask mask = readBack(texture);
    // The face moves with the padding. Its top at 0.30 of the portrait is row 38 of 128, which is
    // row 110 of 200 here, or 0.55 of the height.
    EXPECT_GT(test::meanOver(mask, {0.40, 0.55, 0.20, 0.15}), 200) << "face";
    EXPECT_LT(test::meanOver(mask, {0.0, 0.40, 0.10, 0.10}), 40) << "room at the left";
}

TEST_F(PersonSegmenterTest, AWideFrameGoesThroughTheWideModel)
{
    const GlTexture texture = segmenter.mask(pictureFrame("footballer-384x216.jpg"));
    ASSERT_FALSE(texture.isNull());
    EXPECT_EQ(texture.width(), 256);
    // 256x144 has the 16:9 shape of the 384x216 frame; the square model would give 256x256.
    EXPECT_EQ(texture.height(), 144);
    const PersonMask mask = readBack(texture);
    EXPECT_GT(test::meanOver(mask, {0.40, 0.35, 0.10, 0.20}), 200) << "torso";
    EXPECT_LT(test::meanOver(mask, {0.0, 0.0, 0.20, 0.25}), 40) << "stands";
    EXPECT_LT(test::meanOver(mask, {0.0, 0.80, 0.25, 0.20}), 40) << "grass";
}

TEST_F(PersonSegmenterTest, AFrameWithNobodyGivesAMaskDarkEverywhere)
{
    const GlTexture texture = segmenter.mask(frameOf(test::gradientPicture(1080, 1920)));
    ASSERT_FALSE(texture.isNull());
    // A few stray bright pixels are tolerated, up to 2 percent of the mask.
    EXPECT_LT(test::shareAtLeast(readBack(texture), 128), 0.02);
}

// Two clips with background removal in one frame: each mask comes from its
// own source frame, and the first stays intact while the second is made.
TEST_F(PersonSegmenterTest, TwoClipsInOneFrameGetAMaskEach)
{
    const GlTexture person = segmenter.mask(pictureFrame("portrait-128.ppm"));
    const GlTexture nobody = segmenter.mask(frameOf(test::gradientPicture(128, 128)));
    ASSERT_FALSE(person.isNull());
    ASSERT_FALSE(nobody.isNull());
    // Both textures are held at this point, so equal ids would mean that the two clips share one
    // mask.
    EXPECT_NE(person.id(), nobody.id());
    expectPortrait(readBack(person));
    EXPECT_LT(test::shareAtLeast(readBack(nobody), 128), 0.02);
}

TEST_F(PersonSegmenterTest, NoFrameGivesNoMaskAndTheNextFrameIsTriedAgain)
{
    // The same segmenter is used for the next call, so a null frame must not be remembered as a
    // lasting failure.
    EXPECT_TRUE(segmenter.mask(VideoFrame()).isNull());
    const GlTexture texture = segmenter.mask(pictureFrame("portrait-128.ppm"));
    ASSERT_FALSE(texture.isNull());
    expectPortrait(readBack(texture));
}

TEST_F(PersonSegmenterTest, WithoutModelsThereIsNoMaskAndOneDiagnostic)
{
    const test::TempDir empty;
    PersonSegmenter withoutModels({empty.path()});
    // The capture begins after the first segmenter is built, so the expected lines have to come
    // from the calls that follow, not from its constructor.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(withoutModels.mask(pictureFrame("portrait-128.ppm")).isNull());
    EXPECT_TRUE(withoutModels.mask(pictureFrame("portrait-128.ppm")).isNull());
    EXPECT_TRUE(withoutModels.mask(pictureFrame("footballer-384x216.jpg")).isNull());
    PersonSegmenter another({empty.path()});
    EXPECT_TRUE(another.mask(pictureFrame("portrait-128.ppm")).isNull());
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string line = "Olvo: person segmentation unavailable, backgrounds stay — "
                             "The vision model file is missing: "
        + (empty.path() + "/selfie_segmentation.onnx").toStdString() + "\n";
    // The square model's failure once, the wide model's once, whichever
    // segmenter met them.
    EXPECT_EQ(out.find(line), 0u) << out;
    // Searching from index 1 steps past the copy found at 0, so another hit would be a repeated
    // message.
    EXPECT_EQ(out.find(line, 1), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
}

TEST_F(PersonSegmenterTest, OneMissingModelIsStoodInForByTheOther)
{
    const test::TempDir folder;
    ASSERT_TRUE(QFile::copy(findVisionModel(PersonSegmentation::fileName(Model::general)),
                            folder.filePath(PersonSegmentation::fileName(Model::general))));
    PersonSegmenter onlySquare({folder.path()});
    testing::internal::CaptureStdout();
    const GlTexture texture = onlySquare.mask(pictureFrame("footballer-384x216.jpg"));
    // Fetched before the ASSERT below, which leaves the test when it fails and would otherwise
    // leave stdout captured for later tests.
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(texture.isNull());
    // A square mask for a wide frame shows that the general model did the work. The torso region
    // is the one used for the wide model, since fractions of the frame do not depend on the mask's
    // shape.
    EXPECT_EQ(texture.width(), 256);
    EXPECT_EQ(texture.height(), 256);
    EXPECT_GT(test::meanOver(readBack(texture), {0.40, 0.35, 0.10, 0.20}), 200) << "torso";
    EXPECT_NE(out.find("selfie_segmentation_landscape.onnx"), std::string::npos) << out;
}

} // namespace
} // namespace olvo
