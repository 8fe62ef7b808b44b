/*
 * Checks which sounds a project puts on the timeline and how loud they are, both in the built
 * composition and in samples rendered from it. One group of tests applies a volume to bare mix
 * parameters and reads the level at given times. The others fill the fixture's project, build and
 * render it in one step, then look at the tracks and mix kept from that build and at the level and
 * pitch of the left channel. Sources are sines of known amplitude, so dividing a measured level by
 * the tone's own gives the gain the mix applied.
 */
#include "engine/CompositionBuilder.h"
#include "platform/media/CompositionAudioRenderer.h"
#include "platform/media/MediaFixtures.h"
#include "ProbeCompositor.h"
#include "ProjectFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace olvo {
namespace {

constexpr int kRate = 44100;
const double kToneRms = 0.5 / std::sqrt(2.0); // a sine of amplitude 0.5

Keyframe<double> keyframe(double time, double value)
{
    Keyframe<double> k;
    k.time = time;
    k.value = value;
    k.easing = Easing::easeIn; // ramps are linear whatever the easing
    return k;
}

AnimatedNumber volume(double base, std::initializer_list<Keyframe<double>> keyframes = {})
{
    AnimatedNumber v(base);
    // Kept in the order given, unsorted, which the cases with keyframes out of time order depend
    // on.
    v.keyframes = keyframes;
    return v;
}

// Keyframe times count from the item's start, so with an offset of 10 a keyframe at 1 acts at 11.
// Two usable keyframes replace the base altogether: before the first of them the level is 1, not
// the base of 0.3. With fewer than two the base holds throughout, which is also where dropping a
// NAN keyframe leads when one other remains.
TEST(ApplyVolumeTest, LevelsOverTime)
{
    struct Case {
        const char* name;
        AnimatedNumber volume;
        double offset;
        std::vector<std::pair<double, double>> levels; // time, level
    };
    // In the jump case the later of the two keyframes at 1 s wins, giving 0.8 there; halfway to
    // the 0.4 at 2 s the level is 0.6.
    const Case cases[] = {
        {"base only", volume(0.5), 10, {{0, 0.5}, {10, 0.5}, {100, 0.5}}},
        {"a single keyframe is not used", volume(0.5, {keyframe(1, 0.2)}), 0, {{0, 0.5}, {1, 0.5}, {5, 0.5}}},
        {"keyframes from the item's start", volume(0.3, {keyframe(1, 0), keyframe(3, 1)}), 10,
            {{0, 1}, {10.9, 1}, {11, 0}, {12, 0.5}, {12.5, 0.75}, {13, 1}, {20, 1}}},
        {"out of time order", volume(0.3, {keyframe(3, 1), keyframe(1, 0)}), 10, {{10.9, 1}, {11, 0}, {12, 0.5}, {20, 1}}},
        {"two at one time: a jump", volume(1, {keyframe(1, 0.2), keyframe(1, 0.8), keyframe(2, 0.4)}), 0,
            {{0.5, 1}, {1, 0.8}, {1.5, 0.6}, {3, 0.4}}},
        {"keyframes at no real time are dropped", volume(0.7, {keyframe(NAN, 0), keyframe(1, 0.1)}), 0, {{0, 0.7}, {2, 0.7}}},
    };
    for (const Case& c : cases) {
        AudioMixInputParameters parameters(1);
        CompositionBuilder::applyVolume(c.volume, parameters, c.offset);
        for (const auto& [time, level] : c.levels)
            EXPECT_NEAR(parameters.volumeAt(time), level, 1e-6) << c.name << " at " << time;
    }
}

class CompositionBuilderAudioTest : public testing::Test {
protected:
    QString toneAsset(double frequency, double seconds, double startsAt = 0)
    {
        test::Tone tone;
        tone.frequency = frequency;
        tone.seconds = seconds;
        tone.startsAt = startsAt;
        return library.registerAsset(test::fileUrl(test::tone(tone)));
    }

    QString videoAsset(double toneHz, double seconds = 2)
    {
        test::CountingVideo video;
        video.seconds = seconds;
        // A frequency of 0 makes a video without sound.
        video.toneHz = toneHz;
        return library.registerAsset(test::fileUrl(test::countingVideo(video)));
    }

    // Builds the project and renders its sound from 0 to `seconds`.
    std::vector<float> render(double seconds)
    {
        CompositionBuilder::Options options;
        options.library = &library;
        // Nobody reads this log: a build takes a compositor, but these tests render sound alone.
        options.compositor = test::ProbeCompositor::factory(std::make_shared<std::vector<test::Probe>>());
        // Stays in the fixture after rendering so that a test can inspect the tracks and the mix
        // behind the samples.
        built = CompositionBuilder::build(project, options);
        CompositionAudioRenderer renderer(built.composition, built.audioMix, {.sampleRate = kRate});
        return renderer.render(MediaTimeRange::fromSeconds(0, seconds));
    }

