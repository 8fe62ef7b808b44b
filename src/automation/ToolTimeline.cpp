// The timeline editing tools: cut, split, trim, delete and change
// main-track clips. Each decides on a copy before it edits, so a call that
// fails or changes nothing leaves the history as it was.
#include "automation/ToolRows.h"

#include "automation/ToolForms.h"
#include "document/EditorStore.h"
#include "document/TimelineCuts.h"
#include "engine/Theme.h"

#include <algorithm>

namespace olvo::ToolRows {

namespace {

using Json = McpJson::Json;

QString seconds(double value)
{
    return ToolForms::twoDecimalsText(value);
}

ToolOutput runCut(OlvoMcp& mcp, const ToolArgs& args)
{
    EditorStore& store = ToolForms::store(mcp);
    const double duration = store.project().duration();
    QList<TimeRange> ranges;
    const QList<ToolArgs> given = args.objects("ranges");
    for (const ToolArgs& range : given) {
        const double start = range.requiredSeconds("start");
        const double end = range.requiredSeconds("end");
        const double s = std::min(duration, std::max(0.0, start));
        const double e = std::min(duration, std::max(0.0, end));
        if (!(e > s))
            throw ToolError(QStringLiteral("Each range needs end > start."));
        ranges.append(TimeRange{s, e - s});
    }
    if (ranges.isEmpty())
        throw ToolError(QStringLiteral("ranges is empty."));

    Project trial = store.project();
    removeCutRanges(trial, ranges);
    if (!(trial == store.project()))
        store.applyCuts(ranges);
    const double after = store.project().duration();
    const QString removed = seconds(duration - after);
    const QString count = QString::number(ranges.size());
    return ToolOutput::text(QStringLiteral("Cut ") + count + QStringLiteral(" range(s), ") + removed
                                + QStringLiteral(" s removed. Duration now ") + seconds(after)
                                + QStringLiteral(" s. Later times have shifted \u2014 re-read before further cuts."),
                            QStringLiteral("Cut ") + count + QStringLiteral(" ranges (\u2212") + removed
                                + QStringLiteral(" s)"));
}

ToolOutput runSplit(OlvoMcp& mcp, const ToolArgs& args)
{
    EditorStore& store = ToolForms::store(mcp);
    const double time = args.requiredSeconds("time");
    const double t = std::min(store.project().duration(), std::max(0.0, time));
    const qsizetype clipsBefore = store.project().videoClips.size();
    store.setPlayhead(t);
    store.splitAtPlayhead();
    store.seek(t);
    if (store.project().videoClips.size() <= clipsBefore)
        throw ToolError(QStringLiteral("Nothing to split there (too close to a cut, or no clip)."));
    return ToolOutput::text(QStringLiteral("Split at ") + seconds(t) + QStringLiteral(" s."),
                            QStringLiteral("Split at ") + formatClock(t));
}

ToolOutput runTrimClip(OlvoMcp& mcp, const ToolArgs& args)
{
    EditorStore& store = ToolForms::store(mcp);
    const VideoClip clip = ToolForms::resolveClip(args, store.project());
    const QString edgeText = args.requiredString("edge");
    TrimEdge edge;
    if (edgeText.compare(QStringLiteral("start"), Qt::CaseInsensitive) == 0)
        edge = TrimEdge::leading;
    else if (edgeText.compare(QStringLiteral("end"), Qt::CaseInsensitive) == 0)
        edge = TrimEdge::trailing;
    else
        throw ToolError(QStringLiteral("edge is start or end, got ") + edgeText + u'.');
    const double time = args.requiredSeconds("time");

    const AssetDurationLookup lookup = store.assetDurationLookup();
    store.mutateIfChanged([&](Project& p) { trimClip(p, clip.id, edge, time, lookup); });

    const Project& project = store.project();
    TimeRange range = clip.timelineRange;
    for (const VideoClip& candidate : project.videoClips) {
        if (candidate.id == clip.id) {
            range = candidate.timelineRange;
            break;
        }
    }
    return ToolOutput::text(QStringLiteral("Clip now ") + seconds(range.start) + QStringLiteral("\u2013")
                                + seconds(range.end()) + QStringLiteral(". Duration ")
                                + seconds(project.duration()) + QStringLiteral(" s."),
                            QStringLiteral("Trimmed clip ")
                                + (edge == TrimEdge::leading ? QStringLiteral("start") : QStringLiteral("end")));
}

ToolOutput runDeleteClip(OlvoMcp& mcp, const ToolArgs& args)
{
    EditorStore& store = ToolForms::store(mcp);
    const VideoClip clip = ToolForms::resolveClip(args, store.project());
    store.mutate([&](Project& p) {
        p.videoClips.removeIf([&](const VideoClip& c) { return c.id == clip.id; });
        p.rippleMainTrack();
    });
    if (store.selection() == Selection::videoClip(clip.id)) {
        store.setMultiSelection({});
        store.setSelection(Selection());
    }
    return ToolOutput::text(QStringLiteral("Deleted. Duration now ") + seconds(store.project().duration())
                                + QStringLiteral(" s."),
                            QStringLiteral("Deleted a clip"));
}

ToolOutput runSetClip(OlvoMcp& mcp, const ToolArgs& args)
{
    EditorStore& store = ToolForms::store(mcp);
    const VideoClip clip = ToolForms::resolveClip(args, store.project());
    QStringList changes;

    if (const std::optional<double> speed = args.number("speed")) {
        const double clamped = std::clamp(*speed, 0.1, 10.0);
        store.mutateIfChanged([&](Project& p) { setClipSpeed(p, clip.id, clamped); });
        changes.append(QStringLiteral("speed ") + ToolForms::echoNumber(*speed));
    }

    const std::optional<double> volume = args.number("volume");
    const std::optional<bool> reversed = args.boolean("reversed");
    if (volume || reversed) {
        store.mutateIfChanged([&](Project& p) {
            for (VideoClip& c : p.videoClips) {
                if (c.id != clip.id)
                    continue;
                if (volume)
                    c.volume.base = std::clamp(*volume, 0.0, 2.0);
                if (reversed)
                    c.isReversed = *reversed;
                break;
            }
        });
        if (volume)
            changes.append(QStringLiteral("volume ") + ToolForms::echoNumber(*volume));
        if (reversed)
            changes.append(*reversed ? QStringLiteral("reversed") : QStringLiteral("forward"));
    }

    if (changes.isEmpty())
        throw ToolError(QStringLiteral("Pass speed, volume or reversed."));
    const QString joined = changes.join(QStringLiteral(", "));
    return ToolOutput::text(QStringLiteral("Clip: ") + joined + u'.', joined);
}

Json rangesProperty()
{
    return Json{{"type", "array"},
                {"items",
                 {{"type", "object"},
                  {"properties", {{"start", {{"type", "number"}}}, {"end", {{"type", "number"}}}}},
                  {"required", {"start", "end"}}}}};
}

} // namespace

McpTool cut()
{
    return makeRow({.name = "cut",
                    .title = "Cut ranges",
                    .description = "Removes time ranges from the whole edit and closes the gaps (ripple delete): "
                                   "footage, audio, texts and stickers inside them go, everything after moves "
                                   "earlier. All ranges are in current timeline time and applied together as one "
                                   "undo step.",
                    .destructive = true},
                   Json{{"ranges", rangesProperty()}}, {QStringLiteral("ranges")},
                   [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runCut(mcp, ToolArgs(args));
                   });
}

McpTool split()
{
    return makeRow({.name = "split",
                    .title = "Split clip",
                    .description = "Splits the main-track clip under a time into two clips."},
                   Json{{"time", {{"type", "number"}}}}, {QStringLiteral("time")},
                   [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runSplit(mcp, ToolArgs(args));
                   });
}

McpTool trimClip()
{
    Json properties = Json::object();
    properties["clip"] = {{"type", "string"}, {"description", "Clip id or index from get_project."}};
    properties["edge"] = {{"type", "string"}, {"enum", {"start", "end"}}};
    properties["time"] = {{"type", "number"}};
    return makeRow({.name = "trim_clip",
                    .title = "Trim clip",
                    .description = "Moves a clip's start or end edge to a timeline time. Clips after it close up."},
                   std::move(properties), {QStringLiteral("clip"), QStringLiteral("edge"), QStringLiteral("time")},
                   [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runTrimClip(mcp, ToolArgs(args));
                   });
}

McpTool deleteClip()
{
    return makeRow({.name = "delete_clip",
                    .title = "Delete clip",
                    .description = "Deletes a main-track clip; the clips after it close the gap.",
                    .destructive = true},
                   Json{{"clip", {{"type", "string"}, {"description", "Clip id or index."}}}},
                   {QStringLiteral("clip")}, [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runDeleteClip(mcp, ToolArgs(args));
                   });
}

McpTool setClip()
{
    Json properties = Json::object();
    properties["clip"] = {{"type", "string"}};
    properties["speed"] = {{"type", "number"}};
    properties["volume"] = {{"type", "number"}};
    properties["reversed"] = {{"type", "boolean"}};
    return makeRow({.name = "set_clip",
                    .title = "Set clip properties",
                    .description = "Changes a main-track clip: speed (0.1\u201310, keeps the same footage), volume "
                                   "(0\u20132, 1 = original), reversed."},
                   std::move(properties), {QStringLiteral("clip")},
                   [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runSetClip(mcp, ToolArgs(args));
                   });
}

} // namespace olvo::ToolRows
