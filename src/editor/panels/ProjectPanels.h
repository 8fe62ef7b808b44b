#pragma once

#include "editor/panels/ToolPanelBase.h"

#include <QList>

class QLabel;

namespace olvo {

class AspectRatioPanel;
class PanelActionButton;
class PanelChipRow;
class PanelToggle;

// The panel of the canvas tool: the aspect-ratio tiles, nothing else.
class CanvasPanel : public ToolPanelBase {
    Q_OBJECT

public:
    explicit CanvasPanel(EditorStore& store, QWidget* parent = nullptr);

    AspectRatioPanel* ratios() const { return m_ratios; }

protected:
    bool hasSubject() const override { return true; }

private:
    AspectRatioPanel* m_ratios = nullptr;
};

// The panel of the settings tool: the project's frame rate and resolution
// (by the length of the render frame's longer side), one undo step each,
// and the timeline's magnetic snapping, which is the editor's, not the
// project's.
class SettingsPanel : public ToolPanelBase {
    Q_OBJECT

public:
    explicit SettingsPanel(EditorStore& store, QWidget* parent = nullptr);

    static const QList<int>& frameRates();
    static const QList<double>& longEdges();
    static QString frameRateLabel(int framesPerSecond);
    static QString longEdgeLabel(double longEdge);

    void setFrameRate(int framesPerSecond);
    // The render size for this long edge at the project's own ratio.
    void setLongEdge(double longEdge);

    PanelChipRow* frameRateChips() const { return m_frameRates; }
    PanelChipRow* resolutionChips() const { return m_resolutions; }
    PanelToggle* snappingSwitch() const { return m_snapping; }

protected:
    bool hasSubject() const override { return true; }
    void refreshContent() override;

private:
    PanelChipRow* m_frameRates = nullptr;
    PanelChipRow* m_resolutions = nullptr;
    PanelToggle* m_snapping = nullptr;
};

// The panel of the magic tool: one button that gives every main-track clip
// the same balanced colour (one undo step).
class MagicPanel : public ToolPanelBase {
    Q_OBJECT

public:
    explicit MagicPanel(EditorStore& store, QWidget* parent = nullptr);

    void enhance();

    PanelPrompt* explanation() const { return m_explanation; }
    PanelActionButton* enhanceButton() const { return m_enhance; }

protected:
    bool hasSubject() const override { return true; }

private:
    PanelPrompt* m_explanation = nullptr;
    PanelActionButton* m_enhance = nullptr;
};

} // namespace olvo
