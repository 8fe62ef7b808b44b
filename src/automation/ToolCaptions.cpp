// The tools that need the timeline's speech: get_transcript (what is said
// and when) and generate_captions (captions made from it), with the
// transcript step they share.
#include "automation/ToolRows.h"

#include "analysis/CaptionEdits.h"
#include "analysis/CaptionError.h"
#include "analysis/CaptionGenerator.h"
#include "analysis/CaptionStyle.h"
#include "automation/OlvoMcp.h"
#include "automation/ToolForms.h"
#include "document/EditorStore.h"
#include "document/ProjectCaptions.h"
#include "document/TranscriptWord.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace olvo {

namespace {

using Json = McpJson::Json;

// Words closer than this stay in one transcript line.
constexpr double sentenceGap = 0.8;
// "sentence" as a number of words per caption.
constexpr int sentenceWords = 14;

// One line of the transcript: "start–end  words".
void flushSentence(QList<TranscriptWord>& buffer, QStringList& lines)
{
    // Lets callers flush without checking first; first() and last() need at least one word.
    if (buffer.isEmpty())
        return;
    lines << ToolForms::twoDecimalsText(buffer.first().start) + u'\u2013' + ToolForms::twoDecimalsText(buffer.last().end)
            + QStringLiteral("  ") + joinedText(buffer);
    buffer.clear();
}

// Takes args by value, so the coroutine frame owns them across the wait. Without speech anywhere,
// transcriptWords() throws; speech that merely lies outside the range gives an ordinary text
// answer.
QCoro::Task<ToolOutput> runGetTranscript(OlvoMcp& mcp, ToolArgs args)
{
    const TranscriptLanguage language = ToolForms::captionLanguage(args);
    const QList<TranscriptWord> words = co_await ToolForms::transcriptWords(mcp, language);
    // A missing bound becomes infinite, so the range is open on that side.
    const double from = args.number("from").value_or(-std::numeric_limits<double>::infinity());
    const double to = args.number("to").value_or(std::numeric_limits<double>::infinity());
    QList<TranscriptWord> kept;
    for (const TranscriptWord& word : words) {
        // A word that overlaps the range is kept whole. With from = 1.4 a word at 1.0–1.5 stays;
        // with from = 1.5 it goes, because touching the bound is not enough.
        if (word.end > from && word.start < to)
            kept.append(word);
    }
    if (kept.isEmpty())
        co_return ToolOutput::text(QStringLiteral("No speech in that range."), QStringLiteral("Transcript: empty"));

    QStringList lines;
    // Any other value of detail, or none, gives sentence lines.
    if (args.string("detail") == QStringLiteral("words")) {
        for (const TranscriptWord& word : kept) {
            lines << ToolForms::twoDecimalsText(word.start) + u'\u2013' + ToolForms::twoDecimalsText(word.end) + u' '
                    + word.text;
        }
        co_return ToolOutput::text(lines.join(u'\n'), QStringLiteral("Transcript: %1 words").arg(lines.size()));
    }
    QList<TranscriptWord> buffer;
    for (const TranscriptWord& word : kept) {
        // A pause ends the line before the new word joins it. After a word ending at 2.0, one
        // starting at 2.7 stays on the line, while one starting at 2.9 opens a new line.
        if (!buffer.isEmpty() && word.start > buffer.last().end + sentenceGap)
            flushSentence(buffer, lines);
        buffer.append(word);
        // The word that closes a sentence belongs to its line, so this check comes after the
        // append.
        if (endsSentence(word.text))
            flushSentence(buffer, lines);
    }
    // Writes the last words when neither a pause nor a sentence end followed them.
    flushSentence(buffer, lines);
    co_return ToolOutput::text(lines.join(u'\n'), QStringLiteral("Transcript: %1 lines").arg(lines.size()));
}

// "words_per_caption": "sentence…" is a whole sentence, a whole number is
// held to 1…5, anything else keeps the saved count.
int wordsPerCaption(const ToolArgs& args)
{
    const int saved = CaptionGenerator::savedWordsPerCaption();
    // string() also turns a JSON number into text, so 3 and "3" are read alike.
    const std::optional<QString> text = args.string("words_per_caption");
    if (!text)
        return saved;
    // Tested before the number pattern, and not held to the limit of 5.
    if (text->toLower().startsWith(QStringLiteral("sent")))
        return sentenceWords;
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    // "2.5" or "many" ends here and keeps the saved count.
    if (!whole.match(*text).hasMatch())
        return saved;
    bool fits = false;
    const qlonglong count = text->toLongLong(&fits);
    // A whole number too long for 64 bits is still held to the range: its sign tells which end it
    // lies beyond.
    if (!fits)
        return text->startsWith(u'-') ? 1 : 5;
    return int(std::clamp<qlonglong>(count, 1, 5));
}

// Transcribes first and edits afterwards. Other work may change the project during the wait, so
// the signature taken before it is compared afterwards, and every check that can throw comes
// before mutate(). A refused call therefore leaves the project's captions as they were.
QCoro::Task<ToolOutput> runGenerateCaptions(OlvoMcp& mcp, ToolArgs args)
{
    const TranscriptLanguage language = ToolForms::captionLanguage(args);
    // The words belong to the timeline as it sounds now.
    const QString transcribed = ToolForms::store(mcp).project().transcriptSignature();
    // The endpoint may be destroyed during the wait. The QPointer then turns null and store()
    // throws, where the plain reference would dangle.
    const QPointer<OlvoMcp> endpoint(&mcp);
    const QList<TranscriptWord> words = co_await ToolForms::transcriptWords(mcp, language);
    // Fetched anew after the wait instead of being held across it.
    EditorStore& store = ToolForms::store(endpoint);
    if (store.project().transcriptSignature() != transcribed) {
        throw ToolError(QStringLiteral("The timeline changed while it was transcribed, so the words no longer fit it. "
                                       "Call generate_captions again."));
    }

    const int maxWords = wordsPerCaption(args);
    // A local copy: the arguments below change it for this call and are not written back to the
    // saved format here.
    CaptionFormat format = CaptionFormat::saved();
    // An absent argument keeps the saved letter case, but an explicit false sets it to asSpoken.
    if (const auto lowercase = args.boolean("lowercase"))
        format.letterCase = *lowercase ? CaptionFormat::LetterCase::lower : CaptionFormat::LetterCase::asSpoken;
    if (const auto noPunctuation = args.boolean("no_punctuation"))
        format.removesPunctuation = *noPunctuation;
    // Stays bold when no style is given or the name matches none; the comparison ignores letter
    // case.
    CaptionStyle style = CaptionStyle::bold;
    if (const auto name = args.string("style")) {
        for (const CaptionStyle candidate : allCases<CaptionStyle>()) {
            if (rawValue(candidate).toLower() == name->toLower()) {
                style = candidate;
                break;
            }
        }
    }

    const QList<Caption> captions = CaptionGenerator::captions(words, maxWords);
    // Words may exist and still yield no captions, so this is checked before the project is
    // touched.
    if (captions.isEmpty())
        throw ToolError(QStringLiteral("No speech was found in this project."));
    // The whole insertion is one mutate() call. The preset goes along as a function, so
    // insertCaptions() determines which texts receive it.
    store.mutate([&](Project& project) {
        insertCaptions(project, captions, [style](TextOverlay& text) { applyCaptionStyle(style, text); }, format,
                       language);
    });
    const QString count = QString::number(captions.size());
    co_return ToolOutput::text(QStringLiteral("Made ") + count + QStringLiteral(" captions."),
                               QStringLiteral("Generated ") + count + QStringLiteral(" captions"));
}

// The codes offered here are matched as prefixes by captionLanguage(), so the two must stay in
// step.
Json languageProperty(const char* description = nullptr)
{
    Json schema{{"type", "string"}, {"enum", {"en", "it", "es", "fr", "de"}}};
    if (description)
        schema["description"] = description;
    return schema;
}

} // namespace

