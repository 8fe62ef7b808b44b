/*
 * Maps each tool that has a panel to a new widget of its class, and hooks that mapping into the
 * user interface. After `installToolPanels`, a panel place calls `ToolPanelContent::make`, which
 * settles the prompt and the empty views itself and comes back to `makeToolPanel` for the rest.
 * The panels share nothing here but the store they are given.
 */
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
#include "editor/panels/SoundPanel.h"
#include "editor/panels/StickerPanel.h"
#include "editor/panels/TextPanel.h"
#include "editor/panels/ToolPanelContent.h"
#include "editor/panels/VoiceEffectsPanel.h"
#include "editor/panels/VolumePanel.h"
#include "editor/panels/RatioPanel.h"
#include "editor/panels/MaskPanel.h"
#include "editor/panels/OverlayPanel.h"
#include "editor/panels/ProjectPanels.h"
#include "editor/panels/ReplacePanel.h"
#include "editor/panels/SpeedPanel.h"
#include "editor/panels/TransitionPanel.h"
#include "editor/workspace/ToolPanelSlot.h"

#include <QVBoxLayout>

namespace olvo {

QWidget* makeToolPanel(EditorStore& store, EditorTool tool, QWidget* parent)
{
    // Every call makes a new panel, so view state is not carried over from an earlier one. The
    // parent passed in owns the result through Qt's parent and child tree; with a null parent the
    // caller owns it.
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
    case EditorTool::sound: return new SoundPanel(store, parent);
    case EditorTool::stickers: return new StickerPanel(store, parent);
    case EditorTool::text: return new TextPanel(store, parent);
    case EditorTool::voiceEffects: return new VoiceEffectsPanel(store, parent);
    case EditorTool::volume: return new VolumePanel(store, parent);
    case EditorTool::mask: return new MaskPanel(store, parent);
    case EditorTool::transitions: return new TransitionPanel(store, parent);
    case EditorTool::speed: return new SpeedPanel(store, parent);
    case EditorTool::replace: return new ReplacePanel(store, parent);
    // The router puts the ratio tiles in a body of their own that does not scroll.
    case EditorTool::aspectRatio: return new AspectRatioPanel(store, parent);
    case EditorTool::settings: return new SettingsPanel(store, parent);
    case EditorTool::magic: return new MagicPanel(store, parent);
    case EditorTool::canvas: return new CanvasPanel(store, parent);
    case EditorTool::overlay: return new OverlayPanel(store, parent);
    // Reached by `edit` and the action tools such as `split`, which the router answers before it
    // gets here. A tool added to the enum without a case also ends here, and its place then gets
    // null from the router.
    default: return nullptr;
    }
}

void installToolPanels()
{
    // The router's function goes in, not `makeToolPanel`: the latter returns null for `edit` and
    // would give the aspect ratio tiles no body.
    ToolPanelSlot::setFactory(&ToolPanelContent::make);
    // The function's address is handed over, not a result, so nothing is worked out at this point.
    LibraryPane::setAITrimAvailability(&AutoTrimPanel::tabAvailability);
}

} // namespace olvo
