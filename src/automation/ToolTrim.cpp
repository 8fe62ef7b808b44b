// analyze_cuts: AI trim's suggestions for the open project, which also
// become the analysis the editor's AI Trim panel shows.
#include "automation/ToolRows.h"

#include "analysis/AutoTrimmer.h"
#include "automation/OlvoMcp.h"
#include "automation/ToolForms.h"
#include "document/EditorStore.h"

#include <QPointer>

namespace olvo {

namespace {

using Json = McpJson::Json;

QCoro::Task<ToolOutput> runAnalyzeCuts(OlvoMcp& mcp, ToolArgs args)
{
    const TranscriptLanguage language = ToolForms::captionLanguage(args);
    const QString transcribed = ToolForms::store(mcp).project().transcriptSignature();
    const QPointer<OlvoMcp> endpoint(&mcp);
    // The timeline's words, with the transcript's messages when it has none;
    // the store's cached ones when the timeline sounds as it did.
    QCoro::Task<QList<TranscriptWord>> listening = ToolForms::transcriptWords(mcp, language);
    const QList<TranscriptWord> words = co_await std::move(listening);

    // The analysis describes the timeline as it is now: the same words when
    // it still sounds as it did, heard again otherwise.
    const EditorStore& store = ToolForms::store(endpoint);
    const Project project = store.project();
    const qint64 revision = store.revision();
    QCoro::Task<TranscriptAnalysis> analysing =
        project.transcriptSignature() == transcribed
        ? AutoTrimmer::suggest(words, project.duration(), language, revision, {}, {})
        : AutoTrimmer::analyze(project, language, revision);
    const TranscriptAnalysis analysis = co_await std::move(analysing);
    ToolForms::store(endpoint).setTranscriptAnalysis(analysis);

    Json suggestions = Json::array();
    double total = 0;
    for (qsizetype i = 0; i < analysis.suggestions.size(); ++i) {
        const TrimSuggestion& suggestion = analysis.suggestions[i];
        suggestions.push_back(ToolForms::suggestionJSON(i, suggestion));
        total += suggestion.end - suggestion.start;
    }
    Json result{{"suggestions", suggestions}, {"total_seconds", ToolForms::twoDecimals(total)}};
    if (analysis.purpose)
        result["purpose"] = analysis.purpose->toStdString();
    co_return ToolOutput::jsonText(result,
                                   QString::number(analysis.suggestions.size()) + QStringLiteral(" suggested cuts"));
}

} // namespace

ToolForms::Json ToolForms::suggestionJSON(qsizetype index, const TrimSuggestion& suggestion)
{
    return Json{
        {"index", index},
        {"kind", rawValue(suggestion.kind).toStdString()},
        {"start", twoDecimals(suggestion.start)},
        {"end", twoDecimals(suggestion.end)},
        {"text", suggestion.text.toStdString()},
        {"reason", suggestion.reason.toStdString()},
    };
}

namespace ToolRows {

McpTool analyzeCuts()
{
    Json properties = Json::object();
    properties["language"] = Json{{"type", "string"}, {"enum", {"en", "it", "es", "fr", "de"}}};
    return makeRow({.name = "analyze_cuts",
                    .title = "Suggest cuts",
                    .description = "Runs Olvo's on-device AI Trim: finds silences, filler words and repeated takes "
                                   "(plus picks of a language model on this computer when one answers). Returns "
                                   "suggestions with ranges; they also appear in the AI Trim panel. Nothing is cut "
                                   "until you call cut.",
                    .readOnly = true},
                   std::move(properties), {}, [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       ToolOutput output = co_await runAnalyzeCuts(mcp, ToolArgs(args));
                       co_return output;
                   });
}

} // namespace ToolRows

} // namespace olvo
