#pragma once

#include "editor/panels/ToolPanelBase.h"

class QAbstractButton;

namespace olvo {

class PanelActionButton;

// The panel of the crop tool: the clip's zoom (scale) and rotation at the
// playhead with their keyframe diamonds, two quarter-turn buttons that turn
// the rotation's base value, and "Reset", which centres the clip at scale 1
// and rotation 0 without keyframes of those three.
class CropPanel : public ToolPanelBase {
    Q_OBJECT

public:
    explicit CropPanel(EditorStore& store, QWidget* parent = nullptr);

    static QString zoomFormat(double scale);
    static QString rotationFormat(double radians);

    ClipPropertySlider* zoom() const { return m_zoom; }
    ClipPropertySlider* rotation() const { return m_rotation; }
    QAbstractButton* turnLeft() const { return m_turnLeft; }
    QAbstractButton* turnRight() const { return m_turnRight; }
    PanelActionButton* resetButton() const { return m_reset; }

protected:
    void refreshContent() override;

private:
    void turn(double radians);
    void reset();

    ClipPropertySlider* m_zoom = nullptr;
    ClipPropertySlider* m_rotation = nullptr;
    QAbstractButton* m_turnLeft = nullptr;
    QAbstractButton* m_turnRight = nullptr;
    PanelActionButton* m_reset = nullptr;
};

} // namespace olvo
