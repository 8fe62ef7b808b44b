// Voiceovers recorded on the test services' PulseAudio server: its default
// source "virtual_microphone" hears what is played into the sink
// "virtual_mic".
#include "engine/VoiceoverRecorder.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioTestSignals.h"
#include "platform/audio/PulseTestSupport.h"
#include "platform/media/AssetAudioReader.h"
#include "platform/media/MediaAsset.h"
#include "platform/system/TemporaryFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

namespace olvo {
namespace {

// Plays a sine of known pitch into the sink behind the microphone, records it, then reads the
// finished file back and measures how much of that pitch it holds. The other recorder tests check
// that a recording stopped at once, dropped or refused leaves no file behind. The fixture owns one
// temporary directory, which both the recorder's file store and the leftover count look at. In the
// main test the recorder starts first, the tone follows, and the file is read after the stop.
constexpr double kToneHz = 660;

// The median amplitude at a frequency over the 0.1 s stretches of the last
// `seconds` of a mono file, so that one dropout on a busy machine does not count.
double toneInFile(const QString& path, double frequency, double seconds)
{
    // The file must hold at least one audio track, as front() on an empty list is undefined.
    auto asset = std::make_shared<MediaAsset>(QUrl::fromLocalFile(path));
    const MediaTrack track = asset->tracks(MediaType::audio).front();
    const int rate = track.sampleRate;
    const int64_t end = track.timeRange.end().convertScale(rate).value();
    // Both ends are counted in sample frames. A file shorter than `seconds` is read from its
    // start: at 44100 Hz, 0.5 s is 22050 frames, so a file of 10000 frames would begin at -12050
    // without the lower bound.
    const int64_t start = std::max<int64_t>(0, end - int64_t(seconds * rate));
    std::vector<float> stereo(size_t(2 * (end - start)));
    AssetAudioReader(asset, track.trackID, rate).read(start, end - start, stereo.data());
    std::vector<double> amplitudes;
    // At 44100 Hz a window is 4410 frames, so half a second gives five windows; a shorter rest at
    // the end is left out.
    const size_t window = size_t(rate / 10);
    for (size_t at = 0; at + window <= stereo.size() / 2; at += window) {
        std::vector<float> mono;
        // The samples are interleaved in pairs, so index 2 * i takes the first channel of frame i.
        for (size_t i = at; i < at + window; ++i)
            mono.push_back(stereo[2 * i]);
        amplitudes.push_back(test::toneAmplitude(mono, frequency, rate));
    }
    // With less than 0.1 s of sound there is no window, and an amplitude of 0 fails the caller's
    // check instead of indexing an empty list.
    if (amplitudes.empty())
        return 0;
    std::sort(amplitudes.begin(), amplitudes.end());
    return amplitudes[amplitudes.size() / 2];
}

class VoiceoverRecorderTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::havePulseServer()); }

    // The options carry a pointer to the fixture's `files`, so a recorder has to be gone before
    // the fixture is; the tests keep theirs as locals.
    VoiceoverRecorder::Options options(const QString& device = {}) { return {device, &files}; }
    QStringList leftovers() const { return QDir(dir.filePath(QStringLiteral("tmp"))).entryList(QDir::Files); }

    static std::unique_ptr<AudioOutput> playIntoMicrophone(test::ToneSource& tone)
    {
        AudioOutput::Options playback;
        playback.device = QStringLiteral("virtual_mic");
        playback.streamName = QStringLiteral("olvo-test-voice");
        playback.latency = 0.15;
        auto output = std::make_unique<AudioOutput>(playback, tone.source());
        output->start();
        return output;
    }

    test::TempDir dir;
    // Declared after `dir`, because its initialiser uses that member and members are built in
    // declaration order.
    TemporaryFiles files{dir.filePath(QStringLiteral("tmp"))};
};

