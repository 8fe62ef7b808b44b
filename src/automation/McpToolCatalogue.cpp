#include "automation/OlvoMcp.h"
#include "automation/ToolRows.h"

namespace olvo {

// The rows of the application's tool table, in the order that tools/list
// reports them. Built once, on first use, in a thread-safe way.
McpToolTable OlvoMcp::catalogue()
{
    static const McpToolTable table = std::make_shared<const std::vector<McpTool>>(std::vector<McpTool>{
        ToolRows::getProject(),
        ToolRows::listTexts(),
        ToolRows::getTranscript(),
        ToolRows::getFrame(),
        ToolRows::analyzeCuts(),
        ToolRows::cut(),
        ToolRows::split(),
        ToolRows::trimClip(),
        ToolRows::deleteClip(),
        ToolRows::setClip(),
        ToolRows::addText(),
        ToolRows::updateTexts(),
        ToolRows::styleTexts(),
        ToolRows::deleteTexts(),
        ToolRows::generateCaptions(),
        ToolRows::setFormat(),
        ToolRows::seek(),
        ToolRows::undo(),
        ToolRows::redo(),
        ToolRows::listProjects(),
        ToolRows::openProject(),
        ToolRows::save(),
    });
    return table;
}

} // namespace olvo
