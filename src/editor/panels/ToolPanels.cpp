#include "editor/panels/ToolPanels.h"

#include "editor/panels/AdjustPanel.h"
#include "editor/panels/AnimationPanel.h"
#include "editor/panels/AutoTrimPanel.h"
#include "editor/panels/BlendPanel.h"
#include "editor/panels/CaptionsPanel.h"
#include "editor/panels/CropPanel.h"
#include "editor/panels/EffectsPanel.h"
#include "editor/panels/FilterPanel.h"
#include "editor/panels/KeyframePanel.h"
#include "editor/workspace/ToolPanelSlot.h"

namespace olvo {

QWidget* makeToolPanel(EditorStore& store, EditorTool tool, QWidget* parent)
{
    switch (tool) {
    case EditorTool::adjust: return new AdjustPanel(store, parent);
    case EditorTool::animation: return new AnimationPanel(store, parent);
    case EditorTool::autoTrim: return new AutoTrimPanel(store, parent);
    case EditorTool::blend: return new BlendPanel(store, parent);
    case EditorTool::captions: return new CaptionsPanel(store, parent);
    case EditorTool::crop: return new CropPanel(store, parent);
    case EditorTool::effects: return new EffectsPanel(store, parent);
    case EditorTool::filters: return new FilterPanel(store, parent);
    case EditorTool::keyframes: return new KeyframePanel(store, parent);
    default: return nullptr;
    }
}

void installToolPanels()
{
    ToolPanelSlot::setFactory(&makeToolPanel);
    LibraryPane::setAITrimAvailability(&AutoTrimPanel::tabAvailability);
}

} // namespace olvo
