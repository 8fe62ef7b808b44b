#pragma once

#include "editor/panels/ToolPanelBase.h"

namespace olvo {

class PanelTileRow;

// The panel of the filters tool: a tile per built-in filter preset (the
// clip's own selected, "None" for a clip without a known one), and, while the
// clip has a filter, its intensity at the playhead with a keyframe diamond.
// Choosing a preset sets it at full intensity; choosing "None" takes the
// filter off.
class FilterPanel : public ToolPanelBase {
    Q_OBJECT

public:
    explicit FilterPanel(EditorStore& store, QWidget* parent = nullptr);

    // The selected clip's preset id, "none" without a clip or filter.
    QString currentPresetID() const;

    PanelTileRow* tiles() const { return m_tiles; }
    ClipPropertySlider* intensity() const { return m_intensity; }

protected:
    void refreshContent() override;

private:
    void choose(int index);

    PanelTileRow* m_tiles = nullptr;
    ClipPropertySlider* m_intensity = nullptr;
};

} // namespace olvo
