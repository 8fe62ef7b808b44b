/*
 * Renders small compositions of generated tones and measures the resulting samples: RMS gives the
 * level, zero crossings give the pitch, and a threshold search finds an onset. The fixture
 * supplies an empty composition; each test places media on its tracks, then renders a whole range
 * or reads chunks from a renderer it keeps. Output is interleaved stereo at 44.1 kHz, so a frame
 * index is doubled to reach its left sample. Measuring windows mostly stay a little inside the
 * edges of a sound, so that what happens right at an edge does not disturb the averages.
 */
#include "platform/media/CompositionAudioRenderer.h"
#include "platform/media/MediaFixtures.h"

#include "platform/media/MediaTimes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace olvo {
namespace {

using test::secs;

constexpr int kRate = 44100;
// A sine's RMS is its amplitude divided by the square root of 2, here about 0.354.
const double kToneRms = 0.5 / std::sqrt(2.0); // amplitude 0.5

size_t frameAt(double seconds)
{
    // Rounding keeps a product that lands just below a whole number from losing a frame; 1.25 s
    // gives 55125.
    return size_t(std::lround(seconds * kRate));
}

// The default source rate differs from the output rate, so tests that keep it also exercise
// resampling. The codec picks the container: m4a for AAC, wav for anything else.
std::shared_ptr<MediaAsset> toneAsset(double frequency, double seconds, const QString& codec = QStringLiteral("aac"),
    double startsAt = 0, int sampleRate = 48000)
{
    test::Tone t;
    t.frequency = frequency;
    t.seconds = seconds;
    t.codec = codec;
    t.startsAt = startsAt;
    t.sampleRate = sampleRate;
    const QString extension = codec == QStringLiteral("aac") ? QStringLiteral("m4a") : QStringLiteral("wav");
    return std::make_shared<MediaAsset>(test::fileUrl(test::tone(t, extension)));
}

class CompositionAudioRendererTest : public testing::Test {
protected:
    void SetUp() override { composition = std::make_shared<MediaComposition>(); }

    std::vector<float> render(double start, double duration, AudioMix mix = {})
    {
        // A new renderer for each call means that no reading position carries over. Tests about
        // seeking or chunked reads keep their own renderer instead.
        CompositionAudioRenderer renderer(composition, std::move(mix));
        return renderer.render(secs(start, duration));
    }

    // Level and pitch of the left channel between two times of a buffer
    // that starts at 0.
    static double levelIn(const std::vector<float>& s, double from, double to)
    {
        return test::rms(s, 0, frameAt(from), frameAt(to));
    }
    static double pitchIn(const std::vector<float>& s, double from, double to)
    {
        return test::zeroCrossingFrequency(s, 0, frameAt(from), frameAt(to), kRate);
    }

