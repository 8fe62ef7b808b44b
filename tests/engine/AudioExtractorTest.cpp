/*
 * Cuts time ranges out of generated tones and movies with the extractor, then reads the resulting
 * file back and measures it. The fixture gives each test a temporary folder of its own, so a
 * listing of that folder shows exactly what an extraction left behind. The synchronous call writes
 * there, while the worker variant in the last test uses the shared temporary files. Measurements
 * go through one helper that decodes the sound to interleaved stereo, from which level and pitch
 * are taken over spans given in seconds.
 */
#include "engine/AudioExtractor.h"
#include "document/FileSizeLimit.h"
#include "engine/MediaHelperTestSupport.h"
#include "platform/media/AssetAudioReader.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaFixtures.h"
#include "platform/system/TemporaryFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace olvo {
namespace {

using Kind = AudioExtractor::Failure::Kind;

std::shared_ptr<const MediaAsset> assetOf(const QString& path)
{
    return std::make_shared<MediaAsset>(test::fileUrl(path));
}

// The tone of an extracted file, read back at its own rate.
struct Heard {
    std::vector<float> samples; // interleaved stereo
    int rate = 0;

    double level(double from, double to) const { return test::rms(samples, 0, at(from), at(to)); }
    double pitch(double from, double to) const { return test::zeroCrossingFrequency(samples, 0, at(from), at(to), rate); }
    // Gives a frame index, not an index into the interleaved samples: 0.05 s is 2205 at 44100 Hz.
    // The sample of the left channel is at twice that.
    size_t at(double seconds) const { return size_t(std::lround(seconds * rate)); }
};

Heard listen(const QUrl& url)
{
    auto asset = assetOf(url.toLocalFile());
    // The file must have an audio track, since front() of an empty list is undefined.
    const MediaTrack track = asset->tracks(MediaType::audio).front();
    Heard heard;
    heard.rate = track.sampleRate;
    // Rounded up so that a last partial frame is still read. A 3 s file at 48000 Hz gives 144000
    // frames, hence 288000 floats; mono files are read into the same two-channel layout.
    const int64_t frames = int64_t(std::ceil(asset->duration().seconds() * heard.rate));
    heard.samples.resize(size_t(2 * frames));
    AssetAudioReader(asset, track.trackID, heard.rate).read(0, frames, heard.samples.data());
    return heard;
}

Kind failureOf(const std::function<void()>& action)
{
    return test::failureKind<AudioExtractor::Failure>(action);
}

class AudioExtractorTest : public testing::Test {
protected:
    // A folder that does not exist yet lists as empty, so this also works before anything has been
    // written.
    QStringList leftovers() const { return QDir(dir.filePath(QStringLiteral("tmp"))).entryList(QDir::Files); }

