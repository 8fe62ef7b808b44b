#include "platform/media/AssetAudioReader.h"
#include "platform/media/AssetFrameReader.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace olvo {
namespace {

using test::fileUrl;

class MediaAssetTest : public testing::Test {
protected:
    // 128 × 96, 30 frames per second, 2 s, with a 440 Hz tone.
    static QString audioVideo()
    {
        test::CountingVideo video;
        video.size = QSize(128, 96);
        video.seconds = 2;
        video.toneHz = 440;
        return test::countingVideo(video);
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    test::TempDir dir;
};

TEST_F(MediaAssetTest, ProbesDurationAndTracks)
{
    const MediaAsset asset(fileUrl(audioVideo()));
    EXPECT_FALSE(asset.isLoaded());
    EXPECT_NEAR(asset.duration().seconds(), 2.0, 0.03);
    EXPECT_TRUE(asset.isLoaded());

    const std::vector<MediaTrack> tracks = asset.tracks();
    ASSERT_EQ(tracks.size(), 2u);
    const MediaTrack& video = tracks[0];
    EXPECT_EQ(video.trackID, 1);
    EXPECT_EQ(video.mediaType, MediaType::video);
    EXPECT_EQ(video.naturalSize, QSize(128, 96));
    EXPECT_DOUBLE_EQ(video.nominalFrameRate, 30.0);
    EXPECT_EQ(video.timeRange, MediaTimeRange::fromSeconds(0, 2));
    EXPECT_TRUE(video.preferredTransform.isIdentity());
    EXPECT_EQ(video.codecName, QStringLiteral("h264"));

    const MediaTrack& audio = tracks[1];
    EXPECT_EQ(audio.trackID, 2);
    EXPECT_EQ(audio.mediaType, MediaType::audio);
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.channelCount, 1);
    EXPECT_NEAR(audio.timeRange.start.seconds(), 0.0, 1e-9);
    EXPECT_NEAR(audio.timeRange.duration.seconds(), 2.0, 0.03);

    EXPECT_EQ(asset.tracks(MediaType::audio).size(), 1u);
    EXPECT_EQ(asset.track(2).mediaType, MediaType::audio);
    try {
        asset.track(3);
        FAIL() << "track 3 exists";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.kind(), MediaError::Kind::noSuchTrack);
    }
}

