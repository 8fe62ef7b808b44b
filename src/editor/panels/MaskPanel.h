#pragma once

#include "document/EffectEnums.h"
#include "editor/panels/ToolPanelBase.h"

namespace olvo {

class PanelActionButton;
class PanelColorRow;
class PanelTileRow;
class PanelToggle;

// The panel of the mask tool, over the selected clip (a main-track clip or
// an overlay's own clip): background removal, the mask's shape with its
// feather, rotation (both keyframable) and inversion, and the chroma key
// with its colour, tolerance, softness and spill.
class MaskPanel : public ToolPanelBase {
    Q_OBJECT

public:
    explicit MaskPanel(EditorStore& store, QWidget* parent = nullptr);

    static QString label(MaskShape shape);
    static QString systemImage(MaskShape shape);
    // Tolerance and softness as a share of their range's top ("%.0f%%").
    static QString toleranceFormat(double value);
    static QString softnessFormat(double value);
    static QString spillFormat(double value);

    // Each one undoable edit of the selected clip (nothing when it stays as
    // it was).
    void selectShape(MaskShape shape);
    void toggleInvert();
    void toggleMaskKeyframe(ClipProperty property);
    void setRemoveBackground(bool on);
    void setChromaKeyEnabled(bool on);
    void selectKeyColor(const QString& hex);

    PanelToggle* backgroundSwitch() const { return m_background; }
    PanelTileRow* shapeTiles() const { return m_shapes; }
    QWidget* maskControls() const { return m_maskControls; }
    ClipPropertySlider* feather() const { return m_feather; }
    ClipPropertySlider* rotation() const { return m_rotation; }
    PanelActionButton* invertButton() const { return m_invert; }
    PanelToggle* chromaSwitch() const { return m_chroma; }
    QWidget* chromaControls() const { return m_chromaControls; }
    PanelColorRow* keyColors() const { return m_keyColors; }
    PanelSlider* tolerance() const { return m_tolerance; }
    PanelSlider* softness() const { return m_softness; }
    PanelSlider* spill() const { return m_spill; }

protected:
    void refreshContent() override;

private:
    PanelSlider* addChromaSlider(const QString& title, double minimum, double maximum, double ChromaKey::*field,
                                 PanelSlider::Format format);

    PanelToggle* m_background = nullptr;
    PanelTileRow* m_shapes = nullptr;
    QWidget* m_maskControls = nullptr;
    ClipPropertySlider* m_feather = nullptr;
    ClipPropertySlider* m_rotation = nullptr;
    PanelActionButton* m_invert = nullptr;
    PanelToggle* m_chroma = nullptr;
    QWidget* m_chromaControls = nullptr;
    PanelColorRow* m_keyColors = nullptr;
    PanelSlider* m_tolerance = nullptr;
    PanelSlider* m_softness = nullptr;
    PanelSlider* m_spill = nullptr;
};

} // namespace olvo
