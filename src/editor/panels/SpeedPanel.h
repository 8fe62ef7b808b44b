#pragma once

#include "editor/panels/SpeedRamp.h"
#include "editor/panels/ToolPanelBase.h"

#include <QList>
#include <QUuid>

class QLabel;

namespace olvo {

class PanelChipRow;
class PanelSliderTrack;
class PanelTileRow;

// The panel of the speed tool, over the selected main-track clip. "Normal"
// sets one speed (a preset, or a logarithmic slider from 0.25x to 8x) and
// the clip keeps its footage; "Curve" splits the clip into segments at
// varying speeds (a ramp). A preset or a ramp is one undo step, a slider
// drag one step. An overlay's clip is shown, but its controls are disabled:
// speeds and ramps apply to the main track only.
class SpeedPanel : public ToolPanelBase {
    Q_OBJECT

public:
    enum class Mode { normal, curve };

    explicit SpeedPanel(EditorStore& store, QWidget* parent = nullptr);

    static const QList<double>& presets();
    // "1x" for exactly 1, else "%gx" (0.25x, 2x).
    static QString presetLabel(double speed);
    // The first preset within 0.01 of `speed`.
    static std::optional<int> selectedPreset(double speed);
    // "1.00x  ·  4.5s"
    static QString readout(double speed, double duration);
    static constexpr double kSliderMinimum = -2; // log2 of 0.25
    static constexpr double kSliderMaximum = 3;  // log2 of 8

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

    void applyPreset(double speed);
    // A live edit of the speed to 2^value (inside a drag's checkpoint).
    void setSliderValue(double value);
    void applyRamp(SpeedRamp ramp);

    // Whether the selection is a main-track clip (the controls act on it).
    bool canEdit() const;

    PanelChipRow* modeChips() const { return m_modes; }
    QLabel* readoutLabel() const { return m_readout; }
    PanelChipRow* presetChips() const { return m_presets; }
    PanelSliderTrack* slider() const { return m_slider; }
    // The slider's value as it stands (log2 of the shown speed).
    double sliderValue() const;
    PanelTileRow* rampTiles() const { return m_ramps; }
    QWidget* normalControls() const { return m_normal; }
    QWidget* curveControls() const { return m_curve; }
    // The prompt that stands beside disabled controls.
    PanelPrompt* mainTrackPrompt() const { return m_mainTrackPrompt; }

protected:
    void refreshContent() override;

private:
    double sliderValueAt(int step) const;
    int sliderStepFor(double value) const;

    Mode m_mode = Mode::normal;
    // The clip the controls act on, taken at each refresh.
    QUuid m_clipID;

    PanelChipRow* m_modes = nullptr;
    QWidget* m_normal = nullptr;
    QLabel* m_readout = nullptr;
    PanelChipRow* m_presets = nullptr;
    PanelSliderTrack* m_slider = nullptr;
    QWidget* m_curve = nullptr;
    PanelTileRow* m_ramps = nullptr;
    PanelPrompt* m_mainTrackPrompt = nullptr;
};

} // namespace olvo
