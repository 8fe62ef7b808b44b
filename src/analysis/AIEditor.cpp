// The language-model review of AI trim: chunks of the transcript's
// sentences, one request each, and the picks checked against their chunk.
#include "analysis/AIEditor.h"

#include "document/StorageFiles.h"
#include "document/TranscriptWord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>
#include <limits>

namespace olvo {

namespace {

// Turns a transcript's sentences into suggested cuts by asking a local language model, and keeps
// the last known state of that model. The main review loop numbers the sentences with prompt,
// awaits the answer to each chunk, parses it with decodeReview and maps the sentence numbers back
// to times. The other review overload only supplies the function that asks. Apart from this,
// checkAvailability stores what the server answered together with its address, and
// unavailableReason later words it for the user; the mutex here guards that shared pair.
struct LastAvailability {
    QMutex mutex;
    std::optional<std::pair<LocalLanguageModel::Availability, QString>> value;
};

// Made at the first call, which C++ keeps to one thread. That covers only the construction, so
// callers lock the mutex before they touch the value.
LastAvailability& lastAvailability()
{
    static LastAvailability last;
    return last;
}

// A whole number that fits an int, from a JSON number.
std::optional<int> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The range is tested before the cast because converting a double that doesn't fit an int is
    // undefined. 12.0 passes as 12, while 12.5 gives nothing.
    if (!std::isfinite(number) || number != std::trunc(number) || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

} // namespace

const QString AutoTrimmer::AIEditor::instructions = QStringLiteral(
    "You are a short-form video editor reviewing a transcript of raw footage. Suggest removing only what a good "
    "editor would: false starts, repeated or abandoned takes, self-corrections (\"let me say that again\"), talk "
    "about the recording itself, and obvious off-topic tangents. Never remove the main point. When in doubt, keep "
    "it.");

// The property names here must stay the same as those decodeReview reads, or each answer that
// follows the schema would be rejected.
QByteArray AutoTrimmer::AIEditor::reviewSchema()
{
    const auto property = [](const char* type, const char* description) {
        return QJsonObject{{QStringLiteral("type"), QLatin1String(type)},
                           {QStringLiteral("description"), QLatin1String(description)}};
    };
    const QJsonObject cut{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("sentence"),
                      property("integer", "The number in square brackets of the sentence to remove.")},
                     {QStringLiteral("reason"), property("string", "Why it should go, in under eight words.")}}},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("sentence"), QStringLiteral("reason")}},
    };
    QJsonObject cuts = property("array", "Sentences to cut. Only false starts, repeated takes, self-corrections, talk "
                                         "about the recording itself, and clear off-topic tangents. Usually few or "
                                         "none.");
    cuts.insert(QStringLiteral("items"), cut);
    const QJsonObject review{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("purpose"),
                      property("string", "One short sentence on what this video is about and who it's for.")},
                     {QStringLiteral("cuts"), cuts}}},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("purpose"), QStringLiteral("cuts")}},
    };
    return QJsonDocument(review).toJson(QJsonDocument::Compact);
}

// All or nothing: one malformed cut discards the whole review, including its purpose and the cuts
// already read. An empty list of cuts is valid, and properties it doesn't know are ignored.
std::optional<AutoTrimmer::AIEditor::Review> AutoTrimmer::AIEditor::decodeReview(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue purpose = object.value(QStringLiteral("purpose"));
    const QJsonValue cuts = object.value(QStringLiteral("cuts"));
    if (!purpose.isString() || !cuts.isArray())
        return std::nullopt;
    Review review;
    review.purpose = purpose.toString();
    for (const QJsonValue& entry : cuts.toArray()) {
        const QJsonObject cut = entry.toObject();
        const std::optional<int> sentence = wholeNumber(cut.value(QStringLiteral("sentence")));
        const QJsonValue reason = cut.value(QStringLiteral("reason"));
        // toObject gives an empty object for an entry of another type, so reading from it above
        // does no harm before this test.
        if (!entry.isObject() || !sentence || !reason.isString())
            return std::nullopt;
        review.cuts.append({*sentence, reason.toString()});
    }
    return review;
}

// The numbers start at 0 and run on across chunks, so with 45 sentences per chunk the second
// begins at [45]. That lets review use an answered number directly as an index. A count that
// reaches past the list stops at its end.
QString AutoTrimmer::AIEditor::prompt(const QList<Sentence>& sentences, qsizetype first, qsizetype count)
{
    QStringList lines;
    for (qsizetype i = first; i < first + count && i < sentences.size(); ++i)
        lines << u'[' + QString::number(i) + QStringLiteral("] ") + joinedText(sentences[i]);
    return lines.join(u'\n');
}