    std::shared_ptr<MediaComposition> composition;
};

TEST_F(CompositionAudioRendererTest, TracksPlayAtTheirPlacesWithGapsSilent)
{
    CompositionTrack* a = composition->addTrack(MediaType::audio);
    CompositionTrack* b = composition->addTrack(MediaType::audio);
    a->insertTimeRange(secs(0, 1), toneAsset(440, 2), 1, MediaTime::zero());
    b->insertTimeRange(secs(0, 1), toneAsset(1000, 2), 1, MediaTime(2, 1));
    const std::vector<float> s = render(0, 3.5);
    // Two samples per frame: 3.5 s is 154350 frames, or 308700 floats. The range runs half a
    // second past the last sound, so the silence after the end is measured too.
    ASSERT_EQ(s.size(), frameAt(3.5) * 2);
    EXPECT_NEAR(pitchIn(s, 0.1, 0.9), 440, 2);
    EXPECT_NEAR(levelIn(s, 0.1, 0.9), kToneRms, 0.02);
    EXPECT_NEAR(test::rms(s, 1, frameAt(0.1), frameAt(0.9)), kToneRms, 0.02); // mono on both sides
    EXPECT_LT(levelIn(s, 1.05, 1.95), 1e-3);
    EXPECT_NEAR(pitchIn(s, 2.1, 2.9), 1000, 3);
    EXPECT_LT(levelIn(s, 3.05, 3.5), 1e-3);
}

TEST_F(CompositionAudioRendererTest, MixVolumesAndRamps)
{
    CompositionTrack* a = composition->addTrack(MediaType::audio);
    a->insertTimeRange(secs(0, 2), toneAsset(440, 2), 1, MediaTime::zero());
    AudioMix mix;
    // The parameters apply to the track whose ID they carry, so the ID has to come from the track
    // that was just added.
    AudioMixInputParameters p(a->trackID());
    p.setVolume(0.5f, MediaTime::zero());
    p.setVolumeRamp(0.5f, 0, secs(1, 1));
    mix.addInputParameters(p);
    const std::vector<float> s = render(0, 2, mix);
    EXPECT_NEAR(levelIn(s, 0.1, 0.9), 0.5 * kToneRms, 0.01);
    // Inside the fall: around 1.25 s the level is 0.375, around 1.75 s 0.125.
    EXPECT_NEAR(levelIn(s, 1.2, 1.3), 0.375 * kToneRms, 0.01);
    // The fall is linear, so over a short window centred on a time the RMS is very close to the
    // level at that time multiplied by the tone's RMS.
    EXPECT_NEAR(levelIn(s, 1.7, 1.8), 0.125 * kToneRms, 0.01);
}

TEST_F(CompositionAudioRendererTest, SpeedResamplesTheSound)
{
    struct Case {
        const char* name;
        double sourceDuration;
        double targetDuration;
        double expectedPitch;
    };
    // The expected pitch is 440 * sourceDuration / targetDuration: 2 s squeezed into 1 s gives 880
    // Hz, and 1 s stretched over 2 s gives 220 Hz.
    const Case cases[] = {
        {"double speed", 2, 1, 880},
        {"half speed", 1, 2, 220},
        {"normal", 1, 1, 440},
    };
    // The file lasts 2 s, longer than the range used at half and normal speed, so there the
    // silence checked afterwards also shows that the source is not read past its range.
    const auto asset = toneAsset(440, 2);
    for (const Case& c : cases) {
        // Each case needs an empty composition, or its clip would join those placed by earlier
        // cases.
        composition = std::make_shared<MediaComposition>();
        CompositionTrack* a = composition->addTrack(MediaType::audio);
        a->insertTimeRange(secs(0, c.sourceDuration), asset, 1, MediaTime::zero());
        a->scaleTimeRange(secs(0, c.sourceDuration), MediaTime::fromSeconds(c.targetDuration));
        const std::vector<float> s = render(0, c.targetDuration + 0.5);
        EXPECT_NEAR(pitchIn(s, 0.1, c.targetDuration - 0.1), c.expectedPitch, c.expectedPitch * 0.01) << c.name;
        EXPECT_NEAR(levelIn(s, 0.1, c.targetDuration - 0.1), kToneRms, 0.02) << c.name;
        // The sound ends with its place on the timeline.
        EXPECT_LT(levelIn(s, c.targetDuration + 0.05, c.targetDuration + 0.5), 1e-3) << c.name;
    }
}

TEST_F(CompositionAudioRendererTest, SoundStartsExactlyWhereItIsPlaced)
{
    // Silence, then a tone from 0.5 s of the source (48 kHz PCM); placed at
    // 1 s from source 0.25 s, the tone starts at 1.25 s of the output.
    CompositionTrack* a = composition->addTrack(MediaType::audio);
    a->insertTimeRange(secs(0.25, 1), toneAsset(441, 1.5, QStringLiteral("pcm_s16le"), 0.5), 1, MediaTime(1, 1));
    CompositionAudioRenderer renderer(composition, {});
    // Read from the middle first, so that the onset comes after a seek.
    std::vector<float> late(2 * 1000);
    // Frame 83790 lies inside the clip, so the render that follows has to go back to the start.
    // The buffer holds two floats for each of the 1000 frames.
    renderer.read(frameAt(1.9), 1000, late.data());
    const std::vector<float> s = renderer.render(secs(0, 2.5));
    // If no sample passes the threshold, the onset stays 0 and the comparison below fails.
    size_t onset = 0;
    for (size_t i = 0; i < s.size() / 2; ++i) {
        if (std::abs(s[2 * i]) > 0.01) {
            onset = i;
            break;
        }
    }
    // Three frames are about 68 microseconds, which allows for the 48 kHz to 44.1 kHz conversion.
    EXPECT_NEAR(double(onset), double(frameAt(1.25)), 3.0);
    EXPECT_LT(levelIn(s, 2.3, 2.5), 1e-3);
}

TEST_F(CompositionAudioRendererTest, ReversedSegmentsPlayBackwards)
{
    // Source: silence for 0.5 s, then the tone until 1.5 s. Reversed, the
    // tone comes first, then the silence.
    CompositionTrack* a = composition->addTrack(MediaType::audio);
    // Output time t shows source time 1.5 - t, so the tone at source 0.5 to 1.5 s fills output 0
    // to 1 s.
    a->insertTimeRange(secs(0, 1.5), toneAsset(441, 1.5, QStringLiteral("pcm_s16le"), 0.5), 1, MediaTime::zero(), {.reversed = true, .duration = {}});
    CompositionAudioRenderer renderer(composition, {});
    // Read in small steps, as a player does.
    std::vector<float> s(frameAt(1.5) * 2);
    // The 66150 frames do not divide evenly by 1024; the last read is cut to 614 frames so that it
    // stays within the buffer.
    for (size_t at = 0; at < s.size() / 2; at += 1024)
        renderer.read(int64_t(at), int64_t(std::min<size_t>(1024, s.size() / 2 - at)), s.data() + 2 * at);
    EXPECT_NEAR(levelIn(s, 0.05, 0.95), kToneRms, 0.01);
    EXPECT_NEAR(pitchIn(s, 0.05, 0.95), 441, 2);
    EXPECT_LT(levelIn(s, 1.05, 1.5), 1e-3);
}

TEST_F(CompositionAudioRendererTest, ChunksInAnyOrderGiveTheSameSamples)
{
    // 44.1 kHz PCM: no resampling, so every path must give the same numbers.
    CompositionTrack* a = composition->addTrack(MediaType::audio);
    a->insertTimeRange(secs(0.3, 2), toneAsset(523, 3, QStringLiteral("pcm_s16le"), 0, kRate), 1, MediaTime(1, 2));
    CompositionAudioRenderer whole(composition, {});
    const std::vector<float> reference = whole.render(secs(0, 3));

    CompositionAudioRenderer pieces(composition, {});
    std::vector<float> s(reference.size());
    const size_t frames = reference.size() / 2;
    const size_t chunk = 777;
    // Chunks are read from last to first, so each read starts before the previous one. With 132300
    // frames, the first starts at 170 * 777 = 132090 and holds 210 frames.
    for (size_t start = (frames - 1) / chunk * chunk;; start -= chunk) {
        pieces.read(int64_t(start), int64_t(std::min(chunk, frames - start)), s.data() + 2 * start);
        // The loop must stop here: start is unsigned, and subtracting another chunk from 0 would
        // wrap around to a huge index.
        if (start == 0)
            break;
    }
    double worst = 0;
    for (size_t i = 0; i < s.size(); ++i)
        worst = std::max(worst, double(std::abs(s[i] - reference[i])));
    EXPECT_LT(worst, 1e-6);
    // The count follows the end of the composition, 0.5 + 2 = 2.5 s, and not the 3 s that were
    // rendered.
    EXPECT_EQ(whole.frameCount(), int64_t(frameAt(2.5)));
}

} // namespace
} // namespace olvo
