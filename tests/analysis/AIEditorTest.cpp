// The language-model review against a small Ollama-compatible server made
// by the test: the requests it is sent, good answers, malformed ones, picks
// outside their chunk, a refused connection, a reply too slow or too large.
#include "analysis/AIEditor.h"

#include "analysis/FakeLanguageModelServer.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>

namespace olvo {
namespace {

using test::FakeLanguageModelServer;
using AIEditor = AutoTrimmer::AIEditor;

// `count` sentences of two words each, one every 2 s: sentence i is
// "line<i> here." from 2i to 2i + 0.8.
QList<AutoTrimmer::Sentence> sentences(int count)
{
    QList<AutoTrimmer::Sentence> result;
    for (int i = 0; i < count; ++i) {
        const double start = 2.0 * i;
        result.append({{QStringLiteral("line%1").arg(i), start, start + 0.3},
                       {QStringLiteral("here."), start + 0.4, start + 0.8}});
    }
    return result;
}

QJsonObject reviewJson(const QString& purpose, const QList<std::pair<int, QString>>& cuts)
{
    QJsonArray list;
    for (const auto& [sentence, reason] : cuts)
        list.append(QJsonObject{{QStringLiteral("sentence"), sentence}, {QStringLiteral("reason"), reason}});
    return QJsonObject{{QStringLiteral("purpose"), purpose}, {QStringLiteral("cuts"), list}};
}

// The first user prompt's leading sentence number.
int firstNumber(const QJsonObject& request)
{
    for (const QJsonValue& message : request.value(QStringLiteral("messages")).toArray()) {
        const QJsonObject m = message.toObject();
        if (m.value(QStringLiteral("role")).toString() == QStringLiteral("user"))
            return m.value(QStringLiteral("content")).toString().section(u']', 0, 0).mid(1).toInt();
    }
    return -1;
}

class AIEditorTest : public ::testing::Test {
protected:
    // The review, awaited while this thread's event loop also serves.
    AIEditor::Result review(const QList<AutoTrimmer::Sentence>& input)
    {
        return test::awaitTask(AIEditor::review(input, LocalLanguageModel(options), QStringLiteral("tiny:latest"),
                                                [this](const QString& line) { diagnostics << line; }));
    }

    FakeLanguageModelServer server;
    LocalLanguageModel::Options options{server.port(), 2000, 5000, 1 << 20};
    QStringList diagnostics;
};

TEST_F(AIEditorTest, EachChunkOf45SentencesIsOneRequestAndItsPicksBecomeSuggestions)
{
    server.chat = [](const QJsonObject& request) {
        if (firstNumber(request) == 0) {
            return FakeLanguageModelServer::chatAnswer(reviewJson(
                QStringLiteral("A cooking demo for beginners."),
                {{3, QStringLiteral("False start")}, {3, QStringLiteral("Said twice")}, {44, QStringLiteral("Aside")}}));
        }
        return FakeLanguageModelServer::chatAnswer(
            reviewJson(QStringLiteral("Not kept"), {{45, QStringLiteral("Trailing thought")}}));
    };
    const AIEditor::Result result = review(sentences(46));

    const QStringList prompts = server.prompts();
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_EQ(prompts[0].count(u'\n'), 44);
    EXPECT_TRUE(prompts[0].startsWith(QStringLiteral("[0] line0 here.\n[1] line1 here.\n")));
    EXPECT_EQ(prompts[1], QStringLiteral("[45] line45 here."));

    // The request: the model, no streaming, the schema as the format and in
    // a system message, the instructions first.
    const QJsonObject request = server.requests.last().json;
    EXPECT_EQ(request.value(QStringLiteral("model")).toString(), QStringLiteral("tiny:latest"));
    EXPECT_EQ(request.value(QStringLiteral("stream")), QJsonValue(false));
    EXPECT_EQ(request.value(QStringLiteral("format")).toObject(), QJsonDocument::fromJson(AIEditor::reviewSchema()).object());
    const QJsonArray messages = request.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].toObject().value(QStringLiteral("content")).toString(), AIEditor::instructions);
    EXPECT_EQ(AIEditor::instructions.size(), 325);
    EXPECT_TRUE(messages[1].toObject().value(QStringLiteral("content")).toString().contains(
        QStringLiteral("Why it should go, in under eight words.")));

