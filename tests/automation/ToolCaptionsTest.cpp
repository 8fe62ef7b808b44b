// get_transcript and generate_captions on a timeline of two clips carrying
// sentences spoken by Festival's HTS voice, recognised on this computer.
#include "ToolFixture.h"

#include "analysis/CaptionGenerator.h"
#include "platform/media/MediaFixtures.h"
#include "platform/speech/SpeechFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Json = McpJson::Json;

class ToolCaptionsTest : public test::ToolFixture {
protected:
    void SetUp() override
    {
        test::ToolFixture::SetUp();
        const QString first = test::spokenClip(test::firstSentence, 0.5, 0.5);
        const QString second = test::spokenClip(test::secondSentence, 0.5, 0.5);
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
        Project project = Project::makeNew();
        double start = 0;
        for (const QString& path : {first, second}) {
            VideoClip clip;
            clip.assetID = AssetLibrary::shared().registerAsset(test::fileUrl(path));
            const double length = AssetLibrary::shared().probe(clip.assetID).seconds.value_or(0);
            ASSERT_GT(length, 2);
            clip.timelineRange = {start, length};
            clipEnds.append(start + length);
            start += length;
            project.videoClips.append(clip);
        }
        store().loadProject(project);
        // The known words, so that their times are exact; every recognition
        // is counted.
        options.grammarPath = test::writeGrammar(folder.filePath("known.gram"), {test::firstSentence, test::secondSentence});
        useTranscriber(CaptionGenerator::transcriber(options));
    }

    void useTranscriber(TimelineTranscriber inner)
    {
        store().setTranscriber([this, inner](Project p, TranscriptLanguage language, TranscriptionControl control) {
            ++recognitions;
            if (duringTranscription)
                duringTranscription();
            return inner(std::move(p), language, std::move(control));
        });
    }

    QList<TextOverlay> captions() const
    {
        QList<TextOverlay> result;
        for (const TextOverlay& text : model->store().project().textOverlays) {
            if (text.isCaption)
                result.append(text);
        }
        return result;
    }

    test::TempDir folder;
    CaptionGenerator::Options options;
    QList<double> clipEnds;
    int recognitions = 0;
    std::function<void()> duringTranscription;
};