TEST_F(MediaAssetTest, DisplayRotationBecomesThePreferredTransform)
{
    // The matrices the ffmpeg command writes for its rotate tag.
    struct Case {
        int rotateTag;
        AffineTransform expected;
    };
    const Case cases[] = {
        {90, {0, -1, 1, 0, 0, 0}},
        {180, {-1, 0, 0, -1, 0, 0}},
        {270, {0, 1, -1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        test::CountingVideo video;
        video.size = QSize(128, 96);
        video.seconds = 0.2;
        video.rotateTag = c.rotateTag;
        const QString file = test::countingVideo(video);
        ASSERT_FALSE(file.isEmpty());
        const MediaAsset asset(fileUrl(file));
        const MediaTrack track = asset.tracks(MediaType::video).at(0);
        EXPECT_EQ(track.preferredTransform, c.expected) << c.rotateTag;
        // The picture keeps its coded size; turning it is the compositor's.
        EXPECT_EQ(track.naturalSize, QSize(128, 96));
    }
}

TEST_F(MediaAssetTest, TheNaturalSizeHasThePixelsShape)
{
    // Stored width times the sample aspect ratio by the stored height, as
    // the pictures or the container state it; a rotation does not turn it.
    struct Case {
        test::AnamorphicVideo video;
        QSize expected;
        int quarterTurnB; // the preferred transform's b: 0 upright, −1 a quarter turn (rotate=90)
    };
    const Case cases[] = {
        {{.storedSize = {72, 128}, .pixelWidth = 4, .pixelHeight = 3}, {96, 128}, 0},
        {{.storedSize = {72, 128}, .pixelWidth = 4, .pixelHeight = 3, .containerOnly = true}, {96, 128}, 0},
        {{.storedSize = {72, 64}, .pixelWidth = 8, .pixelHeight = 9}, {64, 64}, 0},
        {{.storedSize = {72, 128}, .pixelWidth = 1, .pixelHeight = 1}, {72, 128}, 0},
        {{.storedSize = {72, 128}, .pixelWidth = 4, .pixelHeight = 3, .rotateTag = 90}, {96, 128}, -1},
    };
    for (const Case& c : cases) {
        const QString file = test::anamorphicVideo(c.video);
        ASSERT_FALSE(file.isEmpty());
        const MediaTrack track = MediaAsset(fileUrl(file)).tracks(MediaType::video).at(0);
        const std::string name = QStringLiteral("%1x%2 of %3:%4%5")
                                     .arg(c.video.storedSize.width())
                                     .arg(c.video.storedSize.height())
                                     .arg(c.video.pixelWidth)
                                     .arg(c.video.pixelHeight)
                                     .arg(c.video.containerOnly ? " (container)" : "")
                                     .toStdString();
        EXPECT_EQ(track.naturalSize, c.expected) << name;
        EXPECT_EQ(track.preferredTransform.b, c.quarterTurnB) << name;
    }
}

TEST_F(MediaAssetTest, DisplayMatrixWithMirroring)
{
    // A horizontal flip: x' = -x.
    const std::array<int32_t, 9> flip{-65536, 0, 0, 0, 65536, 0, 128 << 16, 0, 1 << 30};
    const AffineTransform t = AffineTransform::fromDisplayMatrix(flip);
    EXPECT_EQ(t.a, -1);
    EXPECT_EQ(t.d, 1);
    EXPECT_EQ(t.tx, 128);
    EXPECT_EQ(t.b * t.c - t.a * t.d, 1); // determinant negative
}

TEST_F(MediaAssetTest, RefusesWhatIsNotARegularLocalFile)
{
    const QString fifo = path("pipe.mp4");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        QFile text(path("notes.mp4"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("these are not frames\n");
    }
    // Formats that would open further files: they must fail without
    // touching the FIFO (which would block for ever without a writer).
    {
        QFile playlist(path("list.mp4"));
        ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
        playlist.write(QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n%1\n#EXT-X-ENDLIST\n").arg(fifo).toUtf8());
        QFile concat(path("concat.mp4"));
        ASSERT_TRUE(concat.open(QIODevice::WriteOnly));
        concat.write(QStringLiteral("ffconcat version 1.0\nfile '%1'\n").arg(fifo).toUtf8());
    }
    struct Case {
        QUrl url;
        MediaError::Kind expected;
    };
    const Case cases[] = {
        {QUrl("http://127.0.0.1:9/a.mp4"), MediaError::Kind::notLocalFile},
        {QUrl("rtmp://127.0.0.1/live/a"), MediaError::Kind::notLocalFile},
        {QUrl("file://otherhost/tmp/a.mp4"), MediaError::Kind::notLocalFile},
        {QUrl("a.mp4"), MediaError::Kind::notLocalFile},
        {fileUrl(fifo), MediaError::Kind::notRegularFile},
        {fileUrl(dir.path()), MediaError::Kind::notRegularFile},
        {fileUrl("/dev/zero"), MediaError::Kind::notRegularFile},
        {fileUrl(path("missing.mp4")), MediaError::Kind::cannotOpen},
        {fileUrl(path("notes.mp4")), MediaError::Kind::cannotOpen},
        {fileUrl(path("list.mp4")), MediaError::Kind::cannotOpen},
        {fileUrl(path("concat.mp4")), MediaError::Kind::cannotOpen},
    };
    for (const Case& c : cases) {
        const MediaAsset asset(c.url);
        try {
            asset.load();
            ADD_FAILURE() << c.url.toString().toStdString() << " was opened";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.kind(), c.expected) << c.url.toString().toStdString() << ": " << e.what();
        }
        EXPECT_FALSE(asset.isLoaded());
    }
}

TEST_F(MediaAssetTest, LocalhostUrlsAndSymlinksAreFiles)
{
    ASSERT_EQ(::symlink(QFile::encodeName(audioVideo()).constData(), QFile::encodeName(path("link.mp4")).constData()), 0);
    EXPECT_NEAR(MediaAsset(fileUrl(path("link.mp4"))).duration().seconds(), 2.0, 0.03);
    EXPECT_NEAR(MediaAsset(QUrl("file://localhost" + audioVideo())).duration().seconds(), 2.0, 0.03);
}

TEST_F(MediaAssetTest, AFailedProbeIsTriedAgain)
{
    const QString later = path("later.mp4");
    const MediaAsset asset(fileUrl(later));
    EXPECT_THROW(asset.duration(), MediaError);
    ASSERT_TRUE(QFile::copy(audioVideo(), later));
    EXPECT_NEAR(asset.duration().seconds(), 2.0, 0.03);
}

TEST_F(MediaAssetTest, PreciseTimingMeasuresStreamsWithoutAStatedDuration)
{
    // Raw ADTS audio states no duration; it is estimated from the bit rate
    // unless every packet is read.
    test::Tone tone;
    tone.seconds = 1.5;
    const QString file = test::tone(tone, QStringLiteral("aac"));
    const MediaAsset asset(fileUrl(file));
    // 72 packets of 1024 samples at 48 kHz (the encoder's priming frame
    // included, which raw ADTS cannot mark), where the bit rate suggests
    // about 1.530 s.
    EXPECT_NEAR(asset.duration().seconds(), 72 * 1024 / 48000.0, 1e-6);
    const MediaAsset estimated(fileUrl(file), MediaAsset::Options{.preferPreciseDurationAndTiming = false});
    EXPECT_GT(std::abs(estimated.duration().seconds() - 1.536), 0.001);
    EXPECT_EQ(asset.tracks(MediaType::audio).size(), 1u);
}

TEST_F(MediaAssetTest, TracksLieWhereTheirMediaIsOnTheAssetsTimeline)
{
    struct Case {
        const char* name;
        test::UnevenMedia media;
        double pictureStart;
        double pictureEnd;
        double soundEnd; // the sound starts the timeline
    };
    const Case cases[] = {
        {"29.97 fps", {.frameRate = "30000/1001", .pictureSeconds = 2.002, .soundSeconds = 1.998}, 0, 2.002, 1.998},
        {"variable frame rate", {.soundSeconds = 2.9, .variableFrameRate = true}, 0, 3, 2.9},
        {"an edit list", {.soundSeconds = 3, .pictureDelay = 1}, 1, 3, 3},
        // The Opus packets are stamped from 6.5 ms before the first sample
        // the decoder gives (its pre-skip); the timeline starts with that
        // sample, and the picture 7 ms later, as the file stamps it. The
        // last packet ends 14 ms after the last sample (its padding).
        {"VP9 and Opus in WebM", {.webm = true}, 0.007, 2.007, 2.014},
    };
    for (const Case& c : cases) {
        const auto asset = std::make_shared<const MediaAsset>(fileUrl(test::unevenMedia(c.media)));
        const std::vector<MediaTrack> pictures = asset->tracks(MediaType::video);
        const std::vector<MediaTrack> sounds = asset->tracks(MediaType::audio);
        ASSERT_EQ(pictures.size(), 1u) << c.name;
        ASSERT_EQ(sounds.size(), 1u) << c.name;
        const MediaTimeRange& picture = pictures[0].timeRange;
        const MediaTimeRange& sound = sounds[0].timeRange;
        EXPECT_NEAR(picture.start.seconds(), c.pictureStart, 1e-6) << c.name;
        EXPECT_NEAR(picture.end().seconds(), c.pictureEnd, 1e-6) << c.name;
        EXPECT_EQ(sound.start, MediaTime::zero()) << c.name;
        EXPECT_NEAR(sound.end().seconds(), c.soundEnd, 1e-6) << c.name;
        EXPECT_EQ(asset->duration(), MediaTime::maximum(picture.end(), sound.end())) << c.name;

        // The readers find the first frame and the first sound where the
        // tracks say they start.
        AssetFrameReader frames(asset, pictures[0].trackID);
        EXPECT_EQ(test::frameNumber(frames.frameAt(picture.start)), 0) << c.name;
        const int rate = 48000;
        AssetAudioReader samples(asset, sounds[0].trackID, rate);
        std::vector<float> first(2 * 288);
        samples.read(int64_t(std::llround(sound.start.seconds() * rate)), 288, first.data());
        EXPECT_GT(test::rms(first, 0, 0, 288), 0.5 * 0.5 / std::sqrt(2.0)) << c.name << ": the tone from the start";
    }
}

// A camcorder's transport stream: its clock starts at 1.4 s, the picture is
// interlaced and the sound AC-3. The timeline starts with the earliest track
// and the sound plays from there.
TEST_F(MediaAssetTest, TransportStreamsStartTheirTimelineWithTheirMedia)
{
    test::TransportStreamVideo camcorder;
    camcorder.interlaced = true;
    camcorder.ac3 = true;
    const auto asset = std::make_shared<const MediaAsset>(fileUrl(test::transportStreamVideo(camcorder)));
    const std::vector<MediaTrack> pictures = asset->tracks(MediaType::video);
    const std::vector<MediaTrack> sounds = asset->tracks(MediaType::audio);
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].codecName, QStringLiteral("ac3"));
    const MediaTime first = MediaTime::minimum(pictures[0].timeRange.start, sounds[0].timeRange.start);
    EXPECT_EQ(first, MediaTime::zero());
    EXPECT_LT(pictures[0].timeRange.start.seconds(), 0.2);
    EXPECT_NEAR(asset->duration().seconds(), 3.0, 0.1);
    EXPECT_NEAR(pictures[0].nominalFrameRate, 25.0, 1e-6);

    const int rate = 48000;
    AssetAudioReader samples(asset, sounds[0].trackID, rate);
    std::vector<float> second(2 * size_t(rate) / 2);
    samples.read(rate, rate / 2, second.data()); // from 1 s
    EXPECT_NEAR(test::zeroCrossingFrequency(second, 0, 0, size_t(rate) / 2, rate), 440, 5);
    EXPECT_NEAR(test::rms(second, 0, 0, size_t(rate) / 2), 0.125 / std::sqrt(2.0), 0.02); // the sine source at its level
}

TEST_F(MediaAssetTest, CoverPicturesAreNotVideoTracks)
{
    const QString cover = test::cachedMedia({"-f", "lavfi", "-i", "color=c=red:s=32x32:d=1", "-frames:v", "1"}, "png");
    test::Tone tone;
    tone.seconds = 0.5;
    const QString music = test::cachedMedia({"-i", test::tone(tone), "-i", cover, "-map", "0", "-map", "1", "-c:a", "copy",
                                                "-c:v", "png", "-disposition:v", "attached_pic"},
        "m4a");
    const MediaAsset asset(fileUrl(music));
    EXPECT_TRUE(asset.tracks(MediaType::video).empty());
    EXPECT_EQ(asset.tracks(MediaType::audio).size(), 1u);
}

TEST_F(MediaAssetTest, RefusesVideoFramesLargerThanSupported)
{
    static_assert(MediaAsset::maxFrameSide == 8192);
    struct Case {
        QSize size;
        QString extension;
        std::optional<QString> refusal; // the detail, when refused
    };
    const Case cases[] = {
        {{8192, 16}, "mp4", std::nullopt},
        {{16, 8192}, "mp4", std::nullopt},
        {{8194, 16}, "mp4", QStringLiteral("8194×16, larger than the 8192×8192 this program supports")},
        {{16, 8194}, "mp4", QStringLiteral("16×8194, larger than the 8192×8192 this program supports")},
        {{9000, 9000}, "mp4", QStringLiteral("9000×9000, larger than the 8192×8192 this program supports")},
        // No header states the size: decoding must not make the giant frame.
        {{9000, 9000}, "h264", QStringLiteral("9000×9000, larger than the 8192×8192 this program supports")},
    };
    for (const Case& c : cases) {
        const QString file = test::flatVideo(c.size, c.extension);
        ASSERT_FALSE(file.isEmpty());
        const MediaAsset asset(fileUrl(file));
        const std::string name = QStringLiteral("%1×%2.%3").arg(c.size.width()).arg(c.size.height()).arg(c.extension).toStdString();
        if (!c.refusal) {
            EXPECT_EQ(asset.track(1).naturalSize, c.size) << name;
            continue;
        }
        try {
            asset.load();
            ADD_FAILURE() << name << " was opened";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.kind(), MediaError::Kind::frameTooLarge) << name << ": " << e.what();
            EXPECT_EQ(e.detail(), *c.refusal) << name;
        }
        EXPECT_FALSE(asset.isLoaded()) << name;
    }
}

} // namespace
} // namespace olvo
