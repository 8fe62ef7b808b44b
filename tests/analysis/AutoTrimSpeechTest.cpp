// AI trim over real speech: two clips of Festival's voice with known
// silences before, between and after them, transcribed on this computer.
#include "analysis/AutoTrimmer.h"

#include "analysis/CaptionError.h"
#include "analysis/CaptionGenerator.h"
#include "engine/AssetLibrary.h"
#include "platform/media/MediaFixtures.h"
#include "platform/speech/SpeechFixtures.h"
#include "platform/system/TemporaryFiles.h"
#include "support/AwaitTask.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QTcpServer>

namespace olvo {
namespace {

using Kind = TrimSuggestion::Kind;

// The fixture lays the two clips end to end on one timeline and prepares options with a
// transcriber but no language model that answers. The transcriber is given pointers to library and
// files, so both have to live as long as options is used. A fatal failure in SetUp makes
// GoogleTest skip the test body.
class AutoTrimSpeechTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // 1.5 s of silence, the first sentence, 2 s; 0.3 s, the second, 1.5 s.
        const QString first = test::spokenClip(test::firstSentence, 1.5, 2.0);
        const QString second = test::spokenClip(test::secondSentence, 0.3, 1.5);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
        // Each clip starts where the one before it ends, so clipEnds[0] is the join between the
        // clips and clipEnds[1] is the end of the timeline.
        double start = 0;
        for (const QString& path : {first, second}) {
            VideoClip clip;
            clip.assetID = library.registerAsset(test::fileUrl(path));
            // A failed probe gives 0 here and stops at the next assertion, instead of putting an
            // empty clip on the timeline.
            const double length = library.probe(clip.assetID).seconds.value_or(0);
            ASSERT_GT(length, 2);
            clip.timelineRange = {start, length};
            clipEnds.append(start + length);
            start += length;
            project.videoClips.append(clip);
        }
        CaptionGenerator::Options transcription;
        transcription.library = &library;
        transcription.files = &files;
        // The grammar holds just the two sentences spoken in the clips.
        transcription.grammarPath =
            test::writeGrammar(folder.filePath("known.gram"), {test::firstSentence, test::secondSentence});
        options.transcriber = CaptionGenerator::transcriber(transcription);
        // Nothing answers at this port: no review.
        QTcpServer closed;
        // Port 0 lets the system pick a free port. The server is a local, so it stops listening
        // when SetUp returns, and the port has to be read before that.
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        LanguageModelOptions model;
        model.port = closed.serverPort();
        options.model = model;
    }

    test::TempDir folder;
    // Members are initialised in the order they are declared, so folder has to stay above this
    // line, which builds a path from it.
    TemporaryFiles files{folder.filePath("tmp")};
    AssetLibrary library;
    Project project = Project::makeNew();
    QList<double> clipEnds;
    AutoTrimmer::Options options;
};