// The arguments are taken by value because the coroutine is suspended during each request, when a
// caller's own objects may be gone. Results of earlier chunks are kept whatever happens to a later
// one that is skipped.
QCoro::Task<AutoTrimmer::AIEditor::Result> AutoTrimmer::AIEditor::review(QList<Sentence> sentences, Ask ask,
                                                                         Diagnostic diagnostic)
{
    const Diagnostic say = diagnostic ? diagnostic : Diagnostic(&storage::printDiagnostic);
    Result result;
    for (qsizetype first = 0; first < sentences.size(); first += chunkSize) {
        // The last chunk may be shorter: 100 sentences are asked as 45, 45 and 10.
        const qsizetype count = std::min<qsizetype>(chunkSize, sentences.size() - first);
        QByteArray answer;
        try {
            const QString text = prompt(sentences, first, count);
            QCoro::Task<QByteArray> asking = ask(text);
            QByteArray answered = co_await std::move(asking);
            answer = std::move(answered);
        } catch (const std::exception& error) {
            // The error text is filled in last because each arg call replaces the lowest marker
            // left in the string; a %2 inside the message would otherwise be taken for one.
            say(QStringLiteral("Olvo: the language model didn't review sentences %1–%2 — %3")
                    .arg(first)
                    .arg(first + count - 1)
                    .arg(QString::fromUtf8(error.what())));
            continue;
        }
        const std::optional<Review> review = decodeReview(answer);
        if (!review) {
            say(QStringLiteral("Olvo: the language model's review of sentences %1–%2 is not a review; ignored")
                    .arg(first)
                    .arg(first + count - 1));
            continue;
        }
        // The first review that decodes sets the purpose, even to an empty string, and later
        // chunks don't change it.
        if (!result.purpose)
            result.purpose = review->purpose;
        QStringList outside;
        for (const Cut& cut : review->cuts) {
            const qsizetype k = cut.sentence;
            // This also guards the indexing below: first + count never exceeds the list's size,
            // and a negative number is below first.
            if (k < first || k >= first + count) {
                outside << QString::number(cut.sentence);
                continue;
            }
            TrimSuggestion pick;
            pick.kind = TrimSuggestion::Kind::ai;
            pick.start = sentences[k].first().start;
            // The cut runs to the next sentence's start so that the pause between them goes too: a
            // sentence from 2.0 to 4.0 followed by one at 4.6 gives 2.0 to 4.6. The next sentence
            // comes from the full list, so sentence 44 ends where 45 begins although that is in
            // another chunk. The last one has no successor and gets 0.1 more.
            pick.end = k + 1 < sentences.size() ? sentences[k + 1].first().start : sentences[k].last().end + 0.1;
            pick.text = joinedText(sentences[k]);
            pick.reason = cut.reason;
            result.picks.append(pick);
        }
        if (!outside.isEmpty()) {
            say(QStringLiteral("Olvo: the language model picked sentences outside %1–%2 (%3); ignored")
                    .arg(first)
                    .arg(first + count - 1)
                    .arg(outside.join(QStringLiteral(", "))));
        }
    }
    co_return result;
}

QCoro::Task<AutoTrimmer::AIEditor::Result> AutoTrimmer::AIEditor::review(QList<Sentence> sentences,
                                                                         LocalLanguageModel model, QString modelName,
                                                                         Diagnostic diagnostic)
{
    // Built once and captured by value, so all chunks are asked with the same schema.
    const QByteArray schema = reviewSchema();
    // `model` lives in this frame for as long as the requests run.
    Ask ask = [&model, modelName, schema](const QString& text) {
        return model.respond(modelName, instructions, text, schema);
    };
    QCoro::Task<Result> asking = review(std::move(sentences), std::move(ask), std::move(diagnostic));
    Result result = co_await std::move(asking);
    co_return result;
}

// The lock is taken only after the await, so the mutex is never held while the coroutine is
// suspended. If two checks overlap, the one that finishes last is remembered.
QCoro::Task<LocalLanguageModel::Availability> AutoTrimmer::AIEditor::checkAvailability(LocalLanguageModel model)
{
    const LocalLanguageModel::Availability availability = co_await model.availability();
    LastAvailability& last = lastAvailability();
    const QMutexLocker lock(&last.mutex);
    last.value = std::make_pair(availability, model.address());
    co_return availability;
}

QCoro::Task<LocalLanguageModel::Availability> AutoTrimmer::AIEditor::refreshAvailability()
{
    const LocalLanguageModel::Availability availability =
        co_await checkAvailability(LocalLanguageModel(LocalLanguageModel::savedOptions()));
    co_return availability;
}

QString AutoTrimmer::AIEditor::unavailableReason()
{
    LastAvailability& last = lastAvailability();
    const QMutexLocker lock(&last.mutex);
    if (!last.value)
        return {};
    // The overload called here takes no lock itself; QMutex isn't recursive, so locking again in
    // it would deadlock.
    return unavailableReason(last.value->first, last.value->second);
}

QString AutoTrimmer::AIEditor::unavailableReason(const LocalLanguageModel::Availability& availability,
                                                 const QString& address)
{
    using Kind = LocalLanguageModel::Availability::Kind;
    switch (availability.kind) {
    case Kind::available: return {};
    case Kind::notRunning:
        return QStringLiteral("No language model answers on this computer at %1 — start an Ollama-compatible "
                              "server to get AI picks.")
            .arg(address);
    case Kind::noModel:
        return QStringLiteral("The language model server at %1 has no model yet — pull one and try again.")
            .arg(address);
    case Kind::unusable:
        return QStringLiteral("The server at %1 doesn't answer as an Ollama-compatible language model.").arg(address);
    }
    return {};
}

} // namespace olvo
