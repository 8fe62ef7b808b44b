#include "platform/media/AssetAudioReader.h"
#include "platform/media/AssetFrameReader.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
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

// The byte offsets of the PES headers that start in the transport
// stream packets of one PID.
std::vector<qsizetype> pesHeaders(const QByteArray& ts, int pid)
{
    std::vector<qsizetype> headers;
    for (qsizetype at = 0; at + 188 <= ts.size(); at += 188) {
        const auto* p = reinterpret_cast<const uint8_t*>(ts.constData() + at);
        if (p[0] != 0x47 || !(p[1] & 0x40) || (((p[1] & 0x1f) << 8) | p[2]) != pid)
            continue;
        const int payload = (p[3] & 0x20) ? 5 + p[4] : 4;
        if (payload + 14 <= 188 && p[payload] == 0 && p[payload + 1] == 0 && p[payload + 2] == 1)
            headers.push_back(at + payload);
    }
    return headers;
}

uint64_t readPesTime(const uint8_t* b)
{
    return (uint64_t((b[0] >> 1) & 7) << 30) | (uint64_t(b[1]) << 22) | (uint64_t(b[2] >> 1) << 15) | (uint64_t(b[3]) << 7) | (b[4] >> 1);
}

void writePesTime(uint8_t* b, uint64_t t)
{
    b[0] = uint8_t((b[0] & 0xf0) | ((t >> 29) & 0x0e) | 1);
    b[1] = uint8_t(t >> 22);
    b[2] = uint8_t(((t >> 14) & 0xfe) | 1);
    b[3] = uint8_t(t >> 7);
    b[4] = uint8_t(((t << 1) & 0xfe) | 1);
}

// A copy of a transport stream with the presentation time of one PES
// packet changed, and its decoding time (where given) too when asked.
QString withPesTimeChanged(const QString& source, const QString& target, int pid, qsizetype header,
    const std::function<uint64_t(uint64_t)>& change, bool decodingTimeToo)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray ts = in.readAll();
    auto* h = reinterpret_cast<uint8_t*>(ts.data() + header);
    const int flags = h[7] >> 6; // 2: a presentation time, 3: and a decoding time
    EXPECT_GE(flags, 2) << pid;
    for (int k = 0; k < (flags == 3 && decodingTimeToo ? 2 : 1); ++k)
        writePesTime(h + 9 + 5 * k, change(readPesTime(h + 9 + 5 * k)) & ((uint64_t(1) << 33) - 1));
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(ts) != ts.size())
        return {};
    return target;
}

// One damaged time stamp in a transport stream (a bit turned over, or a
// packet stamped far ahead) makes no clip of many hours: its tracks end
// with their last packet that is in step with the others. A stream that
// runs long, or whose clock wraps round, keeps its whole length.
TEST_F(MediaAssetTest, DamagedTimeStampsDoNotLengthenATransportStream)
{
    constexpr int videoPid = 0x100; // as the muxer numbers its streams
    constexpr int soundPid = 0x101;
    // 6 s of a detailed picture at 25 frames per second with AC-3 sound,
    // 1.5 MB: longer than the stretch the container's estimate reads at
    // the end.
    const QString intact = test::cachedMedia({"-f", "lavfi", "-i", "testsrc2=s=384x216:r=25:d=6", "-f", "lavfi", "-i",
                                                 "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "libx264", "-preset",
                                                 "veryfast", "-qp", "4", "-g", "12", "-bf", "2", "-x264-params", "b-adapt=0", "-c:a",
                                                 "ac3", "-b:a", "192k", "-f", "mpegts"},
        QStringLiteral("ts"));
    ASSERT_FALSE(intact.isEmpty());
    QFile file(intact);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const std::vector<qsizetype> pictures = pesHeaders(bytes, videoPid);
    const std::vector<qsizetype> sounds = pesHeaders(bytes, soundPid);
    ASSERT_EQ(pictures.size(), 150u);
    ASSERT_GE(sounds.size(), 10u);
    // Where the container's estimate starts reading.
    const auto endStretch = std::find_if(pictures.begin(), pictures.end(), [&](qsizetype at) { return at >= bytes.size() - 250000; });
    ASSERT_NE(endStretch, pictures.end());
    ASSERT_NE(endStretch, pictures.begin()) << "the file is read whole";

    const auto scramble = [](uint64_t t) { return t ^ (uint64_t(1) << 32); };
    const auto jump = [](uint64_t t) { return t + uint64_t(50000) * 90000; };
    struct Case {
        const char* name;
        int pid;
        qsizetype header;
        std::function<uint64_t(uint64_t)> change;
        bool decodingTimeToo;
    };
    const Case cases[] = {
        {"the first picture scrambled", videoPid, pictures.front(), scramble, false},
        {"a picture amid the stream scrambled", videoPid, pictures[60], scramble, false},
        {"the first picture the estimate reads scrambled", videoPid, *endStretch, scramble, false},
        {"the last picture scrambled", videoPid, pictures.back(), scramble, false},
        {"a picture 50,000 s ahead", videoPid, *endStretch, jump, true},
        {"a picture amid the stream 50,000 s ahead", videoPid, pictures[70], jump, true},
        {"sound 50,000 s ahead", soundPid, sounds[sounds.size() / 2], jump, true},
    };
    const MediaAsset reference(fileUrl(intact));
    const MediaTrack picture = reference.track(1);
    EXPECT_NEAR(reference.duration().seconds(), 6.0, 0.05);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString damaged = withPesTimeChanged(intact, path(QStringLiteral("damaged-%1.ts").arg(n++)), c.pid, c.header, c.change, c.decodingTimeToo);
        ASSERT_FALSE(damaged.isEmpty());
        const auto asset = std::make_shared<const MediaAsset>(fileUrl(damaged));
        EXPECT_NEAR(asset->duration().seconds(), 6.0, 0.1);
        const MediaTrack video = asset->track(1);
        EXPECT_NEAR(video.timeRange.start.seconds(), picture.timeRange.start.seconds(), 0.05);
        EXPECT_NEAR(video.timeRange.end().seconds(), picture.timeRange.end().seconds(), 0.1);
        EXPECT_NEAR(asset->track(2).timeRange.end().seconds(), 6.0, 0.1);
        // A picture shows at the end.
        AssetFrameReader frames(asset, 1);
        VideoFrame last;
        EXPECT_NO_THROW(last = frames.frameAt(video.timeRange.end() - MediaTime(1, 100)));
        EXPECT_FALSE(last.isNull());
    }

    // Streams that are long, or whose clock wraps round, keep their length.
    test::TransportStreamVideo recording;
    recording.size = QSize(64, 36);
    recording.fps = 2;
    recording.seconds = 54;
    recording.gop = 0;
    test::TransportStreamVideo wrapping;
    wrapping.wrapsClock = true;
    wrapping.ac3 = true;
    for (const auto& [video, seconds] : {std::pair{recording, 54.0}, std::pair{wrapping, 3.0}}) {
        const MediaAsset asset(fileUrl(test::transportStreamVideo(video)));
        EXPECT_NEAR(asset.duration().seconds(), seconds, 0.6) << seconds;
        EXPECT_NEAR(asset.track(1).timeRange.duration.seconds(), seconds, 0.6) << seconds;
    }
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
