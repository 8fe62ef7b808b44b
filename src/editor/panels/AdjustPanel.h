#pragma once

#include "editor/panels/ToolPanelBase.h"

#include <QList>

namespace olvo {

class PanelActionButton;

// The panel of the adjust tool: eight sliders over the selected clip's
// colour adjustments and opacity at the playhead, each with its keyframe
// diamond, and "Reset all", which puts the eight back to neutral.
class AdjustPanel : public ToolPanelBase {
    Q_OBJECT

public:
    struct Row {
        QString id;
        QString title;
        ClipProperty property;
        double minimum;
        double maximum;
    };

    explicit AdjustPanel(EditorStore& store, QWidget* parent = nullptr);

    // The eight rows, in order.
    static const QList<Row>& rows();
    // 1 for the opacity row, 0 for the others.
    static double neutral(const Row& row);

    const QList<ClipPropertySlider*>& sliders() const { return m_sliders; }
    PanelActionButton* resetButton() const { return m_reset; }

protected:
    void refreshContent() override;

private:
    void resetAll();

    QList<ClipPropertySlider*> m_sliders;
    PanelActionButton* m_reset = nullptr;
};

} // namespace olvo