// Matches without regard to letter case, and the first language whose raw value starts with the
// given text wins. An unknown language falls back to the saved one without an error.
TranscriptLanguage ToolForms::captionLanguage(const ToolArgs& args)
{
    const std::optional<QString> given = args.string("language");
    if (!given)
        return CaptionGenerator::savedLanguage();
    const QString wanted = given->toLower();
    for (const TranscriptLanguage language : allCases<TranscriptLanguage>()) {
        if (rawValue(language).toLower().startsWith(wanted))
            return language;
    }
    return CaptionGenerator::savedLanguage();
}

// Turns recognition failures into messages for the assistant. Callers may rely on at least one
// word in the result, since an empty transcript throws. Exceptions other than CaptionError pass
// through unchanged.
QCoro::Task<QList<TranscriptWord>> ToolForms::transcriptWords(OlvoMcp& mcp, TranscriptLanguage language)
{
    QList<TranscriptWord> words;
    try {
        words = co_await store(mcp).transcribeTimeline(language);
    } catch (const CaptionError& error) {
        switch (error.kind()) {
        case CaptionError::Kind::recognizerUnavailable:
            throw ToolError(CaptionGenerator::nativeName(language)
                            + QStringLiteral(" transcription isn't available on this computer."));
        case CaptionError::Kind::noAudio:
            throw ToolError(QStringLiteral("This project has no audio."));
        case CaptionError::Kind::failed:
        case CaptionError::Kind::cancelled:
            throw ToolError(QStringLiteral("Transcription failed."));
        }
        // Reached only for a kind the switch does not list. Without it, the still empty list would
        // be reported as a project without speech.
        throw;
    }
    if (words.isEmpty())
        throw ToolError(QStringLiteral("No speech was found in this project."));
    co_return words;
}

