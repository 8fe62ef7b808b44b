// HDR sources (PQ and HLG in BT.2020, as phones record them) read as the SDR
// picture a person sees; SDR sources as they are.
#include "platform/media/AssetFrameReader.h"
#include "platform/media/HdrFixtures.h"
#include "platform/media/HdrToneMap.h"
#include "platform/media/MediaFixtures.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace olvo {
namespace {

using media_detail::HdrToneMap;

std::shared_ptr<const MediaAsset> assetOf(const QString& path)
{
    return std::make_shared<MediaAsset>(test::fileUrl(path));
}

VideoFrame firstFrame(const QString& path, AssetFrameReader::Options options = {})
{
    AssetFrameReader reader(assetOf(path), 1, std::move(options));
    return reader.frameAt(MediaTime::zero());
}

// The SDR picture comes back to within a level of 255 on the whole, and
// no patch differs by a colour difference a person could see (a ΔE of
// about 2.3 is the least noticeable).
struct Tolerance {
    double mean = 1.0;
    double meanDeltaE = 0.5;
    double largestDeltaE = 1.5;
};
// The SDR twin is 8-bit Y'CbCr: its own rounding shows as much.
constexpr Tolerance kSdrTolerance{1.0, 1.0, 2.0};
// PQ puts a bright saturated colour at about its own light, where its 10-bit
// steps are coarse in SDR levels: the colour's dark channel strays by a few
// levels (see patchDifference), which ΔE hardly shows.
constexpr Tolerance kPqTolerance{1.5, 0.5, 1.5};

struct HdrCase {
    const char* name;
    test::HdrVideo video;
    Tolerance tolerance = {};
};

// The first frame of a video of the patch grid, at the grid's size.
VideoFrame gridFrame(const test::HdrVideo& video)
{
    const QString path = test::hdrVideo(video);
    EXPECT_FALSE(path.isEmpty());
    if (path.isEmpty())
        return {};
    VideoFrame frame = firstFrame(path);
    EXPECT_EQ(frame.size(), QSize(320, 192));
    return frame.size() == QSize(320, 192) ? frame : VideoFrame();
}

void expectSdrPicture(const VideoFrame& frame, const char* what, Tolerance tolerance = {})
{
    const test::PatchDifference d = test::patchDifference(frame);
    EXPECT_LE(d.mean, tolerance.mean) << what;
    EXPECT_LE(d.meanDeltaE, tolerance.meanDeltaE) << what;
    EXPECT_LE(d.largestDeltaE, tolerance.largestDeltaE) << what << ": worst in patch " << d.worstPatch;
    std::printf("%s: mean difference %.3f of 255, mean ΔE %.3f, largest ΔE %.3f (patch %d)\n", what, d.mean,
        d.meanDeltaE, d.largestDeltaE, d.worstPatch);
}

TEST(HdrToneMapTest, HdrVideoReadsAsTheSdrPictureItWasMadeFrom)
{
    const HdrCase cases[] = {
        {"PQ", {test::HdrVideo::Transfer::pq, 0}, kPqTolerance},
        {"PQ stating a 4000 cd/m² peak", {test::HdrVideo::Transfer::pq, 4000}, kPqTolerance},
        {"HLG", {test::HdrVideo::Transfer::hlg, 0}},
    };
    for (const HdrCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoFrame frame = gridFrame(c.video);
        if (!frame.isNull())
            expectSdrPicture(frame, c.name, c.tolerance);
    }
}

// Graded from the SDR picture the usual way (its white at the reference
// white, nothing undone of the roll-off): the picture comes back with its
// colours, PQ as HLG, to within a mean difference a person hardly sees.
// Only light near the reference white (the white, the yellow) shows the
// roll-off, which keeps room for the highlights of a source up to its peak.
TEST(HdrToneMapTest, HdrGradedFromSdrShowsTheSdrPicture)
{
    const HdrCase cases[] = {
        {"graded PQ stating 1000 cd/m²", {test::HdrVideo::Transfer::pq, 1000, 10, true}},
        {"graded HLG", {test::HdrVideo::Transfer::hlg, 0, 10, true}},
    };
    for (const HdrCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VideoFrame frame = gridFrame(c.video);
        if (frame.isNull())
            continue;
        const test::PatchDifference d = test::patchDifference(frame);
        std::printf("%s: mean ΔE %.2f, largest %.2f (patch %d); by patch:", c.name, d.meanDeltaE, d.largestDeltaE,
            d.worstPatch);
        for (std::size_t i = 0; i < d.deltaE.size(); ++i)
            std::printf("%s%.2f", i % 10 ? " " : "\n  ", d.deltaE[i]);
        std::printf("\n");
        EXPECT_LE(d.meanDeltaE, 2.0);
        EXPECT_LE(d.largestDeltaE, 10.5) << "patch " << d.worstPatch;
        // The saturated colours at full level keep their light: cyan, green,
        // magenta, red and blue.
        for (int patch : {21, 22, 23, 24, 25})
            EXPECT_LE(d.deltaE[std::size_t(patch)], 5.5) << "patch " << patch;
    }
}

TEST(HdrToneMapTest, PicturesReadSmallerShowTheSameColours)
{
    // A scale that the preview asks for.
    AssetFrameReader::Options options;
    options.pictureScale = std::make_shared<std::atomic<double>>(0.5);
    const VideoFrame frame = firstFrame(test::hdrVideo({test::HdrVideo::Transfer::hlg, 0}), options);
    ASSERT_EQ(frame.size(), QSize(160, 96));
    expectSdrPicture(frame, "HLG at half size");
}

TEST(HdrToneMapTest, LargePicturesConvertedInBandsAreTheSameToTheByte)
{
    const HdrToneMap toneMap({HdrToneMap::Signal::Transfer::pq, AVCOL_PRI_BT2020, 1000});
    const QSize size(1000, 700); // rows that do not split evenly
    media_detail::FramePtr picture = media_detail::makeFrame();
    picture->format = toneMap.inputFormat();
    picture->width = size.width();
    picture->height = size.height();
    ASSERT_GE(av_frame_get_buffer(picture.get(), 0), 0);
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < size.height(); ++y) {
            auto* row = reinterpret_cast<uint16_t*>(picture->data[plane] + y * picture->linesize[plane]);
            for (int x = 0; x < size.width(); ++x)
                row[x] = uint16_t((x * 37 + y * 101 + plane * 7919) % 65536);
        }
    }
    VideoFrame whole = VideoFrame::allocate(size);
    toneMap.convert(*picture, whole, 1);
    for (int threads : {2, 3, 8}) {
        VideoFrame banded = VideoFrame::allocate(size);
        banded.fill(1, 2, 3, 4);
        toneMap.convert(*picture, banded, threads);
        for (int y = 0; y < size.height(); ++y)
            ASSERT_EQ(std::memcmp(whole.scanLine(y), banded.scanLine(y), std::size_t(size.width()) * 4), 0)
                << threads << " threads, row " << y;
    }
}