    EXPECT_EQ(result.purpose, QStringLiteral("A cooking demo for beginners."));
    ASSERT_EQ(result.picks.size(), 4);
    for (const TrimSuggestion& pick : result.picks) {
        EXPECT_EQ(pick.kind, TrimSuggestion::Kind::ai);
        EXPECT_TRUE(pick.isIncluded);
    }
    EXPECT_EQ(result.picks[0].text, QStringLiteral("line3 here."));
    EXPECT_EQ(result.picks[0].reason, QStringLiteral("False start"));
    EXPECT_DOUBLE_EQ(result.picks[0].start, 6);
    EXPECT_DOUBLE_EQ(result.picks[0].end, 8); // where the next sentence starts
    EXPECT_NE(result.picks[0].id, result.picks[1].id);
    EXPECT_EQ(result.picks[1].reason, QStringLiteral("Said twice"));
    EXPECT_DOUBLE_EQ(result.picks[2].end, 90); // sentence 45 is in the next chunk
    EXPECT_DOUBLE_EQ(result.picks[3].start, 90);
    EXPECT_DOUBLE_EQ(result.picks[3].end, 90.9); // the last sentence: its end + 0.1 s
    EXPECT_TRUE(diagnostics.isEmpty()) << diagnostics.join(u'\n').toStdString();
}

TEST_F(AIEditorTest, FortyFiveSentencesAreOneRequestAndNoSentencesNone)
{
    review(sentences(45));
    EXPECT_EQ(server.prompts().size(), 1);
    const AIEditor::Result nothing = review({});
    EXPECT_EQ(server.prompts().size(), 1);
    EXPECT_FALSE(nothing.purpose.has_value());
    EXPECT_TRUE(nothing.picks.isEmpty());
}

TEST_F(AIEditorTest, AMalformedAnswerIsIgnoredWithOneLineAndTheNextChunkStillCounts)
{
    const QList<QByteArray> malformed{
        "{\"purpose\": \"cut off",
        R"({"purpose": "x", "cuts": [{"sentence": "3", "reason": "a number as text"}]})",
        R"({"purpose": "x", "cuts": [{"sentence": 3.5, "reason": "not whole"}]})",
        R"({"cuts": []})",
        R"([1, 2])",
    };
    for (const QByteArray& answer : malformed) {
        server.requests.clear();
        diagnostics.clear();
        server.chat = [answer](const QJsonObject& request) {
            if (firstNumber(request) == 0)
                return FakeLanguageModelServer::chatAnswer(answer);
            return FakeLanguageModelServer::chatAnswer(
                reviewJson(QStringLiteral("From the second chunk."), {{46, QStringLiteral("Aside")}}));
        };
        const AIEditor::Result result = review(sentences(50));
        EXPECT_EQ(result.purpose, QStringLiteral("From the second chunk.")) << answer.constData();
        ASSERT_EQ(result.picks.size(), 1) << answer.constData();
        EXPECT_EQ(result.picks[0].text, QStringLiteral("line46 here."));
        ASSERT_EQ(diagnostics.size(), 1) << answer.constData();
        EXPECT_TRUE(diagnostics[0].startsWith(QStringLiteral("Olvo: "))) << diagnostics[0].toStdString();
    }
}

TEST_F(AIEditorTest, PicksOutsideTheirChunkAreIgnoredWithOneLine)
{
    server.chat = [](const QJsonObject& request) {
        if (firstNumber(request) == 0) {
            return FakeLanguageModelServer::chatAnswer(reviewJson(
                QString(), {{45, QStringLiteral("next chunk")}, {-1, QStringLiteral("negative")}, {2, QStringLiteral("ok")}}));
        }
        return FakeLanguageModelServer::chatAnswer(reviewJson(QStringLiteral("later"), {{0, QStringLiteral("earlier chunk")}}));
    };
    const AIEditor::Result result = review(sentences(47));
    // An empty purpose is kept: the first answer had one.
    EXPECT_EQ(result.purpose, QString());
    ASSERT_EQ(result.picks.size(), 1);
    EXPECT_EQ(result.picks[0].reason, QStringLiteral("ok"));
    ASSERT_EQ(diagnostics.size(), 2);
    EXPECT_TRUE(diagnostics[0].startsWith(QStringLiteral("Olvo: ")));
    EXPECT_TRUE(diagnostics[0].contains(QStringLiteral("45, -1")));
}

TEST_F(AIEditorTest, ARefusedConnectionYieldsNothingAndSaysWhereItAsked)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    options.port = closed.serverPort();
    closed.close();

    const AIEditor::Result result = review(sentences(50));
    EXPECT_FALSE(result.purpose.has_value());
    EXPECT_TRUE(result.picks.isEmpty());
    EXPECT_EQ(diagnostics.size(), 2);

    const LocalLanguageModel::Availability availability =
        test::awaitTask(AIEditor::checkAvailability(LocalLanguageModel(options)));
    EXPECT_EQ(availability.kind, LocalLanguageModel::Availability::Kind::notRunning);
    const QString reason = AIEditor::unavailableReason();
    EXPECT_TRUE(reason.contains(QStringLiteral("127.0.0.1:%1").arg(options.port))) << reason.toStdString();
    EXPECT_TRUE(reason.endsWith(u'.'));
}