TEST_F(ToolCaptionsTest, GenerateCaptionsFromTheSpeechOfTheTimeline)
{
    store().mutate([](Project& p) { p.textOverlays.append(textItem(0, 2, false, 0, "Title")); });
    const qsizetype steps = store().undoStack().size();
    Json result = call("generate_captions", {{"words_per_caption", 3}, {"style", "BOXED"}, {"lowercase", false}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    QList<TextOverlay> made = captions();
    // 9 and 6 words, three at a time.
    ASSERT_EQ(made.size(), 5);
    EXPECT_EQ(text(result), "Made 5 captions.");
    EXPECT_EQ(lastSummary(), "Generated 5 captions");
    EXPECT_EQ(store().undoStack().size(), steps + 1);
    EXPECT_EQ(store().project().textOverlays.first().text, "Title");
    EXPECT_EQ(made[0].text, "the quick brown");
    EXPECT_EQ(made[3].text, "please open the");
    for (qsizetype i = 0; i < made.size(); ++i) {
        const TextOverlay& caption = made[i];
        EXPECT_EQ(caption.fontName, "Helvetica-Bold");
        EXPECT_EQ(caption.backgroundHex, "#000000");
        EXPECT_EQ(caption.captionSource, caption.text);
        // Each caption lies on the clip that speaks it.
        const double clipStart = i < 3 ? 0 : clipEnds[0];
        const double clipEnd = i < 3 ? clipEnds[0] : clipEnds[1];
        EXPECT_GE(caption.timelineRange.start, clipStart) << i;
        EXPECT_LE(caption.timelineRange.start, clipEnd) << i;
    }

    // Again with whole sentences: the words come from the cache, and the
    // captions keep the look of the first one (the style has no effect).
    store().mutate([](Project& p) {
        for (TextOverlay& text : p.textOverlays)
            if (text.isCaption)
                text.colorHex = QStringLiteral("#FF0000");
    });
    result = call("generate_captions", {{"words_per_caption", "Sentences"}, {"style", "subtle"}, {"lowercase", true}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    made = captions();
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(made[1].text, test::secondSentence);
    EXPECT_EQ(made[0].colorHex, "#FF0000");
    EXPECT_EQ(made[0].fontName, "Helvetica-Bold");
    EXPECT_EQ(recognitions, 1);
}

TEST_F(ToolCaptionsTest, CaptionsAreNotInsertedWhenTheTimelineChangedDuringTranscription)
{
    duringTranscription = [this] {
        store().mutate([](Project& p) { p.videoClips[1].timelineRange.duration -= 0.5; });
    };
    const Project before = store().project();
    const Json result = call("generate_captions");
    ASSERT_TRUE(isError(result));
    EXPECT_TRUE(text(result).startsWith("The timeline changed while it was transcribed")) << text(result).toStdString();
    EXPECT_TRUE(captions().isEmpty());
    // Run again on the timeline as it is now, the captions come.
    duringTranscription = nullptr;
    EXPECT_FALSE(isError(call("generate_captions")));
    EXPECT_FALSE(captions().isEmpty());
}

TEST_F(ToolCaptionsTest, GetTranscriptBySentenceByWordAndByRange)
{
    Json result = call("get_transcript");
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    const QStringList lines = text(result).split(u'\n');
    // The pause between the clips is longer than 0.8 s: one line each.
    ASSERT_EQ(lines.size(), 2) << text(result).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("  ") + test::firstSentence)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  ") + test::secondSentence)) << lines[1].toStdString();
    EXPECT_TRUE(lines[0].contains(u'\u2013'));
    EXPECT_EQ(lastSummary(), "Transcript: 2 lines");

    result = call("get_transcript", {{"detail", "words"}, {"language", "EN"}});
    EXPECT_EQ(text(result).split(u'\n').size(), 15);
    EXPECT_EQ(lastSummary(), "Transcript: 15 words");
    result = call("get_transcript", {{"detail", "Words"}, {"from", clipEnds[0]}});
    EXPECT_EQ(lastSummary(), "Transcript: 1 lines");

    // Around the silence between the clips.
    result = call("get_transcript", {{"from", clipEnds[0] - 0.3}, {"to", clipEnds[0] + 0.3}});
    EXPECT_FALSE(isError(result));
    EXPECT_EQ(text(result), "No speech in that range.");
    EXPECT_EQ(lastSummary(), "Transcript: empty");
    EXPECT_EQ(recognitions, 1);
}

TEST_F(ToolCaptionsTest, TranscriptLinesFollowPausesAndSentenceEnds)
{
    useTranscriber([](Project, TranscriptLanguage, TranscriptionControl) -> QCoro::Task<QList<TranscriptWord>> {
        QList<TranscriptWord> words{{"Hello,", 0, 0.5}, {"there", 1.3, 1.5}, {"friend.", 2.31, 2.5},
                                    {"Next", 2.6, 2.9}, {"", 3.0, 3.1}};
        co_return words;
    });
    const Json result = call("get_transcript");
    EXPECT_EQ(text(result), QStringLiteral("0\u20131.5  Hello, there\n2.31\u20132.5  friend.\n2.6\u20133.1  Next "));
}

TEST_F(ToolCaptionsTest, TranscriptFailuresInTheAssistantsWords)
{
    struct Case {
        Json arguments;
        Project project;
        const char* message;
    };
    Project silent = Project::makeNew();
    silent.textOverlays.append(textItem(0, 2));
    const Project spoken = store().project();
    const Case cases[] = {
        {{{"language", "de"}}, spoken, "Deutsch transcription isn't available on this computer."},
        {{{"language", "fr-FR"}}, spoken, "Français transcription isn't available on this computer."},
        {Json::object(), silent, "This project has no audio."},
    };
    for (const Case& c : cases) {
        store().loadProject(c.project);
        for (const char* tool : {"get_transcript", "generate_captions"}) {
            const Json result = call(tool, c.arguments);
            EXPECT_TRUE(isError(result)) << tool;
            EXPECT_EQ(text(result), c.message) << tool;
        }
    }
    EXPECT_EQ(store().project(), silent);

    // Sound without speech.
    useTranscriber([](Project, TranscriptLanguage, TranscriptionControl) -> QCoro::Task<QList<TranscriptWord>> {
        co_return QList<TranscriptWord>{};
    });
    EXPECT_EQ(text(call("generate_captions")), "No speech was found in this project.");
}

} // namespace
} // namespace olvo
