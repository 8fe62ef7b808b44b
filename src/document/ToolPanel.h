#pragma once

#include "document/EditorTool.h"

#include <optional>

namespace olvo {

// The tool panel open in the editor: the panel of one tool, or none. Two
// panels are equal when both are none or both show the same tool.
class ToolPanel {
public:
    ToolPanel() = default; // no panel

    static ToolPanel forTool(EditorTool tool) { return ToolPanel(tool); }

    bool isNone() const { return !m_tool.has_value(); }
    std::optional<EditorTool> tool() const { return m_tool; }

    friend bool operator==(const ToolPanel&, const ToolPanel&) = default;

private:
    explicit ToolPanel(EditorTool tool)
        : m_tool(tool)
    {
    }

    std::optional<EditorTool> m_tool;
};

} // namespace olvo
