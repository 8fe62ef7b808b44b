// The reading tools: an overview of the open project and its texts.
#include "automation/ToolRows.h"

#include "automation/ToolForms.h"
#include "document/EditorStore.h"
#include "engine/FontTable.h"

#include <algorithm>
#include <limits>

namespace olvo::ToolRows {

namespace {

using Json = McpJson::Json;

Json numberProperty(const char* description = nullptr)
{
    Json schema{{"type", "number"}};
    if (description)
        schema["description"] = description;
    return schema;
}

ToolOutput runGetProject(OlvoMcp& mcp)
{
    const EditorStore& store = ToolForms::store(mcp);
    // A copy, so that all lists and counts below describe the same state of the project.
    const Project project = store.project();
    Json clips = Json::array();
    // The position passed along is the main-track index, which the clip argument of other tools
    // accepts in place of the UUID.
    for (qsizetype i = 0; i < project.videoClips.size(); ++i)
        clips.push_back(ToolForms::clipJSON(i, project.videoClips[i]));
    Json overlays = Json::array();
    for (const OverlayClip& overlay : project.overlays)
        overlays.push_back(ToolForms::overlayJSON(overlay));
    Json audio = Json::array();
    for (const AudioClip& clip : project.audioClips)
        audio.push_back(ToolForms::audioJSON(clip));
    Json stickers = Json::array();
    for (const StickerOverlay& sticker : project.stickers)
        stickers.push_back(ToolForms::stickerJSON(sticker));
    // Captions and titles share one list and differ only in this flag, so the titles reported
    // below are simply the remainder: 12 texts with 9 captions give 3 titles.
    const auto captions = std::count_if(project.textOverlays.begin(), project.textOverlays.end(),
                                        [](const TextOverlay& text) { return text.isCaption; });
    // Drops the fraction of a side, so 1079.9 gives 1079. Values that are not finite or reach 1e15
    // give 0, because converting a double outside the range of the integer type is undefined.
    const auto wholePixels = [](double side) {
        return std::isfinite(side) && std::fabs(side) < 1e15 ? qint64(std::trunc(side)) : qint64(0);
    };

    const Json result{
        {"name", project.name.toStdString()},
        {"id", ToolForms::uuidText(project.id).toStdString()},
        {"format", rawValue(project.aspectRatio).toStdString()},
        {"render_size", (QString::number(wholePixels(project.renderSize.width)) + u'x'
                         + QString::number(wholePixels(project.renderSize.height))).toStdString()},
        {"duration", ToolForms::twoDecimals(project.duration())},
        {"playhead", ToolForms::twoDecimals(store.playhead())},
        {"selection", ToolForms::selectionText(store).toStdString()},
        {"clips", clips},
        {"overlays", overlays},
        {"audio", audio},
        {"captions", captions},
        {"titles", project.textOverlays.size() - captions},
        {"stickers", stickers},
        {"can_undo", !store.undoStack().isEmpty()},
    };
    return ToolOutput::jsonText(result, QStringLiteral("Read project (") + QString::number(project.videoClips.size())
                                            + QStringLiteral(" clips)"));
}

// Filters the texts by kind and time, sorts them by start and only then applies the limit, so a
// cut list holds the earliest matches. The styles and the count are taken from all matches, not
// just from those listed.
ToolOutput runListTexts(OlvoMcp& mcp, const ToolArgs& args)
{
    const Project project = ToolForms::store(mcp).project();
    const QString kind = args.string("kind").value_or(QStringLiteral("all"));
    // Missing bounds become infinities, so the comparisons below need no special case for an open
    // end.
    const double from = args.number("from").value_or(-std::numeric_limits<double>::infinity());
    const double to = args.number("to").value_or(std::numeric_limits<double>::infinity());
    // At least one text is allowed through: a limit of 0 or less counts as 1.
    const qint64 limit = std::max<qint64>(1, args.wholeNumber("limit").value_or(300));

    QList<TextOverlay> kept;
    for (const TextOverlay& text : project.textOverlays) {
        // For "captions" the left comparison is true and matches texts flagged as captions; for
        // "titles" it is false and matches the others.
        const bool kindMatches = kind == QStringLiteral("all") || (kind == QStringLiteral("captions")) == text.isCaption;
        // Keeps texts that overlap the range, not only those inside it. Both bounds are exclusive:
        // with from 4 and to 8, a text over 3 to 5 is kept, while one over 2 to 4 or 8 to 9 is
        // not.
        if (kindMatches && text.timelineRange.end() > from && text.timelineRange.start < to)
            kept.append(text);
    }
    // Stable, so texts that start together stay in the project's order and repeated calls list
    // them alike.
    std::stable_sort(kept.begin(), kept.end(), [](const TextOverlay& a, const TextOverlay& b) {
        return a.timelineRange.start < b.timelineRange.start;
    });

    Json texts = Json::array();
    for (qsizetype i = 0; i < kept.size() && i < limit; ++i)
        texts.push_back(ToolForms::textJSON(kept[i]));
    // The catalogue's font names go with every reply, whatever the filter, so a caller can choose
    // one before styling a text.
    Json fonts = Json::array();
    for (const FontChoice& choice : fontChoices())
        fonts.push_back(choice.name.toStdString());
    // The count is taken before the limit: 400 matches with a limit of 300 give a count of 400,
    // 300 entries and the truncated flag.
    Json result{{"count", kept.size()}, {"texts", texts}, {"fonts", fonts}};
    // The earliest matching caption stands for the caption style, even if the limit left it out of
    // the list. Without a match the key is absent, and the title style below works the same way.
    const auto caption = std::find_if(kept.begin(), kept.end(), [](const TextOverlay& t) { return t.isCaption; });
    if (caption != kept.end())
        result["caption_style"] = ToolForms::styleJSON(*caption);
    const auto title = std::find_if(kept.begin(), kept.end(), [](const TextOverlay& t) { return !t.isCaption; });
    if (title != kept.end())
        result["title_style"] = ToolForms::styleJSON(*title);
    if (limit < kept.size())
        result["truncated"] = true;
    // The limit may exceed the number of matches, so the smaller of the two is what was really
    // listed.
    return ToolOutput::jsonText(result, QStringLiteral("Read ") + QString::number(std::min<qint64>(limit, kept.size()))
                                            + QStringLiteral(" texts"));
}

} // namespace

// The common constructor of the tool rows. The spec carries the fixed texts and flags; schema,
// required names and handler are taken by value and moved into the tool. The texts are decoded as
// UTF-8, which the dashes in some descriptions need.
McpTool makeRow(const RowSpec& spec, McpJson::Json properties, QStringList required, McpTool::Run run)
{
    McpTool tool;
    tool.name = QString::fromUtf8(spec.name);
    tool.title = QString::fromUtf8(spec.title);
    tool.description = QString::fromUtf8(spec.description);
    tool.properties = std::move(properties);
    tool.required = std::move(required);
    tool.readOnly = spec.readOnly;
    tool.destructive = spec.destructive;
    tool.run = std::move(run);
    return tool;
}

McpTool getProject()
{
    return makeRow({.name = "get_project",
                    .title = "Get project",
                    .description = "Overview of the open project: name, format, duration, playhead, selection, every "
                                   "main-track clip (id, index, start, end, speed, volume), audio clips, stickers and "
                                   "text counts.",
                    .readOnly = true},
                   Json::object(), {}, [](OlvoMcp& mcp, const Args&) -> QCoro::Task<ToolOutput> {
                       co_return runGetProject(mcp);
                   });
}

McpTool listTexts()
{
    // All four filters are optional, as the empty list of required names below says; the handler
    // supplies the defaults described here, so the two must be changed together.
    Json properties = Json::object();
    properties["kind"] = {{"type", "string"}, {"enum", {"all", "captions", "titles"}}, {"description", "Default all."}};
    properties["from"] = numberProperty("Only texts ending after this time.");
    properties["to"] = numberProperty("Only texts starting before this time.");
    properties["limit"] = {{"type", "integer"}, {"description", "Default 300."}};
    return makeRow({.name = "list_texts",
                    .title = "List texts",
                    .description = "Texts on the timeline with id, start, end and words. Filter by kind and time "
                                   "range. Includes the current caption style.",
                    .readOnly = true},
                   std::move(properties), {}, [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runListTexts(mcp, ToolArgs(args));
                   });
}

} // namespace olvo::ToolRows