    test::TempDir dir;
    // Has to be declared after dir, because its initializer asks dir for the path.
    TemporaryFiles files{dir.filePath(QStringLiteral("tmp"))};
};

TEST_F(AudioExtractorTest, CopiesTheRangeWithTheSourcesToneAndFormat)
{
    struct Case {
        int sampleRate;
        int channels;
        int expectedRate;
        int expectedChannels;
    };
    const Case cases[] = {
        {48000, 1, 48000, 1},
        {44100, 2, 44100, 2},
        {48000, 6, 48000, 2},
        {37800, 1, 44100, 1}, // a rate AAC lacks: the next one up
    };
    for (const Case& c : cases) {
        test::Tone tone;
        tone.frequency = 500;
        tone.seconds = 6;
        tone.sampleRate = c.sampleRate;
        tone.channels = c.channels;
        // PCM in a WAV file can carry 37800 Hz, which an AAC source could not, so the case for an
        // unsupported rate is possible at all.
        tone.codec = QStringLiteral("pcm_s16le");
        const QUrl url = AudioExtractor::extractNow(assetOf(test::tone(tone, QStringLiteral("wav"))), MediaTimeRange::fromSeconds(2, 3), files);

        const QFileInfo file(url.toLocalFile());
        EXPECT_TRUE(file.fileName().startsWith(QStringLiteral("extracted-"))) << file.fileName().toStdString();
        EXPECT_EQ(file.suffix(), QStringLiteral("m4a"));
        EXPECT_TRUE(files.contains(file.filePath()));
        auto asset = assetOf(file.filePath());
        const std::vector<MediaTrack> tracks = asset->tracks();
        // Stops the test here on a wrong count, since tracks[0] is indexed below.
        ASSERT_EQ(tracks.size(), 1u);
        EXPECT_EQ(tracks[0].codecName, QStringLiteral("aac"));
        EXPECT_EQ(tracks[0].sampleRate, c.expectedRate) << c.sampleRate;
        EXPECT_EQ(tracks[0].channelCount, c.expectedChannels) << c.channels;
        // An AAC packet holds 1024 frames, about 21 ms at 48000 Hz, so a tolerance of 1 ms fails
        // if the padding of the last packet counts towards the length.
        EXPECT_NEAR(asset->duration().seconds(), 3.0, 0.001);

        const Heard heard = listen(url);
        // The tenth of a second at either end is left out to keep clear of the encoder's edges. In
        // the 2.8 s between there are 1400 periods of 500 Hz, so a miscount by one shifts the
        // result by about 0.36 Hz, well within the 2 allowed.
        EXPECT_NEAR(heard.pitch(0.1, 2.9), 500, 2);
        if (c.channels <= 2) { // more channels are mixed down louder
            EXPECT_NEAR(heard.level(0.1, 2.9), 0.5 / std::sqrt(2.0), 0.03);
        }
    }
}

TEST_F(AudioExtractorTest, TheFileStartsAtTheStartOfTheRange)
{
    // A sound that starts at 2 s.
    test::Tone tone;
    tone.seconds = 5;
    tone.startsAt = 2;
    auto source = assetOf(test::tone(tone));

    const Heard fromTwo = listen(AudioExtractor::extractNow(source, MediaTimeRange::fromSeconds(2, 2), files));
    // The full tone measures about 0.354. Because the level goes with the square root of the
    // sounding share, 0.3 is reached with up to about 14 of the 50 ms silent; a longer lead-in
    // fails.
    EXPECT_GT(fromTwo.level(0.0, 0.05), 0.3);
    const Heard fromOne = listen(AudioExtractor::extractNow(source, MediaTimeRange::fromSeconds(1, 2), files));
    EXPECT_LT(fromOne.level(0.05, 0.95), 0.01);
    EXPECT_GT(fromOne.level(1.05, 1.95), 0.3);
    // The sound begins where the range meets 2 s, to a few milliseconds.
    size_t onset = 0;
    // Walks frames, reading the left sample of each. If the sound never came, onset would end at
    // the frame count, about 2 s, and the check below would fail.
    while (onset < fromOne.samples.size() / 2 && std::fabs(fromOne.samples[2 * onset]) < 0.1f)
        ++onset;
    EXPECT_NEAR(double(onset) / fromOne.rate, 1.0, 0.005);

    // A range beyond the end is cut to the media.
    auto beyond = assetOf(AudioExtractor::extractNow(source, MediaTimeRange::fromSeconds(4, 3), files).toLocalFile());
    // The range asks for 4 to 7 s of a 5 s source, which leaves 1 s.
    EXPECT_NEAR(beyond->duration().seconds(), 1.0, 0.003);
}

TEST_F(AudioExtractorTest, EachExtractionMakesANewFile)
{
    test::CountingVideo video;
    // The fixture has no sound unless this is set; without it the extraction would fail with
    // noAudioTrack, as a test below expects.
    video.toneHz = 440;
    auto source = assetOf(test::countingVideo(video));
    const QUrl first = AudioExtractor::extractNow(source, MediaTimeRange::fromSeconds(0, 1), files);
    const QUrl second = AudioExtractor::extractNow(source, MediaTimeRange::fromSeconds(0, 1), files);
    EXPECT_NE(first, second);
    EXPECT_EQ(leftovers().size(), 2);
}

TEST_F(AudioExtractorTest, NoFileOfTheFinalNameIsEverSeenHalfWritten)
{
    test::Tone tone;
    tone.seconds = 10;
    auto source = assetOf(test::tone(tone));
    // Whoever looks into the folder while the extraction runs sees the
    // "extracted-" file, if at all, whole.
    std::atomic<bool> running = true;
    // The watcher thread alone touches seen and sizes while it runs; the test reads sizes after
    // join, so neither needs a lock.
    QHash<QString, qint64> seen; // name → each size it was seen at, the last kept
    QStringList sizes;
    std::thread watcher([&] {
        const QDir folder(dir.filePath(QStringLiteral("tmp")));
        while (running) {
            for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("extracted-*")}, QDir::Files)) {
                // The default of -1 differs from any real size, so a file first seen with 0 bytes
                // is recorded too and fails the comparison below.
                if (seen.value(file.fileName(), -1) != file.size())
                    sizes.append(QString::number(file.size()));
                seen[file.fileName()] = file.size();
            }
        }
    });
    const QUrl url = AudioExtractor::extractNow(source, MediaTimeRange::fromSeconds(0, 10), files);
    running = false;
    watcher.join();
    const qint64 whole = QFileInfo(url.toLocalFile()).size();
    EXPECT_GT(whole, 0);
    for (const QString& size : sizes)
        EXPECT_EQ(size.toLongLong(), whole) << "sizes seen: " << sizes.join(' ').toStdString();
    EXPECT_EQ(leftovers(), QStringList{QFileInfo(url.toLocalFile()).fileName()}) << "no partial file is left";
}

