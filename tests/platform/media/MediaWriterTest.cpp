/*
 * Feeds synthetic pictures and tones to MediaWriter, which writes them into a temporary folder,
 * and then judges the files from outside. ffprobe supplies stream facts such as codec, profile and
 * frame count, while MediaAsset and the asset readers supply durations, pixels and samples to
 * compare with the input. A writer is constructed, takes appends and is then finished, cancelled
 * or dropped, and the tests cover what is left on disk after those endings as well as the error
 * kind that misuse raises. ffprobe must be on the search path for the tests that probe a file.
 */
#include "document/FileSizeLimit.h"
#include "platform/media/AssetAudioReader.h"
#include "platform/media/AssetFrameReader.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaFixtures.h"
#include "platform/media/MediaWriter.h"
#include "support/TempDir.h"
#include "support/ThreadAffinity.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <sys/stat.h>

namespace olvo {
namespace {

using Kind = MediaWriterError::Kind;
using FileType = MediaWriter::FileType;

// ffprobe's view of the first stream of a kind ("v" or "a").
QJsonObject probeStream(const QString& path, const char* kind)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", QString::fromLatin1(kind), "-show_streams", "-of", "json", path});
    // ffprobe gets 30 seconds. A timeout or a non-zero exit code records a test failure without
    // throwing, so the caller goes on with an empty object.
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0) {
        ADD_FAILURE() << "ffprobe " << path.toStdString();
        return {};
    }
    const QJsonArray streams = QJsonDocument::fromJson(probe.readAllStandardOutput()).object().value("streams").toArray();
    // A file without a stream of this kind gives an empty object. Looking up a key in it yields an
    // empty string or 0, so the caller's comparisons fail instead of reading past an empty array.
    return streams.isEmpty() ? QJsonObject{} : streams.first().toObject();
}

VideoFrame flatFrame(QSize size, uint8_t b, uint8_t g, uint8_t r)
{
    VideoFrame frame = VideoFrame::allocate(size);
    frame.fill(b, g, r, 255);
    return frame;
}

// Samples are interleaved and `frames` counts sample frames, so the result holds frames * channels
// floats. The same value goes to every channel, and `amplitude` is the peak.
std::vector<float> sine(double frequency, int rate, int channels, int64_t frames, double amplitude = 0.5)
{
    std::vector<float> samples(size_t(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        const float value = float(amplitude * std::sin(2 * M_PI * frequency * double(i) / rate));
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = value;
    }
    return samples;
}

// Runs the action and returns the kind of the MediaWriterError it throws. Other exceptions pass
// through to the test framework. If nothing is thrown the recorded failure is what fails the test,
// because the returned notWriting could equal the kind a caller expects.
Kind failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const MediaWriterError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no MediaWriterError";
    return Kind::notWriting;
}

// The audio settings keep their defaults. The first test depends on these being AAC at 44100 Hz
// with two channels, since it appends and probes exactly that.
MediaWriter::Options videoAndAudio(QSize size = QSize(64, 48))
{
    MediaWriter::Options options;
    options.video = MediaWriter::VideoSettings{};
    options.video->size = size;
    options.audio = MediaWriter::AudioSettings{};
    return options;
}

