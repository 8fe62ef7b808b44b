#pragma once

#include "automation/McpTool.h"

// The rows of the application's tool table, one function per tool, grouped
// by the file that holds their bodies. The catalogue puts them in order.
namespace olvo::ToolRows {

// Reading (ToolReading.cpp, ToolFrame.cpp)
McpTool getProject();
McpTool listTexts();
McpTool getFrame();

// Speech (ToolCaptions.cpp)
McpTool getTranscript();
McpTool generateCaptions();

// AI trim (ToolTrim.cpp)
McpTool analyzeCuts();

// Timeline editing (ToolTimeline.cpp)
McpTool cut();
McpTool split();
McpTool trimClip();
McpTool deleteClip();
McpTool setClip();

// Texts (ToolTexts.cpp)
McpTool addText();
McpTool updateTexts();
McpTool styleTexts();
McpTool deleteTexts();

// Format, playback, history and projects (ToolProject.cpp)
McpTool setFormat();
McpTool seek();
McpTool undo();
McpTool redo();
McpTool listProjects();
McpTool openProject();
McpTool save();

// A row with its fixed fields; the schema and body are added by the caller.
struct RowSpec {
    const char* name;
    const char* title;
    const char* description;
    bool readOnly = false;
    bool destructive = false;
};
McpTool makeRow(const RowSpec& spec, McpJson::Json properties, QStringList required, McpTool::Run run);

} // namespace olvo::ToolRows