TEST_F(AIEditorTest, ASlowOrOversizedReplyIsCutOffAndIgnored)
{
    options.answerTimeoutMs = 400;
    server.chat = [](const QJsonObject&) { return FakeLanguageModelServer::Reply{200, {}, true}; };
    QElapsedTimer clock;
    clock.start();
    const AIEditor::Result slow = review(sentences(3));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(slow.picks.isEmpty());
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_TRUE(diagnostics[0].contains(QStringLiteral("no answer"))) << diagnostics[0].toStdString();

    diagnostics.clear();
    options.answerTimeoutMs = 5000;
    options.answerLimitBytes = 4096;
    server.chat = [](const QJsonObject&) {
        return FakeLanguageModelServer::chatAnswer(
            reviewJson(QString(5000, u'x'), {{1, QStringLiteral("too much")}}));
    };
    const AIEditor::Result large = review(sentences(3));
    EXPECT_FALSE(large.purpose.has_value());
    EXPECT_TRUE(large.picks.isEmpty());
    ASSERT_EQ(diagnostics.size(), 1);
    EXPECT_TRUE(diagnostics[0].contains(QStringLiteral("larger than"))) << diagnostics[0].toStdString();
}

TEST_F(AIEditorTest, AvailabilityFollowsTheServersModels)
{
    const auto check = [&] {
        const LocalLanguageModel model(options);
        return test::awaitTask(model.availability());
    };
    EXPECT_EQ(check(), (LocalLanguageModel::Availability{LocalLanguageModel::Availability::Kind::available,
                                                         QStringLiteral("tiny:latest")}));
    server.models.clear();
    EXPECT_EQ(check().kind, LocalLanguageModel::Availability::Kind::noModel);
    EXPECT_TRUE(AIEditor::unavailableReason({LocalLanguageModel::Availability::Kind::noModel, {}},
                                            QStringLiteral("127.0.0.1:11434"))
                    .contains(QStringLiteral("127.0.0.1:11434")));
    EXPECT_TRUE(AIEditor::unavailableReason({LocalLanguageModel::Availability::Kind::available, QStringLiteral("m")},
                                            QStringLiteral("127.0.0.1:11434"))
                    .isEmpty());
}

TEST_F(AIEditorTest, TheAnalysisAddsTheUncoveredPicksAndThePurpose)
{
    // "um" at 1.3 s is a filler; the model picks sentence 0 (covered by
    // nothing: a pick of a whole sentence) and sentence 1, which the retake
    // cut of the same words already covers.
    const QList<TranscriptWord> words{{"so", 1.0, 1.25}, {"um", 1.3, 1.55}, {"we", 1.6, 1.85}, {"begin.", 1.9, 2.15},
                                      {"we", 2.3, 2.55}, {"begin", 2.6, 2.85}, {"again.", 2.9, 3.15},
                                      {"we", 3.3, 3.55}, {"begin", 3.6, 3.85}, {"again.", 3.9, 4.15}};
    server.chat = [](const QJsonObject&) {
        return FakeLanguageModelServer::chatAnswer(reviewJson(
            QStringLiteral("A test."), {{0, QStringLiteral("Warm-up")}, {1, QStringLiteral("Retake")}}));
    };
    QStringList statuses;
    AutoTrimmer::Options trimOptions;
    trimOptions.model = options;
    trimOptions.diagnostic = [this](const QString& line) { diagnostics << line; };
    const TranscriptAnalysis analysis = test::awaitTask(AutoTrimmer::suggest(
        words, 4.5, TranscriptLanguage::english, 3, [&](const QString& s) { statuses << s; }, trimOptions));
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Finding cuts\u2026"), QStringLiteral("Reading what you said\u2026")}));
    EXPECT_EQ(analysis.purpose, QStringLiteral("A test."));
    QStringList kinds;
    for (const TrimSuggestion& s : analysis.suggestions)
        kinds << rawValue(s.kind) + QStringLiteral("@") + QString::number(s.start);
    // Sorted by start: the lead-in silence, the AI pick of sentence 0 at
    // 1.0, the filler, the retake at 2.3; the pick of sentence 1 is covered.
    EXPECT_EQ(kinds, (QStringList{"Silences@0", "AI picks@1", "Filler words@1.27", "Repeated takes@2.3"}));
}

} // namespace
} // namespace olvo
