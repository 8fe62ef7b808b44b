// The composition builder over files whose picture and sound differ in
// timing, as phone and camera files do: each track of the composition gets
// the part of a clip's range that its media has.
#include "engine/CompositionBuilder.h"
#include "platform/media/CompositionAudioRenderer.h"
#include "platform/media/CompositionVideoRenderer.h"
#include "platform/media/MediaFixtures.h"
#include "ProbeCompositor.h"
#include "ProjectFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace olvo {
namespace {

constexpr int kMediaRate = 48000;
const double kMediaToneRms = 0.5 / std::sqrt(2.0); // the fixtures' sine of amplitude 0.5

// The frame number a clip's picture shows at a timeline time; -1: none.
struct Shown {
    double time;
    int frame;
};

// Whether the sound over [from, to) is the tone or silence.
struct Heard {
    double from;
    double to;
    bool tone;
};

class CompositionBuilderMediaTest : public testing::Test {
protected:
    CompositionBuild build()
    {
        CompositionBuilder::Options options;
        options.compositor = test::ProbeCompositor::factory(log);
        options.library = &library;
        return CompositionBuilder::build(project, options);
    }

    void expectPictures(const CompositionBuild& built, const std::vector<Shown>& shown, const std::string& name)
    {
        CompositionVideoRenderer renderer(built.composition, built.videoComposition);
        for (const Shown& s : shown) {
            log->clear();
            renderer.renderFrame(MediaTime::fromSeconds(s.time, 90000));
            ASSERT_EQ(log->size(), 1u);
            const test::Probe& probe = log->front();
            ASSERT_EQ(probe.instruction->layers().size(), 1u) << name << " at " << s.time;
            EXPECT_EQ(probe.frame(probe.instruction->layers()[0].trackID), s.frame) << name << " at " << s.time;
        }
    }

    static void expectSound(const CompositionBuild& built, const std::vector<Heard>& heard, const std::string& name)
    {
        CompositionAudioRenderer renderer(built.composition, built.audioMix, {.sampleRate = kMediaRate});
        for (const Heard& h : heard) {
            const std::vector<float> s = renderer.render(MediaTimeRange::fromSeconds(h.from, h.to - h.from, kMediaRate));
            const double level = test::rms(s, 0, 0, s.size() / 2) / kMediaToneRms;
            if (h.tone)
                EXPECT_GT(level, 0.5) << name << " over " << h.from << " to " << h.to;
            else
                EXPECT_LT(level, 0.01) << name << " over " << h.from << " to " << h.to;
        }
    }