TEST_F(AudioExtractorTest, FailsWithTheClipsWordsAndLeavesNoFile)
{
    auto silentVideo = assetOf(test::countingVideo(test::CountingVideo{}));
    EXPECT_EQ(failureOf([&] { AudioExtractor::extractNow(silentVideo, MediaTimeRange::fromSeconds(0, 1), files); }), Kind::noAudioTrack);
    EXPECT_EQ(AudioExtractor::Failure(Kind::noAudioTrack).what(), std::string("That clip has no audio to extract."));
    EXPECT_EQ(AudioExtractor::Failure(Kind::writeFailed).what(), std::string("Couldn't extract the audio."));

    test::Tone tone;
    auto source = assetOf(test::tone(tone));
    // Nothing of the range lies in the media.
    EXPECT_EQ(failureOf([&] { AudioExtractor::extractNow(source, MediaTimeRange::fromSeconds(10, 1), files); }), Kind::writeFailed);
    // The asset is made inside the checked expression, so the error counts whether it comes from
    // making the asset or from extracting. It arrives as a MediaError, not as the extractor's own
    // Failure.
    EXPECT_THROW(AudioExtractor::extractNow(assetOf(dir.filePath(QStringLiteral("missing.mp4"))), MediaTimeRange::fromSeconds(0, 1), files),
        MediaError);
    EXPECT_TRUE(leftovers().isEmpty());

    // The disk fills up half-way.
    Kind kind = Kind::noAudioTrack;
    {
        // The limit is confined to this block, so it covers the extraction and not the checks
        // after it. The kind starts out as noAudioTrack so that the expected writeFailed cannot
        // come from the initial value.
        test::FileSizeLimit limit(8 * 1024);
        kind = failureOf([&] { AudioExtractor::extractNow(source, MediaTimeRange::fromSeconds(0, 2), files); });
    }
    EXPECT_EQ(kind, Kind::writeFailed);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(AudioExtractorTest, RunsOnAWorkerAndCarriesItsErrorsThere)
{
    test::Tone tone;
    // No folder is passed here, so the file lands among the shared temporary files; that is why it
    // is removed by hand below instead of going with the fixture's folder.
    QFuture<QUrl> done = AudioExtractor::extract(assetOf(test::tone(tone)), MediaTimeRange::fromSeconds(0, 1));
    const QUrl url = done.result();
    EXPECT_TRUE(QFileInfo(url.toLocalFile()).isFile());
    EXPECT_TRUE(TemporaryFiles::shared().contains(url.toLocalFile()));
    QFile::remove(url.toLocalFile());

    QFuture<QUrl> failed = AudioExtractor::extract(assetOf(test::countingVideo(test::CountingVideo{})), MediaTimeRange::fromSeconds(0, 1));
    // Waiting on a QFuture rethrows what the worker threw, so the failure surfaces here and not in
    // the call that started it.
    EXPECT_EQ(failureOf([&] { failed.waitForFinished(); }), Kind::noAudioTrack);
}

} // namespace
} // namespace olvo
