#pragma once

#include "document/EditorTool.h"

class QWidget;

namespace olvo {

class EditorStore;

// The tool panel router: what the place of one tool in the inspector or the
// library shows. It edits nothing itself; every panel it makes is made from
// the store alone, with its own initial state, by `makeToolPanel`.
class ToolPanelContent {
public:
    enum class Route {
        prompt,      // `edit`: a prompt to select a clip
        panel,       // the tool's panel
        panelInBody, // `aspectRatio`: the panel inside a non-scrolling panel body
        empty,       // the five action tools: an empty view
    };

    static Route route(EditorTool tool);

    // What the place shows for `tool`: the prompt, the panel (wrapped for
    // `panelInBody`) or an empty widget; null while no panel of that tool
    // is made here yet.
    static QWidget* make(EditorStore& store, EditorTool tool, QWidget* parent);

    // The name of the panel class the router shows for a `panel` or
    // `panelInBody` tool ("SoundPanel" for `sound`); empty for the others.
    static const char* panelName(EditorTool tool);

    // The message and symbol of the `edit` prompt.
    static const char* editPromptMessage();
    static const char* editPromptSymbol();
};

} // namespace olvo
