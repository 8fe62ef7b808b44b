#pragma once

#include "document/EffectEnums.h"
#include "editor/panels/ToolPanelBase.h"

namespace olvo {

class PanelTileRow;

// The panel of the transitions tool: the kind of the selected clip's
// transition in (from the main-track clip before it) and, for any kind but
// none, its duration. The first main-track clip has nothing before it and
// shows a prompt instead.
class TransitionPanel : public ToolPanelBase {
    Q_OBJECT

public:
    explicit TransitionPanel(EditorStore& store, QWidget* parent = nullptr);

    static QString label(TransitionKind kind);
    static QString systemImage(TransitionKind kind);

    // True when the selected clip is the main track's first, or nothing is
    // selected; false on an empty main track.
    bool isFirstClip() const;
    // One undoable edit of the kind (none when it is already set); the
    // duration stays.
    void selectKind(TransitionKind kind);
    // A live edit of the duration.
    void setDuration(double seconds);

    PanelPrompt* firstClipPrompt() const { return m_firstClipPrompt; }
    PanelTileRow* tiles() const { return m_tiles; }
    PanelSlider* duration() const { return m_duration; }

protected:
    void refreshContent() override;

private:
    PanelPrompt* m_firstClipPrompt = nullptr;
    QWidget* m_choices = nullptr;
    PanelTileRow* m_tiles = nullptr;
    PanelSlider* m_duration = nullptr;
};

} // namespace olvo
