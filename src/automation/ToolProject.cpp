// The tools that act on the project as a whole or on the studio around it:
// format, playhead, history, stored projects and saving.
#include "automation/ToolRows.h"

#include "automation/ToolForms.h"
#include "document/EditorStore.h"
#include "engine/Theme.h"
#include "studio/StudioModel.h"

#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace olvo::ToolRows {

namespace {

using Json = McpJson::Json;

constexpr qsizetype listedProjects = 50;

// Used twice when opening a project: for text that does not parse as a UUID, and for a valid UUID
// that is neither stored nor open.
const QString noProject = QStringLiteral("No project with that id \u2014 see list_projects.");

// Joins the ratios with commas and puts " or " before the last, so A, B and C read "A, B or C".
// The same text serves the error of set_format and its tool description, which keeps the two in
// step with the enumeration.
QString ratioList()
{
    QStringList ratios;
    for (const AspectRatio ratio : allCases<AspectRatio>())
        ratios.append(rawValue(ratio));
    // Taking the last entry off requires a non-empty list, and the sentence reads properly only
    // with at least two ratios.
    const QString last = ratios.takeLast();
    return ratios.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

ToolOutput runSetFormat(OlvoMcp& mcp, const ToolArgs& args)
{
    EditorStore& store = ToolForms::store(mcp);
    const QString given = args.requiredString("ratio");
    const std::optional<AspectRatio> ratio = fromRawValue<AspectRatio>(given);
    // An unknown ratio is refused here, before anything in the store is touched.
    if (!ratio)
        throw ToolError(QStringLiteral("ratio must be one of ") + ratioList() + u'.');

    // The store's edit, tried on a copy first: choosing the shape the project
    // already has records no step.
    Project trial = store.project();
    // The longer side is carried over to the new shape, whichever way the frame lies: 1920 x 1080
    // and 1080 x 1920 both give 1920.
    const double longSide = std::max(trial.renderSize.width, trial.renderSize.height);
    trial.aspectRatio = *ratio;
    trial.renderSize = renderSize(*ratio, longSide);
    // Whole projects are compared, not just the ratios, so a project that has the ratio but a
    // different render size still gets the edit.
    if (!(trial == store.project()))
        store.setAspectRatio(*ratio);
    const QString raw = rawValue(*ratio);
    return ToolOutput::text(QStringLiteral("Format is now ") + raw + u'.', QStringLiteral("Format ") + raw);
}

ToolOutput runSeek(OlvoMcp& mcp, const ToolArgs& args)
{
    EditorStore& store = ToolForms::store(mcp);
    const double time = args.requiredSeconds("time");
    // Times outside the project are pulled to its ends instead of being refused: in a project of
    // 10 s, 12.5 becomes 10 and -3 becomes 0. The reply names the clamped time, so the caller
    // learns where the playhead was really sent.
    const double t = std::min(store.project().duration(), std::max(0.0, time));
    store.seek(t);
    return ToolOutput::text(QStringLiteral("Playhead at ") + ToolForms::twoDecimalsText(t) + QStringLiteral(" s."),
                            QStringLiteral("Seek ") + formatClock(t));
}

enum class Direction { undo, redo };

// Serves both undo and redo. Running out of steps is not an error: the reply gives the number
// really made, which may be 0, and the duration that results.
ToolOutput runHistory(OlvoMcp& mcp, const ToolArgs& args, Direction direction)
{
    EditorStore& store = ToolForms::store(mcp);
    // A missing count means one step, and 0 or a negative count is raised to 1. The upper bound
    // keeps a huge request within the depth of the history.
    const qint64 steps = std::clamp<qint64>(args.wholeNumber("steps").value_or(1), 1, EditorStore::kUndoLimit);
    qint64 made = 0;
    // The stack is looked at again before each step, because each step changes it. Asked for 5
    // steps with 2 on the stack, the loop stops with made at 2.
    while (made < steps) {
        if (direction == Direction::undo) {
            if (store.undoStack().isEmpty())
                break;
            store.undo();
        } else {
            if (store.redoStack().isEmpty())
                break;
            store.redo();
        }
        ++made;
    }
    const QString verb = direction == Direction::undo ? QStringLiteral("Undid") : QStringLiteral("Redid");
    const QString count = QString::number(made);
    return ToolOutput::text(verb + u' ' + count + QStringLiteral(" step(s). Duration ")
                                + ToolForms::twoDecimalsText(store.project().duration()) + QStringLiteral(" s."),
                            verb + u' ' + count);
}

// The stored projects are read on a worker thread: the window stays
// responsive however many there are.
QCoro::Task<ToolOutput> runListProjects(OlvoMcp& mcp)
{
    StudioModel& studio = ToolForms::studio(mcp);
    // Taken before the wait, so that neither the studio nor the endpoint is touched after it;
    // either may have gone by then.
    const QUuid openID = studio.store().project().id;
    const QFuture<StoredProjects> reading = studio.readStoredProjects();
    const StoredProjects stored = co_await reading;
    const QList<Project>& projects = stored.projects;
    Json items = Json::array();
    // Lists at most the first 50 projects, in the order the read returned them.
    for (qsizetype i = 0; i < projects.size() && i < listedProjects; ++i)
        items.push_back(ToolForms::projectJSON(projects[i], openID));
    // Counts the entries listed, not the projects stored: with 60 stored it says 50.
    const QString count = QString::number(items.size());
    co_return ToolOutput::jsonText(Json{{"projects", items}},
                                   QStringLiteral("Listed ") + count + QStringLiteral(" projects"));
}

// Turns a save result into the end of a sentence; an empty string means the save succeeded. An
// error takes precedence over a deleted project. Opening a project does not use this, since a
// deleted project must not stop it there.
QString saveFailure(const StudioModel::SaveResult& result)
{
    if (result.error)
        return *result.error;
    if (result.projectDeleted)
        return QStringLiteral("the project was deleted");
    return {};
}

QCoro::Task<ToolOutput> runOpenProject(OlvoMcp& mcp, ToolArgs args)
{
    // A guarded pointer, because the studio may be destroyed during the wait below; a plain
    // reference would then dangle. The arguments are taken by value so that they live in the
    // coroutine's own frame.
    const QPointer<StudioModel> studio(&ToolForms::studio(mcp));
    const QString given = args.requiredString("id");
    // The id is parsed before the save, so a malformed one is refused without writing anything.
    const std::optional<QUuid> id = ToolArgs::parseUuid(given);
    if (!id)
        throw ToolError(noProject);

    // The open project is written first, so that the stored copy of it is its
    // newest state; opening it then keeps it as it is in the editor.
    // (A deleted open project has nothing left to keep: the studio has moved
    // to a new project and opening goes on.)
    const std::optional<QString> failure = studio->saveNow().error;

    // A failed save is not reported yet: the message needs the name of the project asked for,
    // which is known only after this read.
    const QFuture<StoredProjects> reading = studio->readStoredProjects();
    const StoredProjects stored = co_await reading;
    // Must come before any further use of the studio, which the wait may have outlived.
    if (!studio)
        throw ToolError(QStringLiteral("No project is open in Olvo Studio."));
    const QList<Project>& projects = stored.projects;
    const auto found = std::find_if(projects.begin(), projects.end(), [&](const Project& p) { return p.id == *id; });
    // Asked after the wait, as the user may have switched projects meanwhile. The open project
    // counts as found even when the stored list lacks it.
    const bool isOpen = studio->store().project().id == *id;
    if (found == projects.end() && !isOpen)
        throw ToolError(noProject);
    // When the project is open, the search may have ended at end(), so the name must come from the
    // editor; found is dereferenced only when the project is not the open one.
    const QString name = isOpen ? studio->store().project().name : found->name;
    // Checked after the lookup, so an unknown id is reported as such even if the save failed too.
    // Throwing here leaves the editor on the current project, whose changes are not stored.
    if (failure) {
        throw ToolError(QStringLiteral("Couldn't open \u201C") + name
                        + QStringLiteral("\u201D \u2014 saving the current project failed: ") + *failure);
    }

    // Done for an already open project as well: the editor is brought forward though nothing is
    // loaded.
    studio->setWorkspace(Workspace::studio);
    if (!isOpen) {
        // The warnings are looked up by project id; a project without an entry passes a
        // default-constructed value.
        studio->open(*found, stored.warnings.value(*id));
        // Success is judged by which project the store holds afterwards, so "Opened" is never
        // claimed while another one is still there.
        if (studio->store().project().id != *id)
            throw ToolError(QStringLiteral("Couldn't open \u201C") + name + QStringLiteral("\u201D."));
    }
    co_return ToolOutput::text(QStringLiteral("Opened \u201C") + name + QStringLiteral("\u201D."),
                               QStringLiteral("Opened ") + name);
}

ToolOutput runSave(OlvoMcp& mcp)
{
    // Unlike opening, an explicit save treats a deleted project as a failure, because nothing was
    // kept.
    const QString failure = saveFailure(ToolForms::studio(mcp).saveNow());
    if (!failure.isEmpty())
        throw ToolError(QStringLiteral("Couldn't save \u2014 ") + failure);
    return ToolOutput::text(QStringLiteral("Saved."), QStringLiteral("Saved"));
}

} // namespace

McpTool setFormat()
{
    Json ratios = Json::array();
    for (const AspectRatio ratio : allCases<AspectRatio>())
        ratios.push_back(rawValue(ratio).toStdString());
    // Built at run time from the ratios, so it is assigned to the finished tool below; the row
    // itself is made with an empty description.
    const std::string description =
        "Changes the frame shape of the project to " + ratioList().toStdString() + ".";
    McpTool tool = makeRow({.name = "set_format", .title = "Set format", .description = ""},
                           Json{{"ratio", {{"type", "string"}, {"enum", ratios}}}}, {QStringLiteral("ratio")},
                           [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                               // The work is synchronous; co_return only makes the lambda a
                               // coroutine, so a ToolError thrown inside reaches the caller when
                               // it awaits the task.
                               co_return runSetFormat(mcp, ToolArgs(args));
                           });
    tool.description = QString::fromStdString(description);
    return tool;
}

McpTool seek()
{
    return makeRow({.name = "seek",
                    .title = "Move playhead",
                    .description = "Moves the playhead (what the user sees in the preview) to a time.",
                    .readOnly = true},
                   Json{{"time", {{"type", "number"}}}}, {QStringLiteral("time")},
                   [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runSeek(mcp, ToolArgs(args));
                   });
}

McpTool undo()
{
    return makeRow({.name = "undo", .title = "Undo", .description = "Undoes the last edits (yours or the user's)."},
                   Json{{"steps", {{"type", "integer"}, {"description", "Default 1."}}}}, {},
                   [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runHistory(mcp, ToolArgs(args), Direction::undo);
                   });
}

McpTool redo()
{
    return makeRow({.name = "redo", .title = "Redo", .description = "Redoes undone edits."},
                   Json{{"steps", {{"type", "integer"}}}}, {},
                   [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       co_return runHistory(mcp, ToolArgs(args), Direction::redo);
                   });
}

McpTool listProjects()
{
    return makeRow({.name = "list_projects",
                    .title = "List projects",
                    .description = "Saved projects (drafts), newest first, with ids.",
                    .readOnly = true},
                   Json::object(), {}, [](OlvoMcp& mcp, const Args&) -> QCoro::Task<ToolOutput> {
                       co_return co_await runListProjects(mcp);
                   });
}

McpTool openProject()
{
    return makeRow({.name = "open_project",
                    .title = "Open project",
                    .description = "Opens a saved project by id in the editor (the current one is saved first)."},
                   Json{{"id", {{"type", "string"}}}}, {QStringLiteral("id")},
                   [](OlvoMcp& mcp, const Args& args) -> QCoro::Task<ToolOutput> {
                       // The arguments are copied into the inner coroutine, which reads them on
                       // its own side of the wait and does not depend on the call's object.
                       co_return co_await runOpenProject(mcp, ToolArgs(args));
                   });
}

McpTool save()
{
    return makeRow({.name = "save", .title = "Save", .description = "Saves the project now (it also autosaves after every edit)."},
                   Json::object(), {}, [](OlvoMcp& mcp, const Args&) -> QCoro::Task<ToolOutput> {
                       co_return runSave(mcp);
                   });
}

} // namespace olvo::ToolRows
