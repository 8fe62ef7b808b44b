#pragma once

#include "document/EditorTool.h"

class QWidget;

namespace olvo {

class EditorStore;

// The panel of a tool made here (adjust, animation, aspect ratio, blend,
// canvas, captions, crop, effects, filters, keyframes, magic, mask, overlay,
// replace, settings, speed, transitions), or null for the tools whose panels
// are not here. The aspect-ratio tiles come inside a panel body that does
// not scroll.
QWidget* makeToolPanel(EditorStore& store, EditorTool tool, QWidget* parent);

// Makes the panel places of the inspector and the library show the panels
// that `makeToolPanel` makes, until the tool router takes their place.
void installToolPanels();

} // namespace olvo
