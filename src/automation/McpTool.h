#pragma once

#include "automation/McpJson.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace olvo {

class OlvoMcp;

// The arguments of one tool call: the "arguments" object of the request as
// received (an empty object when it had none). Nothing checks it against the
// tool's schema; tools read it leniently.
class Args {
public:
    Args() = default;
    explicit Args(McpJson::Json raw);

    const McpJson::Json& raw() const { return m_raw; }

private:
    McpJson::Json m_raw = McpJson::Json::object();
};

// A tool's refusal: one complete sentence that tells the assistant what to
// pass instead. The endpoint answers it as a result with "isError" true.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const QString& message);

    QString message() const { return QString::fromUtf8(what()); }
};

// What a tool returns: MCP content items, the error flag, and one line for the
// activity log that the assistant never sees.
struct ToolOutput {
    std::vector<McpJson::Json> content;
    bool isError = false;
    QString summary;

    // One text item with the message; an error, logged with the message.
    static ToolOutput error(const QString& message);
    // One text item.
    static ToolOutput text(const QString& text, const QString& summary);
    // One text item holding the object as compact JSON.
    static ToolOutput jsonText(const McpJson::Json& object, const QString& summary);
};

// One row of the tool table.
struct McpTool {
    // The tool's body, called on the main thread with the endpoint (through
    // which it reaches the studio model and the plug-in host) and the call's
    // arguments. It may suspend (co_await) but must resume on the main thread.
    // It throws ToolError to refuse; any other exception's text becomes the
    // message as well.
    using Run = std::function<QCoro::Task<ToolOutput>(OlvoMcp& mcp, const Args& args)>;

    QString name;                 // unique in the table
    QString title;
    QString description;
    McpJson::Json properties = McpJson::Json::object(); // argument name to its schema object
    QStringList required;
    bool readOnly = false;        // runs even when edits are off
    bool destructive = false;     // announced to the assistant only
    Run run;

    // The entry of this tool in a tools/list answer.
    McpJson::Json descriptor() const;
};

// The tool table: built once, shared, never changed.
using McpToolTable = std::shared_ptr<const std::vector<McpTool>>;

} // namespace olvo