// googletest builds a new fixture for each test, so `dir` is a separate folder per test and two
// tests can both use a name such as cancelled.m4a.
class MediaWriterTest : public testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(MediaWriterTest, WritesH264AndAacThatReadBackAsWritten)
{
    const QString path = dir.filePath(QStringLiteral("out.mp4"));
    const QSize size(64, 48);
    // Ten frames a colour: red, green, blue; 1 s at 30 frames per second,
    // with a 440 Hz tone on both channels.
    const std::array<std::array<uint8_t, 3>, 3> colours{{{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}};
    {
        MediaWriter writer(path, FileType::mpeg4, videoAndAudio(size));
        for (int i = 0; i < 30; ++i) {
            // Whole division picks the colour: pictures 0 to 9 take entry 0, 10 to 19 entry 1 and
            // 20 to 29 entry 2. The bytes are in blue, green, red order, which is why {0, 0, 255}
            // is red.
            const auto& c = colours[size_t(i / 10)];
            writer.appendVideoFrame(flatFrame(size, c[0], c[1], c[2]), MediaTime(i, 30));
        }
        const std::vector<float> tone = sine(440, 44100, 2, 44100);
        // In uneven pieces, as a pump delivers them.
        size_t at = 0;
        for (size_t piece : {size_t(1000), size_t(4096), size_t(777), size_t(44100)}) {
            // `at` counts sample frames, so the float offset is twice that. The first three pieces
            // add up to 5873 frames, and the last, asked for as 44100, is cut to the remaining
            // 38227 so that it does not read past the tone.
            const size_t frames = std::min(piece, tone.size() / 2 - at);
            writer.appendAudio(tone.data() + at * 2, frames);
            at += frames;
        }
        writer.finish();
        EXPECT_TRUE(writer.isFinished());
        EXPECT_EQ(writer.videoFramesWritten(), 30);
        EXPECT_EQ(writer.audioFramesWritten(), 44100);
    }

    const QJsonObject video = probeStream(path, "v");
    EXPECT_EQ(video.value("codec_name").toString(), QStringLiteral("h264"));
    EXPECT_EQ(video.value("profile").toString(), QStringLiteral("High"));
    EXPECT_EQ(video.value("pix_fmt").toString(), QStringLiteral("yuv420p"));
    EXPECT_EQ(video.value("color_space").toString(), QStringLiteral("bt709"));
    const QJsonObject audio = probeStream(path, "a");
    EXPECT_EQ(audio.value("codec_name").toString(), QStringLiteral("aac"));
    EXPECT_EQ(audio.value("sample_rate").toString(), QStringLiteral("44100"));
    EXPECT_EQ(audio.value("channels").toInt(), 2);

    auto asset = std::make_shared<MediaAsset>(test::fileUrl(path));
    // The tolerance is slightly less than one picture (0.033 s), so a movie that is a whole
    // picture too short or too long fails.
    EXPECT_NEAR(asset->duration().seconds(), 1.0, 0.03);
    const std::vector<MediaTrack> videoTracks = asset->tracks(MediaType::video);
    ASSERT_EQ(videoTracks.size(), 1u);
    EXPECT_EQ(videoTracks[0].naturalSize, size);
    AssetFrameReader frames(asset, videoTracks[0].trackID);
    // These are the first and last pictures of each colour. A shift of one picture at a colour
    // change would return the neighbouring colour.
    for (int i : {0, 9, 10, 19, 20, 29}) {
        const VideoFrame frame = frames.frameAt(MediaTime(i, 30));
        // Row 24 and column 32 lie at the centre of the 64 by 48 picture, at four bytes a pixel.
        const uint8_t* pixel = frame.scanLine(24) + 4 * 32;
        const auto& c = colours[size_t(i / 10)];
        // Only the three colour bytes are compared, with room for the losses of the codec and of
        // the conversion to yuv420p and back.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pixel[k], c[size_t(k)], 12) << "frame " << i << " byte " << k;
    }

    const std::vector<MediaTrack> audioTracks = asset->tracks(MediaType::audio);
    ASSERT_EQ(audioTracks.size(), 1u);
    AssetAudioReader sound(asset, audioTracks[0].trackID, 44100);
    std::vector<float> samples(2 * 44100);
    sound.read(0, 44100, samples.data());
    EXPECT_NEAR(test::zeroCrossingFrequency(samples, 1, 2000, 40000, 44100), 440, 2);
    // The root mean square of a sine is its peak divided by the square root of two, so the default
    // amplitude of 0.5 gives about 0.354.
    EXPECT_NEAR(test::rms(samples, 0, 2000, 40000), 0.5 / std::sqrt(2.0), 0.02);
}

// Every band of a large picture comes back in its colour and place.
TEST_F(MediaWriterTest, ALargePictureReadsBackBandByBand)
{
    const QSize size(1280, 720);
    const std::array<std::array<uint8_t, 3>, 8> bands{{{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255},
        {0, 255, 255}, {255, 0, 255}, {255, 255, 0}, {64, 64, 64}}};
    // 720 / 8 gives 90 rows a band with nothing left over. With a height that leaves a remainder,
    // y / bandHeight below could reach 8 and index past the last band.
    const int bandHeight = size.height() / int(bands.size());
    VideoFrame picture = VideoFrame::allocate(size);
    for (int y = 0; y < size.height(); ++y) {
        const auto& c = bands[std::size_t(y / bandHeight)];
        for (int x = 0; x < size.width(); ++x) {
            uint8_t* pixel = picture.scanLine(y) + 4 * x;
            // A band holds three bytes, so the copy leaves the fourth byte of the pixel untouched
            // and it has to be set separately.
            std::copy(c.begin(), c.end(), pixel);
            pixel[3] = 255;
        }
    }
    const QString path = dir.filePath(QStringLiteral("large.mp4"));
    MediaWriter::Options options;
    options.video = MediaWriter::VideoSettings{};
    options.video->size = size;
    {
        MediaWriter writer(path, FileType::mpeg4, options);
        for (int i = 0; i < 3; ++i)
            writer.appendVideoFrame(picture, MediaTime(i, 30));
        writer.finish();
    }
    auto asset = std::make_shared<MediaAsset>(test::fileUrl(path));
    AssetFrameReader frames(asset, asset->tracks(MediaType::video).at(0).trackID);
    const VideoFrame frame = frames.frameAt(MediaTime(1, 30));
    ASSERT_EQ(frame.size(), size);
    for (std::size_t band = 0; band < bands.size(); ++band) {
        // For the first band these are rows 8, 45 and 81. The outer ones stay eight rows inside
        // the band, and columns 8 and 1271 stay eight pixels inside the picture, because lossy
        // coding at reduced colour resolution blends colours across an edge.
        for (const int y : {int(band) * bandHeight + 8, int(band) * bandHeight + bandHeight / 2, int(band + 1) * bandHeight - 9}) {
            for (const int x : {8, 640, 1271}) {
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(frame.scanLine(y)[4 * x + k], bands[band][std::size_t(k)], 12)
                        << "band " << band << " at " << x << ", " << y << " byte " << k;
            }
        }
    }
}

// libx264 encodes with threads for the processors the process may use (as
// `taskset` leaves them), not for the machine's.
TEST_F(MediaWriterTest, EncodesWithThreadsForTheProcessorsItMayUse)
{
    for (const int count : {1, 2}) {
        const test::ConfinedThread confined(count);
        ASSERT_TRUE(confined.confined());
        // The expected value comes from the processors the confined thread reports, so both sides
        // of the comparison describe the same set.
        EXPECT_EQ(MediaWriter::videoEncoderThreads(), MediaWriter::videoEncoderThreadsFor(confined.processors()));
    }
    // The three values fit one and a half threads a processor, rounded down: 1 gives 1, 2 gives 3
    // and 8 gives 12.
    EXPECT_EQ(MediaWriter::videoEncoderThreadsFor(1), 1);
    EXPECT_EQ(MediaWriter::videoEncoderThreadsFor(2), 3);
    EXPECT_EQ(MediaWriter::videoEncoderThreadsFor(8), 12);
}

// A picture's time says when it starts but not how long it stays, so the length of the last one
// has to come from the end passed to finish(). An end that is invalid, or no later than the last
// picture at 3 s, falls back to one frame of 1/30 s, which makes 3.033 s in all.
TEST_F(MediaWriterTest, TheLastPictureLastsUntilTheGivenEnd)
{
    struct Case {
        MediaTime end;
        double expectedSeconds;
    };
    const Case cases[] = {
        {MediaTime(4, 1), 4.0},                 // later
        {MediaTime(90, 30), 3.0 + 1.0 / 30},    // at the last picture: one nominal frame
        {MediaTime::invalid(), 3.0 + 1.0 / 30},
    };
    for (const Case& c : cases) {
        // The second and third cases expect the same length and so share one path. The third
        // writer therefore starts on the finished file of the second, and has to accept and
        // replace an existing regular file.
        const QString path = dir.filePath(QStringLiteral("still-%1.mp4").arg(c.expectedSeconds));
        MediaWriter::Options options;
        options.video = MediaWriter::VideoSettings{};
        options.video->size = QSize(32, 32);
        options.video->timescale = 30;
        MediaWriter writer(path, FileType::mpeg4, options);
        const VideoFrame picture = flatFrame(QSize(32, 32), 10, 20, 30);
        writer.appendVideoFrame(picture, MediaTime::zero());
        writer.appendVideoFrame(picture, MediaTime(90, 30));
        writer.finish(c.end);
        // Still two pictures: the longer end has to come from the last picture's duration and not
        // from repeated pictures.
        EXPECT_EQ(probeStream(path, "v").value("nb_frames").toString(), QStringLiteral("2"));
        MediaAsset asset(test::fileUrl(path));
        EXPECT_NEAR(asset.duration().seconds(), c.expectedSeconds, 0.002) << c.end.toString().toStdString();
    }
}

// Compares the duration with the number of frames appended, to within half a sample frame. An AAC
// encoder works in blocks and adds priming and padding, none of which may show in the reported
// duration.
TEST_F(MediaWriterTest, AudioFilesHoldTheirFormatAndExactLength)
{
    struct Case {
        QString name;
        MediaWriter::AudioSettings settings;
        QString codec;
    };
    const Case cases[] = {
        {QStringLiteral("stereo.m4a"), {MediaWriter::AudioCodec::aac, 44100, 2, 128000}, QStringLiteral("aac")},
        {QStringLiteral("mono.m4a"), {MediaWriter::AudioCodec::aac, 48000, 1, 96000}, QStringLiteral("aac")},
        {QStringLiteral("float.caf"), {MediaWriter::AudioCodec::pcmFloat, 44100, 1, 0}, QStringLiteral("pcm_f32le")},
        {QStringLiteral("short.wav"), {MediaWriter::AudioCodec::pcm16, 22050, 2, 0}, QStringLiteral("pcm_s16le")},
    };
    const int64_t seconds = 2;
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        const int64_t frames = seconds * c.settings.sampleRate + 123; // not a whole number of encoder frames
        const std::vector<float> tone = sine(1000, c.settings.sampleRate, c.settings.channels, frames);
        MediaWriter::Options options;
        options.audio = c.settings;
        // The container follows from the extension of the path. The result is dereferenced without
        // a check, so a new case needs an extension that fileTypeForPath knows.
        MediaWriter writer(path, *MediaWriter::fileTypeForPath(path), options);
        writer.appendAudio(tone.data(), size_t(frames));
        writer.finish();

        const QJsonObject stream = probeStream(path, "a");
        EXPECT_EQ(stream.value("codec_name").toString(), c.codec) << c.name.toStdString();
        EXPECT_EQ(stream.value("sample_rate").toString().toInt(), c.settings.sampleRate);
        EXPECT_EQ(stream.value("channels").toInt(), c.settings.channels);
        // The PCM cases carry a bit rate of 0, so only AAC is compared. An encoder meets its
        // target roughly, hence a quarter either way: 96000 to 160000 for a target of 128000.
        if (c.settings.codec == MediaWriter::AudioCodec::aac) {
            EXPECT_NEAR(stream.value("bit_rate").toString().toDouble(), double(c.settings.bitRate), 0.25 * double(c.settings.bitRate));
        }
        MediaAsset asset(test::fileUrl(path));
        // To the sample frame.
        EXPECT_NEAR(asset.duration().seconds(), double(frames) / c.settings.sampleRate, 0.5 / c.settings.sampleRate)
            << c.name.toStdString();
    }
}

