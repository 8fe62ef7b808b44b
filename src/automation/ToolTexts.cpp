// The text tools: add a title, change the words and timing of texts,
// restyle them and delete them. Each decides on a copy before it edits, so a
// call that fails or changes nothing leaves the history as it was.
#include "automation/ToolRows.h"

#include "automation/ToolForms.h"
#include "document/EditorStore.h"
#include "document/Lanes.h"

#include <QSet>

#include <algorithm>

namespace olvo::ToolRows {

namespace {

using Json = McpJson::Json;

QString count(qsizetype n)
{
    return QString::number(n);
}

// Words longer than a text may hold are refused before anything is touched.
void requireWithinMaxLength(const QString& words)
{
    if (const std::optional<QString> refusal = TextOverlay::lengthRefusal(words))
        throw ToolError(*refusal);
}

ToolOutput runAddText(OlvoMcp& mcp, const ToolArgs& args)
{
    EditorStore& store = ToolForms::store(mcp);
    const QString words = args.requiredString("text");
    requireWithinMaxLength(words);
    const double start = args.requiredSeconds("start");
    const double end = args.requiredSeconds("end");
    const double duration = store.project().duration();
    const double s = std::min(duration, std::max(0.0, start));
    const double e = std::min(duration, std::max(0.0, end));
    if (!(s < e))
        throw ToolError(QStringLiteral("end must be after start."));

    TextOverlay title = ToolForms::newTitle(words, s, e);
    ToolForms::applyTextStyle(args, title);
    title.lane = freeTextLane(store.project(), s, e - s);
    store.mutate([&](Project& p) { p.textOverlays.append(title); });
    return ToolOutput::jsonText(Json{{"id", ToolForms::uuidText(title.id).toStdString()}},
                                QStringLiteral("Added text \u201C") + words + QStringLiteral("\u201D"));
}

// Applies the updates to the texts of the project; the updates that name no
// text are listed in `notFound` by their id text, or "?".
void applyTextUpdates(Project& project, const QList<ToolArgs>& updates, QStringList* notFound)
{
    for (const ToolArgs& update : updates) {
        const std::optional<QString> idText = update.string("id");
        const std::optional<QUuid> id = idText ? ToolArgs::parseUuid(*idText) : std::nullopt;
        const auto text = id ? std::find_if(project.textOverlays.begin(), project.textOverlays.end(),
                                            [&](const TextOverlay& t) { return t.id == *id; })
                             : project.textOverlays.end();
        if (text == project.textOverlays.end()) {
            if (notFound)
                notFound->append(idText.value_or(QStringLiteral("?")));
            continue;
        }
        if (const std::optional<QString> words = update.string("text")) {
            text->text = *words;
            if (text->isCaption)
                text->captionSource = *words;
        }
        const std::optional<double> newStart = update.number("start");
        const std::optional<double> newEnd = update.number("end");
        const TimeRange current = text->timelineRange;
        const double start = std::max(0.0, newStart.value_or(current.start));
        const double end = newEnd ? *newEnd : (newStart ? start + current.duration : current.end());
        if (end > start)
            text->timelineRange = TimeRange{start, end - start};
        if (const std::optional<qint64> layer = update.wholeNumber("layer"))
            text->lane = *layer < 1 ? 0 : *layer - 1;
    }
    compactLanes(project);
}

ToolOutput runUpdateTexts(OlvoMcp& mcp, const ToolArgs& args)
{
    EditorStore& store = ToolForms::store(mcp);
    const QList<ToolArgs> updates = args.objects("updates");
    if (updates.isEmpty())
        throw ToolError(QStringLiteral("updates is empty."));
    for (const ToolArgs& update : updates) {
        if (const std::optional<QString> words = update.string("text"))
            requireWithinMaxLength(*words);
    }

    QStringList notFound;
    Project trial = store.project();
    applyTextUpdates(trial, updates, &notFound);
    store.mutateIfChanged([&](Project& p) { applyTextUpdates(p, updates, nullptr); });

    const qsizetype n = updates.size() - notFound.size();
    QString text = QStringLiteral("Updated ") + count(n) + QStringLiteral(" text(s).");
    if (!notFound.isEmpty())
        text += QStringLiteral(" Not found: ") + notFound.join(QStringLiteral(", "));
    return ToolOutput::text(text, QStringLiteral("Updated ") + count(n) + QStringLiteral(" texts"));
}

ToolOutput runStyleTexts(OlvoMcp& mcp, const ToolArgs& args)
{
    EditorStore& store = ToolForms::store(mcp);
    std::optional<QSet<QUuid>> ids;
    if (const std::optional<QStringList> listed = args.strings("target")) {
        ids.emplace();
        for (const QString& text : *listed) {
            if (const std::optional<QUuid> id = ToolArgs::parseUuid(text))
                ids->insert(*id);
        }
    }
    const QString kind = args.string("target").value_or(QStringLiteral("all"));
    const auto matches = [&](const TextOverlay& text) {
        if (ids)
            return ids->contains(text.id);
        if (kind == QStringLiteral("captions"))
            return text.isCaption;
        if (kind == QStringLiteral("titles"))
            return !text.isCaption;
        return true;
    };

    // A bad font or colour is refused before anything is touched.
    TextOverlay probe = ToolForms::newTitle(QString(), 0, 1);
    ToolForms::applyTextStyle(args, probe);

    const qsizetype n = std::count_if(store.project().textOverlays.begin(), store.project().textOverlays.end(), matches);
    if (n == 0)
        throw ToolError(QStringLiteral("No texts matched the target."));
    store.mutateIfChanged([&](Project& p) {
        for (TextOverlay& text : p.textOverlays) {
            if (matches(text))
                ToolForms::applyTextStyle(args, text);
        }
    });
    return ToolOutput::text(QStringLiteral("Restyled ") + count(n) + QStringLiteral(" text(s)."),
                            QStringLiteral("Restyled ") + count(n) + QStringLiteral(" texts"));
}

ToolOutput runDeleteTexts(OlvoMcp& mcp, const ToolArgs& args)
{
    EditorStore& store = ToolForms::store(mcp);
    QSet<QUuid> ids;
    for (const QString& text : args.strings("ids").value_or(QStringList())) {
        if (const std::optional<QUuid> id = ToolArgs::parseUuid(text))
            ids.insert(*id);
    }
    const bool allCaptions = args.boolean("all_captions").value_or(false);
    if (ids.isEmpty() && !allCaptions)
        throw ToolError(QStringLiteral("Pass ids or all_captions."));

    const qsizetype before = store.project().textOverlays.size();
    store.mutateIfChanged([&](Project& p) {
        p.textOverlays.removeIf(
            [&](const TextOverlay& text) { return ids.contains(text.id) || (allCaptions && text.isCaption); });
    });
    const qsizetype n = before - store.project().textOverlays.size();

    const Selection& selection = store.selection();
    if (selection.kind() == Selection::Kind::text && (allCaptions || ids.contains(*selection.id()))) {
        store.setMultiSelection({});
        store.setSelection(Selection());
    }
    return ToolOutput::text(QStringLiteral("Deleted ") + count(n) + QStringLiteral(" text(s)."),
                            QStringLiteral("Deleted ") + count(n) + QStringLiteral(" texts"));
}

Json typed(const char* type, const char* description = nullptr)
{
    Json schema{{"type", type}};
    if (description)
        schema["description"] = description;
    return schema;
}

// The text style arguments of style_texts, in their order.
void addStyleProperties(Json& properties)
{
    properties["font"] = typed("string");
    properties["size"] = typed("number");
    properties["color"] = typed("string");
    properties["background"] = typed("string");
    properties["shadow"] = typed("number");
    properties["x"] = typed("number");
    properties["y"] = typed("number");
    properties["scale"] = typed("number");
    properties["follows_clips"] = typed("boolean");
}

} // namespace

McpTool addText()
{
    Json properties = Json::object();
    properties["text"] = typed("string");
    properties["start"] = typed("number");
    properties["end"] = typed("number");
    properties["x"] = typed("number");
    properties["y"] = typed("number");
    properties["size"] = typed("number", "Font size, default 32.");
    properties["color"] = typed("string", "#RRGGBB");
    properties["background"] = typed("string", "#RRGGBB box behind the text, or omit.");
    properties["font"] = typed("string", "PostScript font name; see list_texts for the choices.");
    return makeRow({.name = "add_text", .title = "Add text", .description = "Adds a title over the video."},
                   std::move(properties), {QStringLiteral("text"), QStringLiteral("start"), QStringLiteral("end")},
                   [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runAddText(mcp, ToolArgs(args));
                   });
}

McpTool updateTexts()
{
    const Json item{{"type", "object"},
                    {"properties",
                     {{"id", typed("string")},
                      {"text", typed("string")},
                      {"start", typed("number")},
                      {"end", typed("number")},
                      {"layer", typed("integer", "Text layer, 1 = T1. Higher layers draw on top.")}}},
                    {"required", {"id"}}};
    return makeRow({.name = "update_texts",
                    .title = "Update texts",
                    .description = "Changes the words and/or timing of several texts at once (one undo step). Use "
                                   "for fixing transcription mistakes or retiming."},
                   Json{{"updates", {{"type", "array"}, {"items", item}}}}, {QStringLiteral("updates")},
                   [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runUpdateTexts(mcp, ToolArgs(args));
                   });
}

McpTool styleTexts()
{
    Json properties = Json::object();
    properties["target"] = Json{{"description", "'captions' | 'titles' | 'all' | [ids]"}};
    addStyleProperties(properties);
    return makeRow({.name = "style_texts",
                    .title = "Style texts",
                    .description = "Restyles texts in one step: target 'captions', 'titles', 'all', or a list of ids. "
                                   "Any of font, size, color, background ('none' removes it), shadow (0\u20131), x, y, "
                                   "scale, follows_clips."},
                   std::move(properties), {QStringLiteral("target")},
                   [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runStyleTexts(mcp, ToolArgs(args));
                   });
}

McpTool deleteTexts()
{
    Json properties = Json::object();
    properties["ids"] = Json{{"type", "array"}, {"items", typed("string")}};
    properties["all_captions"] = typed("boolean");
    return makeRow({.name = "delete_texts",
                    .title = "Delete texts",
                    .description = "Deletes texts by id, or every caption with all_captions=true.",
                    .destructive = true},
                   std::move(properties), {}, [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runDeleteTexts(mcp, ToolArgs(args));
                   });
}

} // namespace olvo::ToolRows