TEST_F(AutoTrimSpeechTest, TheKnownSilencesBecomeCuts)
{
    QStringList statuses;
    const TranscriptAnalysis analysis = test::awaitTask(AutoTrimmer::analyze(
        project, TranscriptLanguage::english, 41, [&](const QString& s) { statuses << s; }, options));
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Listening to your timeline\u2026"),
                                     QStringLiteral("Finding cuts\u2026")}));
    EXPECT_EQ(analysis.revision, 41);
    EXPECT_FALSE(analysis.purpose.has_value());
    // Fatal, because the checks below index words[8] and words[9], the last word of the first clip
    // and the first word of the second.
    ASSERT_EQ(analysis.words.size(), 15);
    // The first clip opens with 1.5 s of silence; 0.05 s is left for the recogniser's timing.
    EXPECT_GE(analysis.words.first().start, 1.45);

    QList<TrimSuggestion> silences;
    for (const TrimSuggestion& s : analysis.suggestions) {
        // With no review there can be no suggestions from the language model.
        EXPECT_NE(s.kind, Kind::ai);
        if (s.kind == Kind::silence)
            silences.append(s);
    }
    ASSERT_EQ(silences.size(), 3) << silences.size();
    // Before the first word: from 0 to 0.15 s before it.
    EXPECT_EQ(silences[0].reason, QStringLiteral("Dead air before you start talking"));
    EXPECT_DOUBLE_EQ(silences[0].start, 0);
    EXPECT_NEAR(silences[0].end, analysis.words.first().start - 0.15, 1e-9);
    // Between the clips: at least 2.3 s of silence, 0.15 s kept each side.
    EXPECT_EQ(silences[1].reason, QStringLiteral("Long pause"));
    // The cut lies across the join, so the pause is measured in timeline time and not clip by
    // clip.
    EXPECT_LT(silences[1].start, clipEnds[0]);
    EXPECT_GT(silences[1].end, clipEnds[0]);
    // 2.0 s after the first sentence plus 0.3 s before the second make 2.3 s; less 0.15 s on each
    // side leaves 2.0 s, and 1.9 allows for timing errors.
    EXPECT_GT(silences[1].end - silences[1].start, 1.9);
    EXPECT_NEAR(silences[1].start, analysis.words[8].end + 0.15, 1e-9);
    EXPECT_NEAR(silences[1].end, analysis.words[9].start - 0.15, 1e-9);
    // After the last word: to the timeline's end.
    EXPECT_EQ(silences[2].reason, QStringLiteral("Dead air after you finish"));
    // The tail keeps 0.25 s after the last word, more than the 0.15 s kept beside the other cuts.
    EXPECT_NEAR(silences[2].start, analysis.words.last().end + 0.25, 1e-9);
    EXPECT_NEAR(silences[2].end, clipEnds[1], 1e-9);
    EXPECT_EQ(silences[2].text, QString::asprintf("%.1fs pause", silences[2].end - silences[2].start));
}

// A spoken "um", heard with the language model, becomes a filler cut
// around it.
TEST_F(AutoTrimSpeechTest, ASpokenUmBecomesAFillerCut)
{
    const QString hesitant = test::spokenClip(test::hesitantSentence, 0.5, 0.5);
    ASSERT_FALSE(hesitant.isEmpty());
    VideoClip clip;
    clip.assetID = library.registerAsset(test::fileUrl(hesitant));
    const double length = library.probe(clip.assetID).seconds.value_or(0);
    ASSERT_GT(length, 2);
    // The clip does not start at 0, so the filler lands in the expected range only if word times
    // are shifted by the clip's place on the timeline.
    constexpr double clipStart = 1;
    clip.timelineRange = {clipStart, length};
    // Replaces the two clips that SetUp laid out.
    project.videoClips = {clip};
    // No grammar this time: the one from SetUp lists the two known sentences and not this one.
    CaptionGenerator::Options transcription;
    transcription.library = &library;
    transcription.files = &files;
    options.transcriber = CaptionGenerator::transcriber(transcription);

    const TranscriptAnalysis analysis =
        test::awaitTask(AutoTrimmer::analyze(project, TranscriptLanguage::english, 1, {}, options));
    QList<TrimSuggestion> fillers;
    for (const TrimSuggestion& s : analysis.suggestions) {
        // The half second of silence at each end may give suggestions of its own, so just the
        // fillers are counted.
        if (s.kind == Kind::filler)
            fillers.append(s);
    }
    ASSERT_EQ(fillers.size(), 1);
    EXPECT_EQ(fillers[0].text, QStringLiteral("\u201Cum\u201D"));
    EXPECT_EQ(fillers[0].reason, QStringLiteral("Filler word"));
    // Within the first second and a half of speech ("so, um").
    EXPECT_GT(fillers[0].start, clipStart + 0.5);
    EXPECT_LT(fillers[0].end, clipStart + 2.0);
    EXPECT_LT(fillers[0].start, fillers[0].end);
}

// The error raised inside the analysis has to come out of awaitTask as a CaptionError, with a kind
// that the caller can tell apart.
TEST_F(AutoTrimSpeechTest, ATimelineWithoutSoundHasNoAudio)
{
    Project empty = Project::makeNew();
    try {
        test::awaitTask(AutoTrimmer::analyze(empty, TranscriptLanguage::english, 1, {}, options));
        // Reached only when nothing was thrown; without it the test would pass on a missing error.
        ADD_FAILURE() << "no error";
    } catch (const CaptionError& error) {
        EXPECT_EQ(error.kind(), CaptionError::Kind::noAudio);
    }
}

} // namespace
} // namespace olvo