// Covers two kinds of refusal. Settings that do not fit fail in the constructor and leave no file,
// while a bad append fails alone and leaves the writer usable.
TEST_F(MediaWriterTest, RefusesSettingsAndInputThatDoNotFit)
{
    const QString path = dir.filePath(QStringLiteral("x.mp4"));
    auto withVideo = [](QSize size) {
        MediaWriter::Options options;
        options.video = MediaWriter::VideoSettings{};
        options.video->size = size;
        return options;
    };
    auto withAudio = [](MediaWriter::AudioCodec codec, int rate, int channels) {
        MediaWriter::Options options;
        options.audio = MediaWriter::AudioSettings{codec, rate, channels, 128000};
        return options;
    };
    auto fragmented = [](MediaWriter::Options options, double interval) {
        options.fragmentIntervalSeconds = interval;
        return options;
    };
    // In turn: fragments in a WAV file, a fragment interval of zero and one that is not a number,
    // no track at all, an odd width, an empty size, video in an audio-only type, a codec the
    // container does not take (both ways round), an AAC rate of 37800 and six channels.
    const std::vector<std::pair<FileType, MediaWriter::Options>> refused{
        {FileType::wav, fragmented(withAudio(MediaWriter::AudioCodec::pcm16, 44100, 2), 1)},
        {FileType::mpeg4, fragmented(withVideo(QSize(64, 48)), 0)},
        {FileType::mpeg4, fragmented(withVideo(QSize(64, 48)), std::nan(""))},
        {FileType::mpeg4, {}},
        {FileType::mpeg4, withVideo(QSize(63, 48))},
        {FileType::mpeg4, withVideo(QSize(0, 0))},
        {FileType::m4a, withVideo(QSize(64, 48))},
        {FileType::wav, withAudio(MediaWriter::AudioCodec::aac, 44100, 2)},
        {FileType::m4a, withAudio(MediaWriter::AudioCodec::pcm16, 44100, 2)},
        {FileType::m4a, withAudio(MediaWriter::AudioCodec::aac, 37800, 2)},
        {FileType::m4a, withAudio(MediaWriter::AudioCodec::aac, 44100, 6)},
    };
    for (const auto& [type, options] : refused) {
        EXPECT_EQ(failureOf([&] { MediaWriter(path, type, options); }), Kind::invalidSettings);
        // All the entries share one path, so a file left behind by one refusal would show up here.
        EXPECT_FALSE(QFileInfo::exists(path));
    }

    // The audio track is set up but never gets a sample, and the first picture is not at time
    // zero. finish() below must still produce a file.
    MediaWriter writer(path, FileType::mpeg4, videoAndAudio());
    const VideoFrame picture = flatFrame(QSize(64, 48), 0, 0, 0);
    writer.appendVideoFrame(picture, MediaTime(1, 30));
    // Times must rise strictly: repeating 1/30 is refused, as is a time that is not a number of
    // seconds, and so is a picture whose size differs from the settings.
    EXPECT_EQ(failureOf([&] { writer.appendVideoFrame(picture, MediaTime(1, 30)); }), Kind::invalidInput);
    EXPECT_EQ(failureOf([&] { writer.appendVideoFrame(picture, MediaTime::indefinite()); }), Kind::invalidInput);
    EXPECT_EQ(failureOf([&] { writer.appendVideoFrame(flatFrame(QSize(32, 32), 0, 0, 0), MediaTime(2, 30)); }), Kind::invalidInput);
    // A mistake of the caller does not spoil the file.
    writer.appendVideoFrame(picture, MediaTime(2, 30));
    writer.finish();
    EXPECT_TRUE(QFileInfo(path).size() > 0);
    // The picture has the right size and a later time, so the finished state is the only reason
    // left to refuse it, and that is reported as notWriting.
    EXPECT_EQ(failureOf([&] { writer.appendVideoFrame(picture, MediaTime(3, 30)); }), Kind::notWriting);
    writer.cancel(); // after finishing: keeps the file
    EXPECT_TRUE(QFileInfo::exists(path));
}

