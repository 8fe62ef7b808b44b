#pragma once

#include "document/AnimationPreset.h"
#include "editor/panels/ToolPanelBase.h"

namespace olvo {

class PanelChipRow;
class PanelTileRow;

// The panel of the animation tool: the direction (in or out), a tile per
// entrance or exit preset, and the length the next preset gets. A tile keys
// its animation into the selected clip's transform at the clip's start (in)
// or end (out) as one undo step; the direction and length are the panel's
// own and start afresh with it (in, 0.6 s).
class AnimationPanel : public ToolPanelBase {
    Q_OBJECT

public:
    explicit AnimationPanel(EditorStore& store, QWidget* parent = nullptr);

    AnimationPreset::Direction direction() const { return m_direction; }
    double duration() const { return m_duration; }
    // The presets the tiles show.
    const QList<AnimationPreset>& presets() const;
    // The top of the duration slider for a clip of `clipDuration` seconds.
    static double longestDuration(double clipDuration);

    PanelChipRow* directions() const { return m_directions; }
    PanelTileRow* tiles() const { return m_tiles; }
    PanelSlider* durationSlider() const { return m_durationSlider; }

protected:
    void refreshContent() override;

private:
    void apply(int index);

    AnimationPreset::Direction m_direction = AnimationPreset::Direction::entrance;
    double m_duration = 0.6;
    PanelChipRow* m_directions = nullptr;
    PanelTileRow* m_tiles = nullptr;
    PanelSlider* m_durationSlider = nullptr;
};

} // namespace olvo
