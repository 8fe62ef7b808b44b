/*
 * Prepares a test process for the automation tests and supplies fake tools with predictable
 * results, errors and timing. The environment changes act on the whole process, so they must come
 * before anything connects to the session bus. Each call for a table builds a new one, but the
 * counter behind the `wait` tool is shared by every table in the process.
 */
#include "automation/AutomationTestSupport.h"

#include "support/FreshSettings.h"

#include <QDir>
#include <QSettings>

#include <qcoro/qcorotimer.h>

#include <atomic>
#include <stdexcept>

namespace olvo::test {

namespace {
// Nothing resets this, so a test that follows other `wait` calls has to compare two readings.
std::atomic<int> waitCalls = 0;
} // namespace

int waitToolsStarted()
{
    return waitCalls;
}

void useFreshSettings()
{
    clearSettingsOf(QStringLiteral("Olvo Automation Tests"));
}

void makeKeyringUnreachable()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + QDir::tempPath() + "/olvo-no-bus-here/bus").toLocal8Bit());
    qunsetenv("DISPLAY");
}

McpToolTable fakeToolTable()
{
    auto tools = std::make_shared<std::vector<McpTool>>();
    auto add = [&](QString name, bool readOnly, McpTool::Run run) {
        McpTool tool;
        tool.name = name;
        tool.title = name.toUpper();
        tool.description = QStringLiteral("The ") + name + QStringLiteral(" tool.");
        tool.readOnly = readOnly;
        tool.run = std::move(run);
        tools->push_back(std::move(tool));
    };
    add("echo", true, [](OlvoMcp&, const Args& args) -> QCoro::Task<ToolOutput> {
        co_return ToolOutput::jsonText(args.raw(), QStringLiteral("echoed"));
    });
    add("edit", false, [](OlvoMcp&, const Args&) -> QCoro::Task<ToolOutput> {
        co_return ToolOutput::text(QStringLiteral("edited"), QStringLiteral("made an edit"));
    });
    add("refuse", true, [](OlvoMcp&, const Args&) -> QCoro::Task<ToolOutput> {
        // The co_return below is never reached, but it makes the lambda a coroutine: the exception
        // then travels in the task and surfaces where that is awaited, not at the call itself.
        throw ToolError(QStringLiteral("Pass a clip instead."));
        co_return ToolOutput{};
    });
    add("crash", true, [](OlvoMcp&, const Args&) -> QCoro::Task<ToolOutput> {
        throw std::runtime_error("boom");
        co_return ToolOutput{};
    });
    add("soft", true, [](OlvoMcp&, const Args&) -> QCoro::Task<ToolOutput> {
        ToolOutput output = ToolOutput::text(QStringLiteral("not quite"), QStringLiteral("soft failure"));
        output.isError = true;
        co_return output;
    });
    add("wait", true, [](OlvoMcp&, const Args&) -> QCoro::Task<ToolOutput> {
        // Counted before the sleep, so a test can tell that a call is under way while it is still
        // unanswered.
        ++waitCalls;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        co_return ToolOutput::text(QStringLiteral("waited"), QStringLiteral("waited"));
    });
    add("where", true, [](OlvoMcp&, const Args&) -> QCoro::Task<ToolOutput> {
        const bool main = QThread::currentThread() == QCoreApplication::instance()->thread();
        co_return ToolOutput::text(main ? QStringLiteral("main") : QStringLiteral("elsewhere"), {});
    });
    // back() is the tool added last, here `where`. A tool added after it would take over this
    // schema, with its required number `x`.
    tools->back().properties = McpJson::Json{{"x", {{"type", "number"}, {"description", "A number."}}}};
    tools->back().required = QStringList{"x"};
    return tools;
}

} // namespace olvo::test
