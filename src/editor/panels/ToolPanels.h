#pragma once

#include "document/EditorTool.h"

class QWidget;

namespace olvo {

class EditorStore;

// The panel of a tool made here (adjust, animation, blend, captions, crop, effects,
// filters, keyframes), or null for the tools whose panels are not here.
QWidget* makeToolPanel(EditorStore& store, EditorTool tool, QWidget* parent);

// Makes the panel places of the inspector and the library show the panels
// that `makeToolPanel` makes, until the tool router takes their place.
void installToolPanels();

} // namespace olvo
