// A phone's HDR clip (PQ or HLG in BT.2020) shows the same SDR picture in a
// thumbnail, in a frame rendered as get_frame renders it and in an export
// as an SDR clip of the same picture does.
#include "ExportFixtures.h"
#include "ProjectFixtures.h"
#include "engine/CompositionBuilder.h"
#include "engine/Exporter.h"
#include "engine/GpuCompositor.h"
#include "engine/ThumbnailGenerator.h"
#include "platform/media/AssetFrameReader.h"
#include "platform/media/CompositionVideoRenderer.h"
#include "platform/media/HdrFixtures.h"
#include "platform/media/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace olvo {
namespace {

using Transfer = test::HdrVideo::Transfer;

// 320 × 192, the size of the patch grid.
constexpr QSize kPictureSize(test::hdrPatchSide* test::hdrPatchColumns, test::hdrPatchSide* test::hdrPatchRows);

VideoFrame frameOf(const QImage& image)
{
    const QImage bgra = image.convertToFormat(QImage::Format_ARGB32);
    VideoFrame frame = VideoFrame::allocate(bgra.size());
    for (int y = 0; y < bgra.height(); ++y)
        std::memcpy(frame.scanLine(y), bgra.constScanLine(y), std::size_t(bgra.width()) * 4);
    return frame;
}

struct Tolerance {
    double mean;
    double meanDeltaE;
    double largestDeltaE;
};

test::PatchDifference expectPicture(const VideoFrame& frame, const std::string& what, Tolerance tolerance)
{
    EXPECT_FALSE(frame.isNull()) << what;
    if (frame.isNull())
        return {};
    const test::PatchDifference d = test::patchDifference(frame);
    EXPECT_LE(d.mean, tolerance.mean) << what;
    EXPECT_LE(d.meanDeltaE, tolerance.meanDeltaE) << what;
    EXPECT_LE(d.largestDeltaE, tolerance.largestDeltaE) << what << ": worst in patch " << d.worstPatch;
    std::printf("%s: mean difference %.3f of 255, mean ΔE %.3f, largest ΔE %.3f (patch %d)\n", what.c_str(), d.mean,
        d.meanDeltaE, d.largestDeltaE, d.worstPatch);
    return d;
}

// As the reader's own frames (the player's, the frame reader's).
constexpr Tolerance kDecoded{1.0, 0.5, 1.5};
// PQ puts a bright saturated colour at about its own light, where its 10-bit
// steps are coarse in SDR levels: the colour's dark channel strays by a few
// levels, which ΔE hardly shows.
constexpr Tolerance kPqDecoded{1.5, 0.5, 1.5};
// The SDR clip is 8-bit Y'CbCr: its own rounding shows as much.
constexpr Tolerance kSdrDecoded{1.0, 1.0, 2.0};
// A thumbnail of the SDR clip is scaled down by the decoder's scaler in the
// 8-bit conversion itself, which rounds the saturated patches a little more.
constexpr Tolerance kSdrThumbnail{1.0, 1.5, 3.0};
// The exported file, decoded: H.264 at 4:2:0 costs what it costs, the same
// for the SDR clip as for the HDR ones.
constexpr Tolerance kExported{2.5, 1.5, 4.0};

class HdrSourceTest : public testing::Test {
protected:
    struct Clip {
        const char* name;
        Transfer transfer;
        Tolerance decoded;
    };
    static constexpr Clip clips[] = {
        {"PQ", Transfer::pq, kPqDecoded}, {"HLG", Transfer::hlg, kDecoded}, {"SDR", Transfer::sdr, kSdrDecoded}};

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    static QString pathOf(Transfer transfer) { return test::hdrVideo({transfer, 0, 10}); }

    Project projectOf(const QString& path)
    {
        Project project;
        project.renderSize = {kPictureSize.width(), kPictureSize.height()};
        project.frameRate = 30;
        project.videoClips = {test::videoClip({.assetID = library.registerAsset(test::fileUrl(path)), .start = 0, .duration = 1})};
        return project;
    }

