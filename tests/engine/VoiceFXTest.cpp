/*
 * Renders short generated sounds through VoiceFX and measures the files that come out.
 * listenToVoice() decodes a file into a Sound, which answers for pitch, level and the strength of
 * one frequency over a stretch of time. For the comparison sample by sample, wholeRender() applies
 * the effects in memory to the whole sound, and readWhole() decodes both the source and the
 * rendered file. The remaining tests cover the output's format, failures, cancelling and rendering
 * in the background, and look at the output folder to see that a stopped render left nothing.
 */
#include "engine/VoiceFX.h"
#include "document/FileSizeLimit.h"
#include "engine/MediaHelperTestSupport.h"
#include "platform/audio/AudioEffects.h"
#include "platform/audio/AudioTestSignals.h"
#include "platform/audio/Reverb.h"
#include "platform/audio/TimePitch.h"
#include "platform/media/AssetAudioReader.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaFixtures.h"
#include "platform/media/MediaWriterError.h"
#include "platform/system/TemporaryFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace olvo {
namespace {

// The literal 52920 in the tests is 1.2 s at this rate, so the two have to change together.
constexpr int kRate = 44100;

// 1.2 s of a 440 Hz tone, mono 16-bit: 52,920 frames, not a whole number of
// 4,096-frame blocks.
QString toneFile()
{
    test::Tone tone;
    tone.seconds = 1.2;
    tone.sampleRate = kRate;
    tone.codec = QStringLiteral("pcm_s16le");
    return test::tone(tone, QStringLiteral("wav"));
}

// Half a second of a 440 Hz tone, then 1.5 s of silence.
QString burstFile()
{
    // The factor lt(t,0.5) is 1 during the first half second and 0 after it, so whatever a render
    // holds later was added by the effect.
    return test::cachedMedia({"-f", "lavfi", "-i", "aevalsrc='0.5*sin(2*PI*440*t)*lt(t,0.5)':s=44100:d=2", "-c:a", "pcm_s16le"},
        QStringLiteral("wav"));
}

// A decoded sound, reduced to its left channel for measuring. The times given to its methods are
// seconds from the start of the file, and from must not be later than to.
struct Sound {
    std::vector<float> left;
    int rate = 0;
    int channels = 0;
    int64_t frames = 0;
    QString codec;

    std::vector<float> between(double from, double to) const
    {
        // Times become sample positions held within the sound, so a stretch that runs past the end
        // is cut short and does not read outside the vector. At 44,100 Hz, 0.3 to 1.0 s is samples
        // 13,230 to 44,100.
        const auto at = [this](double seconds) { return std::clamp<std::ptrdiff_t>(std::ptrdiff_t(seconds * rate), 0, std::ptrdiff_t(left.size())); };
        return {left.begin() + at(from), left.begin() + at(to)};
    }
    double pitch(double from, double to) const { return test::zeroCrossingFrequency(between(from, to), rate); }
    double level(double from, double to) const { return test::rmsOf(between(from, to)); }
    double amplitudeAt(double frequency, double from, double to) const { return test::toneAmplitude(between(from, to), frequency, rate); }
};

// Decodes the first audio track at its own rate, so the figures describe the file as written and
// no resampling blurs them. The file must have an audio track, since front() needs one.
Sound listenToVoice(const QUrl& url)
{
    auto asset = std::make_shared<MediaAsset>(url);
    const MediaTrack track = asset->tracks(MediaType::audio).front();
    Sound sound;
    sound.rate = track.sampleRate;
    sound.channels = track.channelCount;
    sound.codec = track.codecName;
    // The end of the track's range, not its duration, gives the count, because the read below
    // starts at time 0.
    sound.frames = track.timeRange.end().convertScale(sound.rate).value();
    // The reader fills two interleaved samples per frame, even for a mono track, so the buffer is
    // twice the frame count and the left channel sits at the even places.
    std::vector<float> stereo(size_t(2 * sound.frames));
    AssetAudioReader(asset, track.trackID, sound.rate).read(0, sound.frames, stereo.data());
    for (int64_t i = 0; i < sound.frames; ++i)
        sound.left.push_back(stereo[size_t(2 * i)]);
    return sound;
}

class VoiceFXTest : public testing::Test {
protected:
    QUrl outputFor(VoiceEffect effect) { return QUrl::fromLocalFile(VoiceFX::makeOutputFile(effect, files)); }
    QStringList leftovers() const { return QDir(files.folder()).entryList(QDir::Files); }