namespace ToolRows {

McpTool getTranscript()
{
    Json properties = Json::object();
    properties["language"] = languageProperty("Spoken language. Default: the one set in Captions.");
    // "words" must match the text runGetTranscript() compares with, including its letter case.
    properties["detail"] = Json{{"type", "string"}, {"enum", {"sentences", "words"}}};
    properties["from"] = Json{{"type", "number"}};
    properties["to"] = Json{{"type", "number"}};
    return makeRow({.name = "get_transcript",
                    .title = "Get transcript",
                    .description = "What is said in the edit and when, transcribed on this computer (the first call "
                                   "can take a minute; later calls are instant until the audio changes). Default: "
                                   "one line per sentence as 'start\u2013end  text'. detail=words gives every word's "
                                   "timing.",
                    .readOnly = true},
                   std::move(properties), {}, [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       // ToolArgs keeps its own copy of the JSON, so the coroutine does not depend
                       // on the caller's args after it suspends.
                       ToolOutput output = co_await runGetTranscript(mcp, ToolArgs(args));
                       co_return output;
                   });
}

McpTool generateCaptions()
{
    Json properties = Json::object();
    properties["language"] = languageProperty();
    // No type is given because both a number and a text are accepted.
    properties["words_per_caption"] = Json{{"description", "1\u20135 or 'sentence'"}};
    // These names are compared with the raw values of CaptionStyle; one that matches none would
    // silently give bold.
    properties["style"] = Json{{"type", "string"}, {"enum", {"bold", "boxed", "subtle"}}};
    properties["lowercase"] = Json{{"type", "boolean"}};
    properties["no_punctuation"] = Json{{"type", "boolean"}};
    // Unlike get_transcript, this row does not set readOnly, since the tool edits the project.
    return makeRow({.name = "generate_captions",
                    .title = "Generate captions",
                    .description = "Transcribes the edit and replaces all captions. words_per_caption 1\u20135 or "
                                   "'sentence'. Existing captions' style is kept; style picks a preset when there "
                                   "are none yet."},
                   std::move(properties), {}, [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       ToolOutput output = co_await runGenerateCaptions(mcp, ToolArgs(args));
                       co_return output;
                   });
}

} // namespace ToolRows

} // namespace olvo
