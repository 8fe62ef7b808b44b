/*
 * Decides what the place of a tool shows and builds it: a prompt, an empty widget, a panel, or a
 * panel wrapped in a body. `make` switches on the answer of `route` and leaves the building of
 * real panels to `makeToolPanel`, whose null it passes on. The widgets it returns are children of
 * the given parent.
 */
#include "editor/panels/ToolPanelContent.h"

#include "editor/panels/PanelBody.h"
#include "editor/panels/ToolPanels.h"
#include "ui/PanelPrompt.h"

#include <QVBoxLayout>

namespace olvo {

ToolPanelContent::Route ToolPanelContent::route(EditorTool tool)
{
    switch (tool) {
    case EditorTool::edit: return Route::prompt;
    case EditorTool::aspectRatio: return Route::panelInBody;
    case EditorTool::split:
    case EditorTool::duplicate:
    case EditorTool::remove:
    case EditorTool::reverse:
    case EditorTool::freeze: return Route::empty;
    // A tool not listed above counts as having a panel; if `makeToolPanel` has no case for it,
    // `make` returns null.
    default: return Route::panel;
    }
}

const char* ToolPanelContent::panelName(EditorTool tool)
{
    // Without a default case a compiler can warn when a new tool is missing here. The tools at the
    // end break out to the empty name, and they are the ones `route` sends to `prompt` or `empty`,
    // so the two switches have to change together.
    switch (tool) {
    case EditorTool::autoTrim: return "AutoTrimPanel";
    case EditorTool::sound: return "SoundPanel";
    case EditorTool::text: return "TextPanel";
    case EditorTool::effects: return "EffectsPanel";
    case EditorTool::magic: return "MagicPanel";
    case EditorTool::captions: return "CaptionsPanel";
    case EditorTool::overlay: return "OverlayPanel";
    case EditorTool::stickers: return "StickerPanel";
    case EditorTool::filters: return "FilterPanel";
    case EditorTool::adjust: return "AdjustPanel";
    case EditorTool::replace: return "ReplacePanel";
    case EditorTool::speed: return "SpeedPanel";
    case EditorTool::crop: return "CropPanel";
    case EditorTool::animation: return "AnimationPanel";
    case EditorTool::keyframes: return "KeyframePanel";
    case EditorTool::mask: return "MaskPanel";
    case EditorTool::blend: return "BlendPanel";
    case EditorTool::volume: return "VolumePanel";
    case EditorTool::aspectRatio: return "AspectRatioPanel";
    case EditorTool::canvas: return "CanvasPanel";
    case EditorTool::voiceEffects: return "VoiceEffectsPanel";
    case EditorTool::transitions: return "TransitionPanel";
    case EditorTool::settings: return "SettingsPanel";
    case EditorTool::edit:
    case EditorTool::split:
    case EditorTool::duplicate:
    case EditorTool::remove:
    case EditorTool::reverse:
    case EditorTool::freeze: break;
    }
    return "";
}

const char* ToolPanelContent::editPromptMessage()
{
    return "Select a clip in the timeline to trim,\nsplit or restyle it";
}

const char* ToolPanelContent::editPromptSymbol()
{
    return "scissors";
}

QWidget* ToolPanelContent::make(EditorStore& store, EditorTool tool, QWidget* parent)
{
    // Each case but the last returns its own widget; `panel` leaves the switch for the call at the
    // end.
    switch (route(tool)) {
    case Route::prompt: {
        auto* body = new PanelBody({false, false}, parent);
        body->column()->addWidget(new PanelPrompt(QString::fromUtf8(editPromptMessage()),
                                                  QString::fromUtf8(editPromptSymbol()), body));
        return body;
    }
    case Route::empty: {
        auto* empty = new QWidget(parent);
        empty->setObjectName(QStringLiteral("emptyToolPanel"));
        return empty;
    }
    case Route::panelInBody: {
        auto* body = new PanelBody({false, false}, parent);
        // The body has to exist first, as it is the panel's parent.
        QWidget* panel = makeToolPanel(store, tool, body);
        if (!panel) {
            // Without this an empty body would stay behind as a child of `parent` though the
            // caller was told null. Deleting it also takes it off the parent.
            delete body;
            return nullptr;
        }
        body->column()->addWidget(panel);
        return body;
    }
    case Route::panel: break;
    }
    return makeToolPanel(store, tool, parent);
}

} // namespace olvo