    test::TempDir dir;
    // Must stay below dir, whose path it needs when it is built.
    TemporaryFiles files{dir.filePath(QStringLiteral("tmp"))};
};

TEST_F(VoiceFXTest, PitchEffectsMoveTheToneByTheirCents)
{
    const QUrl input = test::fileUrl(toneFile());
    const Sound original = listenToVoice(input);
    ASSERT_EQ(original.frames, 52920);
    // Measures the untouched tone first: if the pitch measure itself were off, the comparisons
    // below would mean nothing.
    ASSERT_NEAR(original.pitch(0.3, 1.0), 440, 1);
    struct Case {
        VoiceEffect effect;
        double cents;
    };
    const Case cases[] = {
        {VoiceEffect::chipmunk, 700},
        {VoiceEffect::deepVoice, -500},
        {VoiceEffect::helium, 1000},
        {VoiceEffect::giant, -800},
    };
    for (const Case& c : cases) {
        const QUrl output = outputFor(c.effect);
        EXPECT_EQ(VoiceFX().render(input, c.effect, output), output);
        EXPECT_TRUE(QFileInfo(output.toLocalFile()).fileName().startsWith(QStringLiteral("fx-") + rawValue(c.effect) + u'-'));
        const Sound rendered = listenToVoice(output);
        // 1200 cents double the frequency, so 700 cents give 440 × 2^(700/1200), about 659.3 Hz,
        // and −800 give about 277.2 Hz. The stretch from 0.3 to 1.0 s keeps clear of the sound's
        // two ends.
        const double expected = 440 * std::pow(2.0, c.cents / 1200);
        EXPECT_NEAR(rendered.pitch(0.3, 1.0), expected, expected * 0.01) << rawValue(c.effect).toStdString();
        // The same format and exactly the same length.
        EXPECT_EQ(rendered.frames, original.frames) << rawValue(c.effect).toStdString();
        EXPECT_EQ(rendered.rate, kRate);
        EXPECT_EQ(rendered.channels, 1);
        EXPECT_EQ(rendered.codec, QStringLiteral("pcm_s16le"));
        // A near-silent output could still cross zero at the right rate, so the level is checked
        // as well.
        EXPECT_GT(rendered.level(0.3, 1.0), 0.2);
    }
}

TEST_F(VoiceFXTest, ReverbEffectsLeaveATailThatDecays)
{
    const QUrl input = test::fileUrl(burstFile());
    const Sound dry = listenToVoice(input);
    // Shows that the input is silent just after the burst, so the level found there in the renders
    // is the reverb's tail.
    EXPECT_LT(dry.level(0.55, 0.8), 1e-4);

    const Sound echo = listenToVoice(VoiceFX().render(input, VoiceEffect::echo, outputFor(VoiceEffect::echo)));
    const Sound giant = listenToVoice(VoiceFX().render(input, VoiceEffect::giant, outputFor(VoiceEffect::giant)));
    for (const Sound* wet : {&echo, &giant}) {
        const double early = wet->level(0.55, 0.8);
        const double late = wet->level(1.6, 1.95);
        EXPECT_GT(early, 0.01);
        EXPECT_LT(late, early / 2);
        EXPECT_EQ(wet->frames, dry.frames);
    }
    // The large hall (1.8 s to fall 60 dB) dies away sooner than the cathedral
    // (4.5 s), measured against each one's own early tail.
    EXPECT_LT(echo.level(1.6, 1.95) / echo.level(0.55, 0.8), giant.level(1.6, 1.95) / giant.level(0.55, 0.8));
}

TEST_F(VoiceFXTest, DistortionEffectsAddWhatTheToneDidNotHave)
{
    const QUrl input = test::fileUrl(toneFile());
    const Sound original = listenToVoice(input);
    const double fundamental = original.amplitudeAt(440, 0.3, 1.0);
    // 1320 Hz is three times 440 Hz, the third harmonic. The input has next to none of it, so what
    // the megaphone's output holds there comes from the effect.
    EXPECT_LT(original.amplitudeAt(1320, 0.3, 1.0), fundamental * 0.01);

    // The megaphone's overdrive: odd harmonics.
    const Sound megaphone = listenToVoice(VoiceFX().render(input, VoiceEffect::megaphone, outputFor(VoiceEffect::megaphone)));
    EXPECT_GT(megaphone.amplitudeAt(1320, 0.3, 1.0), megaphone.amplitudeAt(440, 0.3, 1.0) * 0.05);

    // The robot: 392 Hz (−200 cents), and beside it the ring modulator's
    // pair 50 Hz either side.
    const Sound robot = listenToVoice(VoiceFX().render(input, VoiceEffect::robot, outputFor(VoiceEffect::robot)));
    // Ring modulation at full mix moves a 392 Hz tone to 342 and 442 Hz. What remains at 392 Hz
    // comes from the unmodulated sound blended back in.
    const double carried = robot.amplitudeAt(392, 0.3, 1.0);
    EXPECT_GT(carried, 0.1);
    EXPECT_GT(robot.amplitudeAt(342, 0.3, 1.0), carried * 0.2);
    EXPECT_GT(robot.amplitudeAt(442, 0.3, 1.0), carried * 0.2);
    // The input is checked at 342 Hz and not at 442: the latter is 2 Hz from the tone itself, just
    // 1.4 cycles over 0.7 s, so the tone could show up in the measure.
    EXPECT_LT(original.amplitudeAt(342, 0.3, 1.0), fundamental * 0.01);
    EXPECT_EQ(robot.frames, original.frames);
}

// The effect chain of VoiceFX.h over the whole sound at once.
AudioBuffer wholeRender(AudioBuffer audio, VoiceEffect effect)
{
    // The three helpers change audio in place, so the order of the calls in a case below is the
    // order of the effect's stages.
    const auto pitch = [&](double cents) { audio = shiftPitch(audio, cents); };
    const auto distort = [&](bool robot, double wetShare) {
        // The stages run on a copy at full mix, and the untouched samples stay in audio for the
        // blend at the end. The copy must keep its length, because the loop reads both by one
        // index.
        AudioBuffer wet = audio;
        if (robot) {
            applyRingModulator(wet, {.frequency = 50, .mix = 1});
            applyDistortion(wet, {.driveDecibels = 6, .mix = 1});
        } else {
            applyBandPass(wet, {.lowHz = 500, .highHz = 3000, .stages = 2});
            applyDistortion(wet, {.driveDecibels = 24, .mix = 1});
        }
        for (std::size_t i = 0; i < audio.samples.size(); ++i)
            audio.samples[i] = audio_detail::blend(audio.samples[i], wet.samples[i], wetShare);
    };
    // The options come by value, so setting the mix here replaces the preset's own share without
    // touching the preset.
    const auto reverberate = [&](ReverbOptions options, double wetShare) {
        options.mix = wetShare;
        applyReverb(audio, options);
    };
    switch (effect) {
    case VoiceEffect::none:
        break;
    case VoiceEffect::chipmunk:
        pitch(700);
        break;
    case VoiceEffect::deepVoice:
        pitch(-500);
        break;
    case VoiceEffect::robot:
        pitch(-200);
        distort(true, 0.6);
        break;
    case VoiceEffect::echo:
        reverberate(ReverbOptions::largeHall(), 0.45);
        break;
    case VoiceEffect::megaphone:
        distort(false, 0.4);
        break;
    case VoiceEffect::helium:
        pitch(1000);
        break;
    case VoiceEffect::giant:
        // The pitch goes first, so the reverb's tail is made from the lowered voice and is not
        // itself shifted.
        pitch(-800);
        reverberate(ReverbOptions::cathedral(), 0.25);
        break;
    }
    return audio;
}

// Like listenToVoice(), but keeps both channels interleaved, as the effects' functions take them.
// The buffer is set to two channels whatever the file holds, to match what the reader writes.
AudioBuffer readWhole(const QUrl& url)
{
    auto asset = std::make_shared<MediaAsset>(url);
    const MediaTrack track = asset->tracks(MediaType::audio).front();
    AudioBuffer audio;
    audio.sampleRate = track.sampleRate;
    audio.channels = 2;
    const int64_t frames = track.timeRange.end().convertScale(track.sampleRate).value();
    audio.samples.resize(std::size_t(2 * frames));
    AssetAudioReader(asset, track.trackID, track.sampleRate).read(0, frames, audio.samples.data());
    return audio;
}

// The render goes through the sound in blocks (the pitch shifter's result
// comes in pieces of its own size) and holds only a few of them; the
// effects carry their state from one block to the next, so what it writes
// is what the chain gives over the whole sound at once.
TEST_F(VoiceFXTest, RenderingInBlocksGivesWhatTheWholeSoundGives)
{
    // Stereo 32-bit float (written as it is), 1.1 s: 11 blocks and a part.
    const QUrl input = test::fileUrl(test::cachedMedia({"-f", "lavfi", "-i",
        "aevalsrc='0.4*sin(2*PI*(300+200*t)*t)*lt(mod(t,0.5),0.3)|0.3*sin(2*PI*523*t)':s=44100:d=1.1", "-c:a", "pcm_f32le"},
        QStringLiteral("wav")));
    const AudioBuffer source = readWhole(input);
    // 1.1 s at 44,100 Hz. The count matters because a length that filled whole blocks would not
    // try the shorter last one.
    ASSERT_EQ(source.frames(), 48510u);
    // Every stage: the pitch shift, the ring modulator, the band-pass and
    // the reverb, on the shifter's pieces and on the reader's blocks.
    for (VoiceEffect effect : {VoiceEffect::robot, VoiceEffect::megaphone, VoiceEffect::echo, VoiceEffect::giant}) {
        SCOPED_TRACE(rawValue(effect).toStdString());
        const AudioBuffer expected = wholeRender(source, effect);
        const AudioBuffer rendered = readWhole(VoiceFX().render(input, effect, outputFor(effect)));
        // Stops here if the lengths differ, as the loop below reads both by the same index.
        ASSERT_EQ(rendered.samples.size(), expected.samples.size());
        double largest = 0;
        for (std::size_t i = 0; i < expected.samples.size(); ++i)
            largest = std::max(largest, double(std::fabs(rendered.samples[i] - expected.samples[i])));
        // The largest difference of a single sample counts, not an average, so a click at one
        // block's edge is enough to fail.
        EXPECT_LE(largest, 1e-6);
        // Two silent results would also agree, so the render must have some level.
        EXPECT_GT(test::rmsOf(rendered.samples), 0.05);
    }
}

TEST_F(VoiceFXTest, NoneGivesBackTheOriginalAndWritesNothing)
{
    const QUrl input = test::fileUrl(toneFile());
    const QUrl output = QUrl::fromLocalFile(dir.filePath(QStringLiteral("never.caf")));
    // The returned address is the input's own. A caller therefore cannot take what render()
    // returns for a new file that it may delete.
    EXPECT_EQ(VoiceFX().render(input, VoiceEffect::none, output), input);
    EXPECT_FALSE(QFileInfo::exists(output.toLocalFile()));

    // From a rendered file back to none: the clip's original comes back as it was.
    const QUrl rendered = VoiceFX().render(input, VoiceEffect::chipmunk, outputFor(VoiceEffect::chipmunk));
    EXPECT_NE(rendered, input);
    EXPECT_NEAR(listenToVoice(VoiceFX().render(input, VoiceEffect::none, outputFor(VoiceEffect::none))).pitch(0.3, 1.0), 440, 1);
}

TEST_F(VoiceFXTest, OutputFollowsItsExtension)
{
    const QUrl input = test::fileUrl(toneFile());
    const QUrl m4a = QUrl::fromLocalFile(dir.filePath(QStringLiteral("deep.m4a")));
    // This path is chosen by hand, not by makeOutputFile(), so the extension alone asks for AAC.
    const Sound aac = listenToVoice(VoiceFX().render(input, VoiceEffect::deepVoice, m4a));
    EXPECT_EQ(aac.codec, QStringLiteral("aac"));
    EXPECT_EQ(aac.rate, kRate);
    // The AAC file is allowed two frames either way, where the PCM renders above must match
    // exactly.
    EXPECT_NEAR(double(aac.frames), 52920.0, 2.0);
    EXPECT_NEAR(aac.pitch(0.3, 1.0), 440 * std::pow(2.0, -500.0 / 1200), 4);

    // A compressed input goes to 32-bit float samples in a CAF file.
    test::Tone tone;
    const Sound fromAac = listenToVoice(VoiceFX().render(test::fileUrl(test::tone(tone)), VoiceEffect::helium, outputFor(VoiceEffect::helium)));
    EXPECT_EQ(fromAac.codec, QStringLiteral("pcm_f32le"));
    EXPECT_EQ(fromAac.rate, 48000);
}

TEST_F(VoiceFXTest, FailuresThrowAndLeaveNoOutput)
{
    const QUrl input = test::fileUrl(toneFile());
    // An input that cannot be read: the media layer's error, nothing written.
    QUrl output = outputFor(VoiceEffect::robot);
    // A fault on the input's side shows as MediaError, while an extension that cannot be written
    // shows as MediaWriterError two lines further on.
    EXPECT_THROW(VoiceFX().render(test::fileUrl(dir.filePath(QStringLiteral("missing.wav"))), VoiceEffect::robot, output), MediaError);
    EXPECT_THROW(VoiceFX().render(test::fileUrl(test::countingVideo(test::CountingVideo{})), VoiceEffect::robot, output), MediaError);
    EXPECT_THROW(VoiceFX().render(input, VoiceEffect::robot, QUrl::fromLocalFile(dir.filePath(QStringLiteral("x.ogg")))), MediaWriterError);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    // Never over its own input.
    QFile::copy(toneFile(), dir.filePath(QStringLiteral("own.wav")));
    const QUrl own = QUrl::fromLocalFile(dir.filePath(QStringLiteral("own.wav")));
    EXPECT_EQ(test::failureKind<VoiceFX::Error>([&] { VoiceFX().render(own, VoiceEffect::echo, own); }), VoiceFX::Error::Kind::outputIsInput);
    // Reading the file again shows that the refusal came before anything was written over it.
    EXPECT_EQ(listenToVoice(own).frames, 52920);

    // The disk fills up while the output is written: no cut-short file.
    output = outputFor(VoiceEffect::echo);
    // Starts at a kind that the check below does not expect, so it cannot pass by its starting
    // value.
    MediaWriterError::Kind kind = MediaWriterError::Kind::notWriting;
    {
        // The full output needs 52,920 frames of 2 bytes, 105,840 bytes, so a limit of 65,536 is
        // hit part of the way through. The block ends the limit's life before the checks.
        test::FileSizeLimit limit(64 * 1024);
        kind = test::failureKind<MediaWriterError>([&] { VoiceFX().render(input, VoiceEffect::echo, output); });
    }
    EXPECT_EQ(kind, MediaWriterError::Kind::writeFailed);
    EXPECT_FALSE(QFileInfo::exists(output.toLocalFile()));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

TEST_F(VoiceFXTest, CancelAllStopsRendersAskedForBeforeAndLeavesNoOutput)
{
    const QUrl input = test::fileUrl(toneFile());
    const QUrl output = outputFor(VoiceEffect::giant);
    QFuture<QUrl> stopped = VoiceFX::renderInBackground(input, VoiceEffect::giant, output);
    VoiceFX::cancelAll();
    // The error thrown on the worker is kept in the future, and waitForFinished() throws it again
    // here.
    EXPECT_EQ(test::failureKind<VoiceFX::Error>([&] { stopped.waitForFinished(); }), VoiceFX::Error::Kind::cancelled);
    EXPECT_FALSE(QFileInfo::exists(output.toLocalFile()));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    // One asked for afterwards runs.
    const QUrl next = outputFor(VoiceEffect::giant);
    // Cancelling must not leave a lasting mark: this render starts after cancelAll() and has to
    // finish at full length.
    EXPECT_EQ(VoiceFX::renderInBackground(input, VoiceEffect::giant, next).result(), next);
    EXPECT_EQ(listenToVoice(next).frames, 52920);
}

TEST_F(VoiceFXTest, RendersOnAWorker)
{
    const QUrl output = outputFor(VoiceEffect::chipmunk);
    QFuture<QUrl> done = VoiceFX::renderInBackground(test::fileUrl(toneFile()), VoiceEffect::chipmunk, output);
    EXPECT_EQ(done.result(), output);
    // Seven semitones are the 700 cents of the chipmunk, about 659.3 Hz, with roughly one per cent
    // allowed.
    EXPECT_NEAR(listenToVoice(output).pitch(0.3, 1.0), 440 * std::pow(2.0, 7.0 / 12), 7);

    QFuture<QUrl> failed = VoiceFX::renderInBackground(test::fileUrl(dir.filePath(QStringLiteral("missing.wav"))), VoiceEffect::echo,
        outputFor(VoiceEffect::echo));
    // A failure on the worker must reach whoever waits on the future with its type kept, the same
    // MediaError that a direct render() throws.
    EXPECT_THROW(failed.waitForFinished(), MediaError);
}

} // namespace
} // namespace olvo
