/*
 * Builds the JSON that a client sees of a tool: the content items of its result and the entry that
 * describes it. The ToolOutput factories wrap their text in a single item through one helper and
 * differ in the error flag and the log summary. Text is converted from QString to UTF-8 on its way
 * into the JSON.
 */
#include "automation/McpTool.h"

namespace olvo {

namespace {

McpJson::Json textItem(const QString& text)
{
    return McpJson::Json{{"type", "text"}, {"text", text.toStdString()}};
}

} // namespace

// A value that isn't an object, such as null or an array, becomes {}, so tools can look up names
// in raw() without checking its type.
Args::Args(McpJson::Json raw)
    : m_raw(raw.is_object() ? std::move(raw) : McpJson::Json::object())
{
}

ToolError::ToolError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

ToolOutput ToolOutput::error(const QString& message)
{
    return ToolOutput{.content = {textItem(message)}, .isError = true, .summary = message};
}

ToolOutput ToolOutput::text(const QString& text, const QString& summary)
{
    return ToolOutput{.content = {textItem(text)}, .isError = false, .summary = summary};
}

ToolOutput ToolOutput::jsonText(const McpJson::Json& object, const QString& summary)
{
    return ToolOutput{.content = {textItem(QString::fromStdString(McpJson::serialize(object)))},
                      .isError = false,
                      .summary = summary};
}

McpJson::Json McpTool::descriptor() const
{
    // Starts as an explicit array so that a tool without required arguments reports [] and not
    // null.
    McpJson::Json requiredList = McpJson::Json::array();
    for (const QString& name : required)
        requiredList.push_back(name.toStdString());
    return McpJson::Json{
        {"name", name.toStdString()},
        {"title", title.toStdString()},
        {"description", description.toStdString()},
        {"inputSchema",
         {{"type", "object"},
          {"properties", properties.is_object() ? properties : McpJson::Json::object()},
          {"required", std::move(requiredList)}}},
        {"annotations",
         {{"title", title.toStdString()},
          {"readOnlyHint", readOnly},
          {"destructiveHint", destructive},
          {"idempotentHint", readOnly},
          {"openWorldHint", false}}},
    };
}

} // namespace olvo
