#pragma once

#include "document/Enumeration.h"

namespace olvo {

// The editor's tools, in the order the tool bar and the panels list them.
// Raw values equal the case names; `remove` is the tool whose raw value is
// "delete" (a C++ keyword).
enum class EditorTool {
    edit, autoTrim, sound, text, effects, magic, captions, overlay, stickers, filters,
    adjust, split, duplicate, replace, remove, speed, crop, animation, keyframes, mask,
    blend, volume, reverse, freeze, aspectRatio, canvas, voiceEffects, transitions, settings,
};

template <>
struct EnumCases<EditorTool> {
    static constexpr std::array<std::pair<EditorTool, std::string_view>, 29> cases{{
        {EditorTool::edit, "edit"},
        {EditorTool::autoTrim, "autoTrim"},
        {EditorTool::sound, "sound"},
        {EditorTool::text, "text"},
        {EditorTool::effects, "effects"},
        {EditorTool::magic, "magic"},
        {EditorTool::captions, "captions"},
        {EditorTool::overlay, "overlay"},
        {EditorTool::stickers, "stickers"},
        {EditorTool::filters, "filters"},
        {EditorTool::adjust, "adjust"},
        {EditorTool::split, "split"},
        {EditorTool::duplicate, "duplicate"},
        {EditorTool::replace, "replace"},
        {EditorTool::remove, "delete"},
        {EditorTool::speed, "speed"},
        {EditorTool::crop, "crop"},
        {EditorTool::animation, "animation"},
        {EditorTool::keyframes, "keyframes"},
        {EditorTool::mask, "mask"},
        {EditorTool::blend, "blend"},
        {EditorTool::volume, "volume"},
        {EditorTool::reverse, "reverse"},
        {EditorTool::freeze, "freeze"},
        {EditorTool::aspectRatio, "aspectRatio"},
        {EditorTool::canvas, "canvas"},
        {EditorTool::voiceEffects, "voiceEffects"},
        {EditorTool::transitions, "transitions"},
        {EditorTool::settings, "settings"},
    }};
};

} // namespace olvo