    static size_t at(double seconds) { return size_t(std::lround(seconds * kRate)); }
    // The level of the left channel in 20 ms around a time, as a gain.
    static double gainAround(const std::vector<float>& s, double t)
    {
        // The 20 ms are 882 frames, almost nine periods of 440 Hz, so the phase hardly matters.
        // The time must be at least 0.01 s, or the start would become negative and wrap around as
        // a size_t.
        return test::rms(s, 0, at(t - 0.01), at(t + 0.01)) / kToneRms;
    }
    static double pitchIn(const std::vector<float>& s, double from, double to)
    {
        return test::zeroCrossingFrequency(s, 0, at(from), at(to), kRate);
    }

    AssetLibrary library;
    Project project;
    CompositionBuild built;
};

TEST_F(CompositionBuilderAudioTest, AProjectWithoutClipsHasNoSound)
{
    // Rendering has to get through half a second although the composition has no tracks with
    // media.
    const auto samples = render(0.5);
    EXPECT_TRUE(built.audioMix.inputParameters().empty());
    EXPECT_TRUE(built.composition->tracks(MediaType::audio).empty());
}

TEST_F(CompositionBuilderAudioTest, EachSoundGetsItsTrackInOrderAndOverlaysAreSilent)
{
    const QString silent = videoAsset(0);
    const QString withTone = videoAsset(440);
    project.videoClips = {
        test::videoClip({.assetID = silent, .start = 0, .duration = 1}),
        test::videoClip({.assetID = withTone, .start = 1, .duration = 1}),
    };
    project.overlays = {test::overlayClip({.assetID = withTone, .start = 0, .duration = 1}, 1)};
    project.audioClips = {test::audioClip(toneAsset(1000, 2), 2, 1)};
    // The silent video contributes no audio track, so the first sound is the second clip's and the
    // next is the audio clip's, which is the order the checks below rely on.
    const auto s = render(3);
    // Video tracks 1 to 3 (two main, one overlay), then the two sounds.
    const auto audio = built.composition->tracks(MediaType::audio);
    ASSERT_EQ(audio.size(), 2u);
    ASSERT_EQ(built.audioMix.inputParameters().size(), 2u);
    // A parameter set applies to a track through its ID; matching by position as well pins the
    // order of both lists.
    EXPECT_EQ(built.audioMix.inputParameters()[0].trackID(), audio[0]->trackID());
    EXPECT_EQ(built.audioMix.inputParameters()[1].trackID(), audio[1]->trackID());
    EXPECT_EQ(audio[0]->segments().at(0).target, MediaTimeRange::fromSeconds(1, 1));
    EXPECT_EQ(audio[1]->segments().at(0).target, MediaTimeRange::fromSeconds(2, 1));

    EXPECT_LT(test::rms(s, 0, at(0.1), at(0.9)), 0.001); // the overlay's sound is not heard
    EXPECT_NEAR(pitchIn(s, 1.1, 1.9), 440, 5);
    EXPECT_NEAR(gainAround(s, 1.5), 1, 0.05);
    EXPECT_NEAR(pitchIn(s, 2.1, 2.9), 1000, 10);
    EXPECT_NEAR(gainAround(s, 2.5), 1, 0.05);
}

TEST_F(CompositionBuilderAudioTest, CopiesOfOneSoundPlayAsOneTrackAtTheirSumAndOthersStayApart)
{
    const QString tone = toneAsset(440, 2);
    AudioClip quiet = test::audioClip(tone, 0, 1);
    quiet.volume = volume(0.1, {keyframe(0, 0.1), keyframe(1, 0.2)});
    for (int i = 0; i < 40; ++i) {
        project.audioClips.append(quiet);
        project.audioClips.last().id = QUuid::createUuid();
        // New IDs on both the clip and its keyframe show that merging compares what is heard, not
        // identity.
        project.audioClips.last().volume.keyframes[0].id = QUuid::createUuid(); // copies with keyframes of their own
    }
    AudioClip faded = quiet; // the same but for its fade: a sound of its own
    faded.fadeOut = 0.5;
    project.audioClips.append(faded);
    const auto s = render(1);
    ASSERT_EQ(built.composition->tracks(MediaType::audio).size(), 2u);
    ASSERT_EQ(built.audioMix.inputParameters().size(), 2u);
    const AudioMixInputParameters& copies = built.audioMix.inputParameters()[0];
    // Forty copies at 0.1 add up to 4.0, and at 0.15 halfway along the ramp to 6.0. The clip with
    // the fade is not in this sum.
    EXPECT_NEAR(copies.volumeAt(0.0), 4.0, 1e-5);
    EXPECT_NEAR(copies.volumeAt(0.5), 6.0, 1e-5);
    // At 0.25 s each of the 41 plays at 0.125.
    EXPECT_NEAR(gainAround(s, 0.25), 41 * 0.125, 0.2);
}

TEST_F(CompositionBuilderAudioTest, SoundsBeyondTheLimitAtOneTimeAreLeftOutOfThePreviewAndRefusedElsewhere)
{
    const int limit = CompositionBuilder::maxSoundsAtOnce;
    const QString tone = toneAsset(440, 2);
    // Starting 10 ms further into the source each time keeps the clips from merging into one
    // track, as identical ones would. The last of the 40 starts at 0.39 s and still fits in the 2
    // s tone.
    for (int i = 0; i < limit + 8; ++i)
        project.audioClips.append(test::audioClip(tone, 0, 1, 0.01 * i)); // each from its own source time
    MediaComposition composition;
    testing::internal::CaptureStdout();
    // The final argument asks for the preview's behaviour. The call further down leaves it at its
    // default and throws instead of dropping sounds.
    const AudioMix mix = CompositionBuilder::makeAudioMix(project, composition, library, {}, true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mix.inputParameters().size(), std::size_t(limit));
    EXPECT_EQ(composition.tracks(MediaType::audio).size(), std::size_t(limit));
    // The text spells out 32, so a change of the limit has to be followed here.
    EXPECT_EQ(out, "Olvo: More than 32 sounds would play at one time between 0.0 s and 1.0 s; at most 32 can; the "
                   "preview leaves out those above\n");

    MediaComposition exported;
    EXPECT_THROW(CompositionBuilder::makeAudioMix(project, exported, library), CompositionBuilder::BuildError);
}

TEST_F(CompositionBuilderAudioTest, FadesAndKeyframedVolume)
{
    // An audio clip on [1, 6): base 0.8, a 1 s fade in and a 2 s fade out;
    // another on [7, 9) with keyframes (0.5 s: 0) and (1.5 s: 1).
    AudioClip faded = test::audioClip(toneAsset(440, 6), 1, 5);
    faded.volume = volume(0.8);
    faded.fadeIn = 1;
    faded.fadeOut = 2;
    AudioClip ramped = test::audioClip(toneAsset(440, 6), 7, 2);
    ramped.volume = volume(0.2, {keyframe(1.5, 1), keyframe(0.5, 0)});
    project.audioClips = {faded, ramped};
    const auto s = render(9);
    struct Case {
        double time;
        double gain;
    };
    // Worked through: 1.25 s is a quarter into the fade in, so 0.8 × 0.25 = 0.2; 5.75 s has 0.25 s
    // of the 2 s fade out left, so 0.8 × 0.125 = 0.1. The second clip's keyframes fall at 7.5 and
    // 8.5 s, which gives 0.25 at 7.75 s; at 7.25 s it plays at 1, not at its base of 0.2.
    const Case cases[] = {
        {0.5, 0}, {1.25, 0.2}, {1.5, 0.4}, {2.5, 0.8}, {3.9, 0.8}, {4.5, 0.6}, {5, 0.4}, {5.75, 0.1}, {6.5, 0},
        {7.25, 1}, {7.75, 0.25}, {8, 0.5}, {8.75, 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(gainAround(s, c.time), c.gain, 0.04) << "at " << c.time;
}

TEST_F(CompositionBuilderAudioTest, FasterSoundStaysWithItsClip)
{
    // Speed 2 over 1 s takes 2 s of the source, plays higher and ends with
    // the clip; the silent clip after it stays silent.
    project.videoClips = {
        test::videoClip({.assetID = videoAsset(440, 3), .start = 0, .duration = 1, .speed = 2}),
        test::videoClip({.assetID = videoAsset(0), .start = 1, .duration = 1}),
    };
    const auto s = render(2);
    const auto audio = built.composition->tracks(MediaType::audio);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0]->segments().at(0).source, MediaTimeRange::fromSeconds(0, 2));
    EXPECT_EQ(audio[0]->segments().at(0).target, MediaTimeRange::fromSeconds(0, 1));
    // Pitch follows speed: 440 Hz played twice as fast is heard as 880.
    EXPECT_NEAR(pitchIn(s, 0.1, 0.9), 880, 10);
    EXPECT_LT(test::rms(s, 0, at(1.02), at(1.9)), 0.001);
}

TEST_F(CompositionBuilderAudioTest, AReversedClipsSoundPlaysBackwards)
{
    // The source is silent for 1 s, then sounds; reversed, it sounds first.
    project.videoClips = {test::videoClip({.assetID = toneAsset(440, 2, 1), .start = 0, .duration = 2, .reversed = true})};
    // Time t on the timeline plays 2 s - t of the source: 0.5 s lands on 1.5 s, in the tone, and
    // 1.5 s on 0.5 s, in the silence. The file holds no picture, yet as a video clip it still
    // gives its sound.
    const auto s = render(2);
    EXPECT_NEAR(gainAround(s, 0.5), 1, 0.05);
    EXPECT_LT(test::rms(s, 0, at(1.1), at(1.9)), 0.001);
}

} // namespace
} // namespace olvo
