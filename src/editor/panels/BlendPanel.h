#pragma once

#include "document/EffectEnums.h"
#include "editor/panels/ToolPanelBase.h"

namespace olvo {

class PanelTileRow;

// The panel of the blend tool: a tile per blend mode (the clip's own mode
// selected) and the clip's opacity at the playhead with its keyframe diamond.
class BlendPanel : public ToolPanelBase {
    Q_OBJECT

public:
    explicit BlendPanel(EditorStore& store, QWidget* parent = nullptr);

    // A mode's tile label (its raw value, first letter upper case) and symbol.
    static QString label(BlendMode mode);
    static QString systemImage(BlendMode mode);

    PanelTileRow* tiles() const { return m_tiles; }
    ClipPropertySlider* opacity() const { return m_opacity; }

protected:
    void refreshContent() override;

private:
    PanelTileRow* m_tiles = nullptr;
    ClipPropertySlider* m_opacity = nullptr;
};

} // namespace olvo