    AssetLibrary library;
    Project project;
    std::shared_ptr<std::vector<test::Probe>> log = std::make_shared<std::vector<test::Probe>>();
};

TEST_F(CompositionBuilderMediaTest, ANewClipOfAFileShowsWhatEachOfItsTracksHas)
{
    struct Case {
        const char* name;
        test::UnevenMedia media;
        double length; // the length a new clip gets
        std::vector<Shown> pictures;
        std::vector<Heard> sound;
    };
    const Case cases[] = {
        {"29.97 fps, the sound 4 ms short", {.frameRate = "30000/1001", .pictureSeconds = 2.002, .soundSeconds = 1.998}, 2.002,
            {{0, 0}, {1, 29}, {1.99, 59}}, {{0, 0.02, true}, {1.9, 1.99, true}}},
        {"59.94 fps, the sound 4 ms short", {.frameRate = "60000/1001", .pictureSeconds = 2.002, .soundSeconds = 1.998}, 2.002,
            {{0, 0}, {1.5, 89}}, {{0.1, 1.99, true}}},
        // Frame N at N/30 s up to 1 s, at 15 per second up to 2 s, then at 30 per second.
        {"variable frame rate, the sound 0.1 s short", {.soundSeconds = 2.9, .variableFrameRate = true}, 3,
            {{0.5, 15}, {1.5, 37}, {2.5, 60}, {2.99, 74}}, {{0.1, 2.89, true}, {2.91, 3, false}}},
        {"the picture 1 s after the sound", {.pictureSeconds = 2, .soundSeconds = 3, .pictureDelay = 1}, 3,
            {{0, -1}, {0.5, -1}, {0.98, -1}, {1, 0}, {2.5, 45}, {2.99, 59}}, {{0, 0.02, true}, {0.1, 2.99, true}}},
        // Opus is stamped 6.5 ms before its first sample, which must not
        // move the picture's start: it lies 7 ms after the sound (as the
        // file stamps it), less than a frame, so the first frame shows at 0.
        // The last Opus packet, padding included, ends at 2.014 s.
        {"VP9 and Opus in WebM", {.webm = true}, 2.014, {{0, 0}, {1, 29}, {1.99, 59}},
            {{0, 0.006, true}, {0.1, 1.99, true}}},
        {"6 s of picture, 4 s of sound", {.frameRate = "15", .pictureSeconds = 6, .soundSeconds = 4}, 6,
            {{0.5, 7}, {5.99, 89}}, {{0.1, 3.99, true}, {4.01, 6, false}}},
    };
    for (const Case& c : cases) {
        const QString path = test::unevenMedia(c.media);
        ASSERT_FALSE(path.isEmpty()) << c.name;
        const QString id = library.registerAsset(test::fileUrl(path));
        const std::optional<double> length = AssetLibrary::measureDuration(*library.asset(id));
        ASSERT_TRUE(length.has_value()) << c.name;
        EXPECT_NEAR(*length, c.length, 0.0011) << c.name;

        project.videoClips = {test::videoClip({.assetID = id, .start = 0, .duration = *length})};
        CompositionBuild built;
        try {
            built = build();
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.name << ": " << error.what();
            continue;
        }
        EXPECT_EQ(built.composition->duration(), MediaTime::fromSeconds(*length)) << c.name;
        expectPictures(built, c.pictures, c.name);
        expectSound(built, c.sound, c.name);
    }
}

TEST_F(CompositionBuilderMediaTest, AnAudioClipLongerThanItsFileIsSilentPastItsEnd)
{
    test::Tone tone;
    tone.seconds = 1.5;
    tone.codec = QStringLiteral("pcm_s16le");
    const QString wav = library.registerAsset(test::fileUrl(test::tone(tone, QStringLiteral("wav"))));
    project.audioClips = {test::audioClip(wav, 1, 1.6)};
    const CompositionBuild built = build();
    // The empty tenth of a second still counts: the timeline lasts 2.6 s.
    EXPECT_EQ(built.composition->duration(), MediaTime::fromSeconds(2.6));
    expectSound(built, {{0, 0.99, false}, {1.01, 2.49, true}, {2.51, 2.6, false}}, "WAV");
}

TEST_F(CompositionBuilderMediaTest, AClipWhollyPastItsMediaShowsNothingWhileTheOthersPlay)
{
    test::UnevenMedia media;
    media.pictureSeconds = 2;
    media.soundSeconds = 2;
    const QString id = library.registerAsset(test::fileUrl(test::unevenMedia(media)));
    // The middle one is what a split leaves of a clip trimmed past its media.
    project.videoClips = {
        test::videoClip({.assetID = id, .start = 0, .duration = 1}),
        test::videoClip({.assetID = id, .start = 1, .duration = 1, .sourceStart = 2.5}),
        test::videoClip({.assetID = id, .start = 2, .duration = 1, .sourceStart = 1}),
    };
    const CompositionBuild built = build();
    EXPECT_EQ(built.composition->duration(), MediaTime(3, 1));
    expectPictures(built, {{0.5, 15}, {1.5, -1}, {2.5, 45}}, "past its media");
    expectSound(built, {{0.1, 0.9, true}, {1.01, 1.99, false}, {2.1, 2.9, true}}, "past its media");
}

} // namespace
} // namespace olvo
