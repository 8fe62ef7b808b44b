// get_transcript and generate_captions on a timeline of two clips carrying
// sentences spoken by Festival's HTS voice, recognised on this computer.
#include "ToolFixture.h"

#include "analysis/CaptionGenerator.h"
#include "analysis/FakeLanguageModelServer.h"
#include "document/CutRanges.h"
#include "engine/Exporter.h"
#include "platform/speech/LocalLanguageModel.h"
#include "platform/media/MediaFixtures.h"
#include "platform/speech/SpeechFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <QTest>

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
        for (const char* tool : {"get_transcript", "generate_captions", "analyze_cuts"}) {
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
    // analyze_cuts leaves the panel's analysis as it was.
    TranscriptAnalysis kept;
    kept.revision = 99;
    store().setTranscriptAnalysis(kept);
    EXPECT_EQ(text(call("analyze_cuts")), "No speech was found in this project.");
    EXPECT_EQ(store().transcriptAnalysis()->revision, 99);
}

// analyze_cuts with a language model answering on loopback: the pause
// between the two clips, the model's pick of the first sentence and its
// purpose, stored for the AI Trim panel. Applying the suggestions cuts the
// timeline, as the store and an exported file show.
TEST_F(ToolCaptionsTest, AnalyzeCutsSuggestsAndApplyingThemShortensTheExport)
{
    test::FakeLanguageModelServer server;
    server.chat = [](const QJsonObject&) {
        return test::FakeLanguageModelServer::chatAnswer(QJsonObject{
            {"purpose", "Two test sentences."},
            {"cuts", QJsonArray{QJsonObject{{"sentence", 0}, {"reason", "Warm-up"}}}}});
    };
    QSettings().setValue(QLatin1String(LocalLanguageModel::kPortSettingsKey), server.port());
    const qint64 revision = store().revision();
    const Project before = store().project();

    const Json result = call("analyze_cuts", {{"language", "en"}});
    ASSERT_FALSE(isError(result)) << text(result).toStdString();
    const Json answer = object(result);
    const Json& suggestions = answer["suggestions"];
    ASSERT_TRUE(suggestions.is_array());
    ASSERT_GE(suggestions.size(), 2u) << answer.dump();
    EXPECT_EQ(answer["purpose"], "Two test sentences.");
    double total = 0;
    bool pause = false;
    bool pick = false;
    for (size_t i = 0; i < suggestions.size(); ++i) {
        const Json& s = suggestions[i];
        EXPECT_EQ(s["index"], i);
        EXPECT_LE(s["start"].get<double>(), s["end"].get<double>());
        total += s["end"].get<double>() - s["start"].get<double>();
        if (s["kind"] == "Silences" && s["reason"] == "Long pause")
            pause = pause || (s["start"].get<double>() < clipEnds[0] && s["end"].get<double>() > clipEnds[0]);
        if (s["kind"] == "AI picks") {
            pick = true;
            EXPECT_EQ(s["reason"], "Warm-up");
            EXPECT_TRUE(QString::fromStdString(s["text"].get<std::string>()).startsWith("the quick brown")) << s.dump();
        }
        if (i > 0)
            EXPECT_LE(suggestions[i - 1]["start"].get<double>(), s["start"].get<double>());
    }
    EXPECT_TRUE(pause) << answer.dump();
    EXPECT_TRUE(pick) << answer.dump();
    EXPECT_NEAR(answer["total_seconds"].get<double>(), total, 0.01 * double(suggestions.size()) + 0.005);
    EXPECT_EQ(lastSummary(), QString::number(suggestions.size()) + " suggested cuts");
    ASSERT_FALSE(server.prompts().isEmpty());
    EXPECT_TRUE(server.prompts()[0].startsWith("[0] the quick brown")) << server.prompts()[0].toStdString();

    // Stored for the panel, describing the timeline it read; nothing cut.
    ASSERT_TRUE(store().transcriptAnalysis().has_value());
    const TranscriptAnalysis analysis = *store().transcriptAnalysis();
    EXPECT_EQ(analysis.suggestions.size(), qsizetype(suggestions.size()));
    EXPECT_EQ(analysis.revision, revision);
    EXPECT_EQ(store().revision(), revision);
    EXPECT_EQ(store().project(), before);

    // Applying every suggestion removes their merged time from the timeline.
    QList<TimeRange> ranges;
    for (const TrimSuggestion& suggestion : analysis.suggestions)
        ranges.append({suggestion.start, suggestion.end - suggestion.start});
    double removed = 0;
    for (const TimeRange& range : cutRanges(ranges))
        removed += range.duration;
    ASSERT_GT(removed, 1.0);
    store().mutate([](Project& p) { p.renderSize = {180, 320}; });
    const double full = store().project().duration();
    store().applyCuts(ranges);
    const double cut = store().project().duration();
    EXPECT_NEAR(cut, full - removed, 1e-6);
    EXPECT_EQ(store().transcriptAnalysis()->revision, store().revision());

    const QString file = folder.filePath("trimmed.mp4");
    Exporter exporter;
    QFuture<QUrl> done = exporter.exportProject(store().project(), test::fileUrl(file), Exporter::Quality::standard);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.isFinished(); }, 120000));
    ASSERT_NO_THROW(done.result());
    const std::optional<double> exported =
        AssetLibrary::shared().probe(AssetLibrary::shared().registerAsset(test::fileUrl(file))).seconds;
    ASSERT_TRUE(exported.has_value());
    EXPECT_NEAR(*exported, cut, 0.1);
    EXPECT_LT(*exported, full - 1.0);
}

} // namespace
} // namespace olvo