TEST(HdrToneMapTest, SdrVideoIsNotToneMappedWhateverItsPrimaries)
{
    const QString bt709 = test::hdrVideo({test::HdrVideo::Transfer::sdr, 0});
    ASSERT_FALSE(bt709.isEmpty());
    const VideoFrame frame = firstFrame(bt709);
    expectSdrPicture(frame, "SDR", kSdrTolerance);

    // The same stream said to be in BT.2020 with its SDR transfer: only PQ
    // and HLG are converted, so the picture is the same to the byte.
    const QString wide = test::cachedMedia({"-i", bt709, "-c", "copy", "-bsf:v",
                                               "h264_metadata=colour_primaries=9:transfer_characteristics=14"},
        QStringLiteral("mp4"));
    ASSERT_FALSE(wide.isEmpty());
    const VideoFrame same = firstFrame(wide);
    ASSERT_EQ(same.size(), frame.size());
    for (int y = 0; y < frame.height(); ++y)
        ASSERT_EQ(std::memcmp(frame.scanLine(y), same.scanLine(y), std::size_t(frame.width()) * 4), 0) << "row " << y;
}

TEST(HdrToneMapTest, TheRollOffKeepsMidTonesAndBringsThePeakToWhite)
{
    struct Case {
        HdrToneMap::Signal::Transfer transfer;
        double peak;         // cd/m²
        double identityUpTo; // in reference whites: where the knee lies, less a little
    };
    using Transfer = HdrToneMap::Signal::Transfer;
    // The brighter the source, the lower the knee: 88, 40 and 23 cd/m².
    const Case cases[] = {{Transfer::pq, 1000, 0.43}, {Transfer::pq, 4000, 0.19}, {Transfer::pq, 10000, 0.11},
        {Transfer::hlg, 1000, 0.43}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peak);
        const HdrToneMap toneMap({c.transfer, AVCOL_PRI_BT2020, c.peak});
        const double top = c.peak / HdrToneMap::referenceWhite;
        for (double light : {0.0, 0.001, 0.01, c.identityUpTo / 2, c.identityUpTo})
            EXPECT_DOUBLE_EQ(toneMap.rollOff(light), light);
        EXPECT_NEAR(toneMap.rollOff(top), 1.0, 1e-9);
        EXPECT_NEAR(toneMap.rollOff(top * 2), 1.0, 1e-9) << "light beyond the stated peak";
        // Rising all the way, never faster than the light itself (no step).
        double previous = 0;
        for (int i = 1; i <= 1000; ++i) {
            const double light = top * i / 1000;
            const double shown = toneMap.rollOff(light);
            ASSERT_GT(shown, previous) << "at " << light;
            ASSERT_LE(shown - previous, top / 1000 * (1 + 1e-9)) << "at " << light;
            previous = shown;
        }
        // The reference white stays clearly brighter than mid grey.
        EXPECT_GT(toneMap.rollOff(1), 0.5);
    }
}

