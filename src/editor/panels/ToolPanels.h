#pragma once

#include "document/EditorTool.h"

class QWidget;

namespace olvo {

class EditorStore;

// The one place that makes the panel of a tool over the store, or null for
// a tool whose panel is not made here (the action tools, `edit`, and panels
// that live elsewhere).
QWidget* makeToolPanel(EditorStore& store, EditorTool tool, QWidget* parent);

// Makes the panel places of the inspector and the library show what the
// tool panel router (ToolPanelContent) shows for their tools.
void installToolPanels();

} // namespace olvo
