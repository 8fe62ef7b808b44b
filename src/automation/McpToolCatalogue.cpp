#include "automation/OlvoMcp.h"

namespace olvo {

// The rows of the application's tool table, in the order that tools/list
// reports them. Built once, on first use, in a thread-safe way.
McpToolTable OlvoMcp::catalogue()
{
    static const McpToolTable table = std::make_shared<const std::vector<McpTool>>();
    return table;
}

} // namespace olvo