TEST(HdrToneMapTest, OnlyPqAndHlgAreHdr)
{
    struct Case {
        AVColorTransferCharacteristic transfer;
        AVColorPrimaries primaries;
        bool hdr;
        int expectedPrimaries;
    };
    const Case cases[] = {
        {AVCOL_TRC_SMPTE2084, AVCOL_PRI_BT2020, true, AVCOL_PRI_BT2020},
        {AVCOL_TRC_ARIB_STD_B67, AVCOL_PRI_BT2020, true, AVCOL_PRI_BT2020},
        {AVCOL_TRC_SMPTE2084, AVCOL_PRI_UNSPECIFIED, true, AVCOL_PRI_BT2020}, // what PQ is in unless it says
        {AVCOL_TRC_ARIB_STD_B67, AVCOL_PRI_BT709, true, AVCOL_PRI_BT709},
        {AVCOL_TRC_SMPTE2084, AVCOL_PRI_SMPTE432, true, AVCOL_PRI_SMPTE432},
        {AVCOL_TRC_BT709, AVCOL_PRI_BT709, false, 0},
        {AVCOL_TRC_BT2020_10, AVCOL_PRI_BT2020, false, 0},
        {AVCOL_TRC_UNSPECIFIED, AVCOL_PRI_BT2020, false, 0},
        {AVCOL_TRC_IEC61966_2_1, AVCOL_PRI_BT709, false, 0},
    };
    for (const Case& c : cases) {
        AVFrame frame{};
        frame.color_trc = c.transfer;
        frame.color_primaries = c.primaries;
        const auto signal = HdrToneMap::signalOf(frame, false);
        EXPECT_EQ(signal.has_value(), c.hdr) << av_color_transfer_name(c.transfer);
        if (signal) {
            EXPECT_EQ(signal->primaries, c.expectedPrimaries) << av_color_primaries_name(c.primaries);
        }
    }
}

} // namespace
} // namespace olvo