TEST_F(VoiceoverRecorderTest, RecordsTheTonePlayedIntoTheMicrophone)
{
    VoiceoverRecorder recorder(options());
    QSignalSpy recording(&recorder, &VoiceoverRecorder::isRecordingChanged);
    QSignalSpy levels(&recorder, &VoiceoverRecorder::levelChanged);
    ASSERT_TRUE(QCoro::waitFor(recorder.start()));
    EXPECT_TRUE(recorder.isRecording());
    ASSERT_EQ(recording.count(), 1);
    EXPECT_FALSE(recorder.permissionDenied());

    test::ToneSource tone(kToneHz, 0.5, 48000, 2);
    const std::unique_ptr<AudioOutput> player = playIntoMicrophone(tone);
    // A sine of amplitude 0.5 is −9 dB: the meter reads about 0.82.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.level() > 0.7; }, 6000)) << recorder.level();
    // toneInFile() reads the last 0.5 s, so 0.7 s more of the tone keeps the silence from before
    // it out of the measured part.
    QTest::qWait(700);
    const std::optional<VoiceoverRecorder::Recording> done = recorder.stop();
    ASSERT_TRUE(done);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.level(), 0.0f);
    EXPECT_EQ(recording.count(), 2);
    EXPECT_GE(levels.count(), 2);
    // The length given is that of the file, whatever the sound server
    // delivered in the time waited.
    EXPECT_GT(done->duration, 0.1);

    const QString path = done->url.toLocalFile();
    EXPECT_TRUE(files.contains(path));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("voiceover-")));
    EXPECT_EQ(QFileInfo(path).suffix(), QStringLiteral("m4a"));
    MediaAsset asset(done->url);
    const MediaTrack track = asset.tracks(MediaType::audio).front();
    EXPECT_EQ(track.codecName, QStringLiteral("aac"));
    EXPECT_EQ(track.sampleRate, 44100);
    EXPECT_EQ(track.channelCount, 1);
    EXPECT_NEAR(asset.duration().seconds(), done->duration, 0.1);
    EXPECT_GT(toneInFile(path, kToneHz, 0.5), 0.3);
    EXPECT_EQ(leftovers().size(), 1);
}

TEST_F(VoiceoverRecorderTest, AStopRightAfterTheStartKeepsNothing)
{
    VoiceoverRecorder recorder(options());
    EXPECT_FALSE(recorder.stop()); // nothing runs: nothing changes
    EXPECT_FALSE(recorder.isRecording());

    ASSERT_TRUE(QCoro::waitFor(recorder.start()));
    EXPECT_FALSE(QCoro::waitFor(recorder.start())); // one recording at a time
    EXPECT_EQ(leftovers().size(), 1);
    // The file is already gone when stop() returns, as no event loop runs before the check of the
    // directory.
    EXPECT_FALSE(recorder.stop());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    // A recorder that goes away while recording takes its file with it.
    {
        VoiceoverRecorder dropped(options());
        ASSERT_TRUE(QCoro::waitFor(dropped.start()));
        EXPECT_EQ(leftovers().size(), 1);
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(VoiceoverRecorderTest, NoSourceReadsAsARefusedPermission)
{
    VoiceoverRecorder recorder(options(QStringLiteral("no_such_microphone")));
    QSignalSpy denied(&recorder, &VoiceoverRecorder::permissionDeniedChanged);
    EXPECT_FALSE(QCoro::waitFor(recorder.start()));
    EXPECT_TRUE(recorder.permissionDenied());
    EXPECT_EQ(denied.count(), 1);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.level(), 0.0f);
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_FALSE(recorder.stop());
}

TEST_F(VoiceoverRecorderTest, AFileThatCannotBeMadeIsReported)
{
    const QString blocker = dir.filePath(QStringLiteral("file"));
    QFile(blocker).open(QIODevice::WriteOnly);
    // A path below a plain file cannot become a directory, whatever rights the test runs with.
    const TemporaryFiles nowhere(blocker + QStringLiteral("/tmp"));
    VoiceoverRecorder recorder({{}, &nowhere});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(QCoro::waitFor(recorder.start()));
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind() with position 0 matches at the start alone, so this is a prefix test.
    EXPECT_EQ(out.rfind("Voiceover start failed: ", 0), 0u) << out;
    EXPECT_FALSE(recorder.permissionDenied());
    EXPECT_FALSE(recorder.isRecording());
}

TEST(VoiceoverLevelTest, MetersFiftyDecibelsUpToFullScale)
{
    // The scale is (dB + 50) / 50, held between 0 and 1: -20 gives 30 / 50 = 0.6, and 6 is cut to
    // 1.
    const std::pair<float, float> cases[] = {
        {-120, 0}, {-60, 0}, {-50, 0}, {-25, 0.5f}, {-20, 0.6f}, {0, 1}, {6, 1},
        {std::numeric_limits<float>::quiet_NaN(), 0}, {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const auto& [decibels, level] : cases)
        EXPECT_NEAR(VoiceoverRecorder::levelForDecibels(decibels), level, 1e-6) << decibels;
}

} // namespace
} // namespace olvo