// The constructor must refuse these paths without changing what is there. Opening a FIFO for
// writing normally blocks until a reader appears, and opening a symbolic link follows it and would
// truncate its target.
TEST_F(MediaWriterTest, NeverWritesThroughSomethingThatIsNoRegularFile)
{
    const QString folder = dir.filePath(QStringLiteral("folder.mp4"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString fifo = dir.filePath(QStringLiteral("fifo.m4a"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString target = dir.filePath(QStringLiteral("precious.m4a"));
    {
        // The block ends the file's life, which closes it and flushes the bytes to disk before the
        // link is made and tried.
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString link = dir.filePath(QStringLiteral("link.m4a"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);

    MediaWriter::Options options;
    options.audio = MediaWriter::AudioSettings{};
    // The last path lies in a folder that does not exist, and the writer reports it with the same
    // kind instead of creating the folder.
    for (const QString& path : {folder, fifo, link, dir.filePath(QStringLiteral("missing/x.m4a"))})
        EXPECT_EQ(failureOf([&] { MediaWriter(path, FileType::m4a, options); }), Kind::cannotCreate) << path.toStdString();
    // The refused objects must still be what they were, and the link's target must still hold its
    // bytes.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo::exists(fifo));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

TEST_F(MediaWriterTest, AFragmentedWriteAskedToKeepItsFileLeavesWhatReachedIt)
{
    // Two seconds of sound in fragments of half a second, then the writer
    // goes without finishing (as a recording whose program is closed).
    const QString path = dir.filePath(QStringLiteral("kept.m4a"));
    MediaWriter::Options options;
    options.audio = MediaWriter::AudioSettings{MediaWriter::AudioCodec::aac, 48000, 2, 128000};
    options.fragmentIntervalSeconds = 0.5;
    options.keepUnfinished = true;
    const std::vector<float> tone = sine(440, 48000, 2, 96000);
    {
        MediaWriter writer(path, FileType::m4a, options);
        writer.appendAudio(tone.data(), 96000);
    }
    ASSERT_TRUE(QFileInfo::exists(path));
    MediaAsset asset(test::fileUrl(path));
    const double seconds = asset.duration().seconds();
    // Two seconds make four fragments of 0.5 s. The last may never reach the file, which leaves
    // about 1.5 s, and the lower bound allows slightly less because AAC packets do not end exactly
    // on a fragment boundary.
    EXPECT_GE(seconds, 1.4);
    EXPECT_LE(seconds, 2.0);

    // Cancelled: kept as well; finished: complete.
    const QString cancelled = dir.filePath(QStringLiteral("cancelled.m4a"));
    MediaWriter writer(cancelled, FileType::m4a, options);
    writer.appendAudio(tone.data(), 96000);
    writer.cancel();
    // keepUnfinished outweighs cancel() here; without it, cancelling removes the file.
    EXPECT_TRUE(QFileInfo::exists(cancelled));
    const QString finished = dir.filePath(QStringLiteral("finished.m4a"));
    MediaWriter complete(finished, FileType::m4a, options);
    complete.appendAudio(tone.data(), 96000);
    complete.finish();
    EXPECT_NEAR(MediaAsset(test::fileUrl(finished)).duration().seconds(), 2.0, 0.03);
}

// Without keepUnfinished, a writer that is dropped, cancelled or hit by a write error removes its
// own file, and any later call on it fails with notWriting.
TEST_F(MediaWriterTest, AnUnfinishedOrFailedWriteLeavesNoFile)
{
    MediaWriter::Options options;
    options.audio = MediaWriter::AudioSettings{};
    const std::vector<float> tone = sine(440, 44100, 2, 44100);

    const QString dropped = dir.filePath(QStringLiteral("dropped.m4a"));
    {
        MediaWriter writer(dropped, FileType::m4a, options);
        writer.appendAudio(tone.data(), 44100);
        // The file is already there during the write, so its absence after the block shows that
        // the destructor removed it.
        EXPECT_TRUE(QFileInfo::exists(dropped));
    }
    EXPECT_FALSE(QFileInfo::exists(dropped));

    const QString cancelled = dir.filePath(QStringLiteral("cancelled.m4a"));
    MediaWriter writer(cancelled, FileType::m4a, options);
    writer.appendAudio(tone.data(), 44100);
    writer.cancel();
    EXPECT_FALSE(QFileInfo::exists(cancelled));
    EXPECT_EQ(failureOf([&] { writer.finish(); }), Kind::notWriting);

    // The disk fills up half-way: a file size limit of 16 KiB for this process.
    const QString full = dir.filePath(QStringLiteral("full.caf"));
    Kind kind = Kind::notWriting;
    {
        // Declared before the writer, so the writer is destroyed first, while the limit still
        // holds.
        test::FileSizeLimit limit(16 * 1024);
        MediaWriter::Options pcm;
        pcm.audio = MediaWriter::AudioSettings{MediaWriter::AudioCodec::pcmFloat, 44100, 2, 0};
        MediaWriter big(full, FileType::caf, pcm);
        // One append is 44100 frames of two 4-byte floats, 352800 bytes, far over the limit of
        // 16384. Appending and finishing share one action because buffering may delay the error to
        // a later call.
        kind = failureOf([&] {
            for (int i = 0; i < 4; ++i)
                big.appendAudio(tone.data(), 44100);
            big.finish();
        });
        // The writer is still alive here, so the failure itself has to remove the file, without
        // waiting for the destructor.
        EXPECT_FALSE(QFileInfo::exists(full));
        EXPECT_EQ(failureOf([&] { big.appendAudio(tone.data(), 10); }), Kind::notWriting);
    }
    EXPECT_EQ(kind, Kind::writeFailed);
}

} // namespace
} // namespace olvo