    AssetLibrary library;
    test::TempDir dir;
};

TEST_F(HdrSourceTest, ThumbnailsShowTheSdrPicture)
{
    for (const Clip& clip : clips) {
        const QString path = pathOf(clip.transfer);
        ASSERT_FALSE(path.isEmpty());
        ThumbnailGenerator generator(std::make_shared<MediaAsset>(test::fileUrl(path)), 160);
        const QImage thumbnail = generator.generate(0.5);
        ASSERT_EQ(thumbnail.size(), QSize(160, 96)) << clip.name;
        const Tolerance tolerance = clip.transfer == Transfer::sdr ? kSdrThumbnail : clip.decoded;
        expectPicture(frameOf(thumbnail), std::string("thumbnail of ") + clip.name, tolerance);
    }
}

TEST_F(HdrSourceTest, FramesRenderedAsGetFrameRendersThemShowTheSdrPicture)
{
    for (const Clip& clip : clips) {
        CompositionBuilder::Options options;
        options.compositor = GpuCompositor::factory({});
        options.library = &library;
        const CompositionBuild build = CompositionBuilder::build(projectOf(pathOf(clip.transfer)), options);
        CompositionVideoRenderer renderer(build.composition, build.videoComposition);
        const VideoFrame frame = renderer.renderFrame(MediaTime::fromSeconds(0.5));
        ASSERT_EQ(frame.size(), kPictureSize) << clip.name;
        expectPicture(frame, std::string("rendered frame of ") + clip.name, clip.decoded);
    }
}

TEST_F(HdrSourceTest, ExportsShowThePictureAsAnSdrClipOfItExports)
{
    std::vector<test::PatchDifference> exported;
    for (const Clip& clip : clips) {
        const QString path = dir.filePath(QStringLiteral("%1.mp4").arg(QString::fromLatin1(clip.name)));
        Exporter::Options options;
        options.library = &library;
        Exporter exporter(options);
        ASSERT_NO_THROW(exporter.exportNow(projectOf(pathOf(clip.transfer)), QUrl::fromLocalFile(path), Exporter::Quality::max, {}));
        auto asset = std::make_shared<MediaAsset>(QUrl::fromLocalFile(path));
        AssetFrameReader reader(asset, asset->tracks(MediaType::video).front().trackID);
        const VideoFrame frame = reader.frameAt(MediaTime::fromSeconds(0.5));
        ASSERT_EQ(frame.size(), kPictureSize) << clip.name;
        exported.push_back(expectPicture(frame, std::string("export of ") + clip.name, kExported));
    }
    // No further from the picture than the SDR clip's export.
    const test::PatchDifference& sdr = exported.back();
    for (std::size_t i = 0; i + 1 < exported.size(); ++i) {
        EXPECT_LE(exported[i].mean, sdr.mean + 0.5) << clips[i].name;
        EXPECT_LE(exported[i].meanDeltaE, sdr.meanDeltaE + 0.5) << clips[i].name;
    }
}

// A PQ clip graded from the SDR picture (its white at the reference white,
// 1000 cd/m² stated): its thumbnail and its export show the SDR colours to
// within a mean ΔE of 2, as its frames do (see HdrToneMapTest).
TEST_F(HdrSourceTest, GradedPqShowsTheSdrColoursInThumbnailsAndExports)
{
    const QString graded = test::hdrVideo({Transfer::pq, 1000, 10, true});
    ASSERT_FALSE(graded.isEmpty());
    const auto meanDeltaE = [](const VideoFrame& frame, const char* what) {
        const test::PatchDifference d = test::patchDifference(frame);
        std::printf("%s: mean ΔE %.3f, largest ΔE %.3f (patch %d)\n", what, d.meanDeltaE, d.largestDeltaE, d.worstPatch);
        return d.meanDeltaE;
    };

    ThumbnailGenerator generator(std::make_shared<MediaAsset>(test::fileUrl(graded)), 160);
    const QImage thumbnail = generator.generate(0.5);
    ASSERT_EQ(thumbnail.size(), QSize(160, 96));
    EXPECT_LE(meanDeltaE(frameOf(thumbnail), "thumbnail of graded PQ"), 2.0);

    const QString path = dir.filePath(QStringLiteral("graded.mp4"));
    Exporter::Options options;
    options.library = &library;
    Exporter exporter(options);
    ASSERT_NO_THROW(exporter.exportNow(projectOf(graded), QUrl::fromLocalFile(path), Exporter::Quality::max, {}));
    auto asset = std::make_shared<MediaAsset>(QUrl::fromLocalFile(path));
    AssetFrameReader reader(asset, asset->tracks(MediaType::video).front().trackID);
    const VideoFrame frame = reader.frameAt(MediaTime::fromSeconds(0.5));
    ASSERT_EQ(frame.size(), kPictureSize);
    EXPECT_LE(meanDeltaE(frame, "export of graded PQ"), 2.0);
}

} // namespace
} // namespace olvo
