/*
 * Checks how pixels get into a texture and come out of sampling. The drawing tests share one path:
 * upload an image or mask, bind it to unit 0, point the fixture's `sampler` program at that unit,
 * draw `quad` into a target and read it back. Where target and texture have the same size, each
 * texel lands on one pixel and the values are compared exactly; the filter test stretches its
 * texture and compares with a tolerance. The last test draws nothing and expects each bad view to
 * be refused.
 */
#include "platform/gpu/GlTexture.h"

#include "platform/gpu/GlBlend.h"
#include "platform/gpu/GlRenderTarget.h"
#include "platform/gpu/GpuError.h"
#include "platform/gpu/GpuTestSupport.h"
#include "platform/gpu/PixelReadback.h"

#include <gtest/gtest.h>

#include <vector>

namespace olvo {
namespace {

using test::GpuTest;

// One image size and row layout; a stride beyond 4 × width leaves padding that must not show up in
// the drawn picture.
struct UploadCase {
    const char* name;
    int width;
    int height;
    std::ptrdiff_t stride; // 0: 4 × width
};

void PrintTo(const UploadCase& c, std::ostream* out)
{
    *out << c.name;
}

class GlTextureUploadTest : public GpuTest, public testing::WithParamInterface<UploadCase> {};

// Upload, draw upright with the pass-through quad, read back: the same bytes,
// the top row first, blue still blue.
TEST_P(GlTextureUploadTest, ABgraImageDrawnAndReadBackIsIdentical)
{
    const UploadCase& c = GetParam();
    // "unevenStride" has rows of 22 bytes, which is no whole number of 4-byte pixels, so GL's row
    // length setting, counted in pixels, cannot describe it.
    const BgraImage source = test::patternImage(c.width, c.height, c.stride ? c.stride : c.width * 4);
    const GlTexture texture = GlTexture::fromBgra(source.view(), GlTexture::Filter::nearest);
    EXPECT_EQ(texture.format(), GlTexture::Format::bgra8);

    GlRenderTarget target(c.width, c.height);
    target.clear(0, 0, 0, 0);
    // With blending on, source pixels that are not opaque would mix with the target and the bytes
    // would differ.
    applyBlend(GlBlend::replace);
    texture.bind(0);
    sampler->setUniform("source", 0);
    quad->draw();

    const BgraImage back = PixelReadback().read(target);
    // Equality looks at visible pixels only, so the padded cases match whatever stride the
    // read-back image has. The two corner checks after it show at once whether the top or bottom
    // row is wrong.
    EXPECT_EQ(back, source);
    EXPECT_EQ(back.pixel(0, 0), source.pixel(0, 0));
    EXPECT_EQ(back.pixel(0, c.height - 1), source.pixel(0, c.height - 1));
}

INSTANTIATE_TEST_SUITE_P(Sizes, GlTextureUploadTest,
                         testing::Values(UploadCase{"odd", 7, 5, 0}, UploadCase{"padded", 9, 4, 9 * 4 + 12},
                                         UploadCase{"unevenStride", 5, 3, 5 * 4 + 2},
                                         UploadCase{"wide", 301, 2, 0}, UploadCase{"tall", 1, 33, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The new image is wider but lower than the old one (4 × 4 to 6 × 3), so neither old dimension can
// be kept.
TEST_F(GpuTest, ReuploadingAnotherSizeRemakesTheTexture)
{
    GlTexture texture = GlTexture::fromBgra(test::patternImage(4, 4, 16).view(), GlTexture::Filter::nearest);
    const BgraImage larger = test::patternImage(6, 3, 24);
    texture.upload(larger.view());
    EXPECT_EQ(texture.width(), 6);
    EXPECT_EQ(texture.height(), 3);

    GlRenderTarget target(6, 3);
    texture.bind(0);
    sampler->setUniform("source", 0);
    target.bind();
    quad->draw();
    EXPECT_EQ(PixelReadback().read(target), larger);
}

// An 8-bit mask samples as (value, 0, 0, 1); a width that is no multiple of 4
// catches a wrong row alignment.
TEST_F(GpuTest, AMaskTextureSamplesItsValueInTheRedChannel)
{
    const int width = 5;
    const int height = 3;
    const std::ptrdiff_t stride = 7;
    // The two padding bytes of each row keep the value 238. The mask's own values reach at most 4
    // × 50 + 2 × 3 = 206, so padding read as a pixel cannot pass for a right value.
    std::vector<std::uint8_t> bytes(std::size_t(stride * height), 0xEE);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            bytes[std::size_t(y * stride + x)] = std::uint8_t(x * 50 + y * 3);
    }
    const GlTexture mask = GlTexture::fromMask({bytes.data(), width, height, stride}, GlTexture::Filter::nearest);
    EXPECT_EQ(mask.format(), GlTexture::Format::r8);

    GlRenderTarget target(width, height);
    mask.bind(0);
    sampler->setUniform("source", 0);
    target.bind();
    quad->draw();
    const BgraImage back = PixelReadback().read(target);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(back.pixel(x, y), (Bgra{0, 0, std::uint8_t(x * 50 + y * 3), 255})) << x << ", " << y;
    }
}

// `expected` holds the red values of the four pixels from left to right.
struct FilterCase {
    const char* name;
    GlTexture::Filter filter;
    std::uint8_t expected[4];
};

void PrintTo(const FilterCase& c, std::ostream* out)
{
    *out << c.name;
}

class GlTextureFilterTest : public GpuTest, public testing::WithParamInterface<FilterCase> {};

// A black and a white texel stretched over four pixels: linear filtering
// blends between the texel centres and clamps beyond them; nearest does not
// blend.
TEST_P(GlTextureFilterTest, SamplesClampedWithTheChosenFilter)
{
    const std::uint8_t texels[2] = {0, 255};
    // Created with nearest and switched afterwards, so the linear case also shows that the filter
    // can change after the upload.
    GlTexture texture = GlTexture::fromMask({texels, 2, 1, 2}, GlTexture::Filter::nearest);
    texture.setFilter(GetParam().filter);

    GlRenderTarget target(4, 1);
    texture.bind(0);
    sampler->setUniform("source", 0);
    target.bind();
    quad->draw();
    const BgraImage back = PixelReadback().read(target);
    for (int x = 0; x < 4; ++x)
        EXPECT_TRUE(test::near(back.pixel(x, 0), {0, 0, GetParam().expected[x], 255})) << "pixel " << x;
}

// The four pixel centres lie at -0.25, 0.25, 0.75 and 1.25, counted from the first texel's centre
// to the second's. Linear clamps the outer two to 0 and 255 and blends the inner ones: 0.25 × 255
// ≈ 64 and 0.75 × 255 ≈ 191.
INSTANTIATE_TEST_SUITE_P(Filters, GlTextureFilterTest,
                         testing::Values(FilterCase{"linear", GlTexture::Filter::linear, {0, 64, 191, 255}},
                                         FilterCase{"nearest", GlTexture::Filter::nearest, {0, 0, 255, 255}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpuTest, UnusableImagesAreRefusedWithAClearError)
{
    // The last view claims a row of 4 MiB over these 64 bytes, so it has to be refused before any
    // pixel is read.
    std::vector<std::uint8_t> bytes(64, 0);
    const ConstImageView cases[] = {
        {nullptr, 2, 2, 8},        // no pixels
        {bytes.data(), 0, 2, 8},   // no width
        {bytes.data(), 2, -1, 8},  // negative height
        {bytes.data(), 4, 2, 12},  // stride shorter than a row
        {bytes.data(), 2, 2, -8},  // bottom-up stride
        {bytes.data(), 1 << 20, 1, std::ptrdiff_t(4) << 20}, // wider than the GPU allows
    };
    // `ADD_FAILURE` does not end the test, so the remaining views are still tried after one is
    // wrongly accepted.
    for (const ConstImageView& view : cases) {
        try {
            GlTexture::fromBgra(view);
            ADD_FAILURE() << "accepted " << view.width << " × " << view.height << ", stride " << view.stride;
        } catch (const GpuError& error) {
            EXPECT_EQ(error.kind(), GpuError::Kind::invalidImage) << error.what();
            EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QStringLiteral("The image cannot be used")))
                << error.what();
        }
    }
}

} // namespace
} // namespace olvo
