#pragma once

#include "streaming/control/LiveFormat.h"

#include <QUuid>
#include <QWidget>

#include <functional>

class QLabel;

namespace olvo {

class LiveController;
class MomentStrip;
class PreviewCard;
class SceneEngine;
class SessionMoments;

// The upper-left pane of the Live workspace: the preview of the stream (or,
// in the dual format, the horizontal and the vertical preview side by side,
// each under its label), the canvas editor over each preview, the camera
// state and the phase badge on the main format's card, and the session's
// moment strip underneath. It keeps no state beyond whether the workspace
// has asked for the camera yet.
class LiveStage : public QWidget {
    Q_OBJECT

public:
    LiveStage(LiveController& live, SceneEngine& scenes, SessionMoments& session,
              std::function<void(const QUuid&)> onOpenProperties, QWidget* parent = nullptr);

    void setHasRequestedCamera(bool requested);

    PreviewCard& card(LiveFormat format) const;
    // The label over a card in the dual layout ("HORIZONTAL · 16:9").
    QLabel& formatLabel(LiveFormat format) const;
    QWidget* previewArea() const { return m_area; }
    QWidget* momentStripSlot() const { return m_stripSlot; }
    MomentStrip& momentStrip() const { return *m_strip; }

    // Lays the cards out again for the controller's formats and the scene
    // engine's focus.
    void relayout();

private:
    LiveController& m_live;
    SceneEngine& m_scenes;
    QWidget* m_area = nullptr;
    PreviewCard* m_horizontal = nullptr;
    PreviewCard* m_vertical = nullptr;
    QLabel* m_horizontalLabel = nullptr;
    QLabel* m_verticalLabel = nullptr;
    QWidget* m_stripSlot = nullptr;
    MomentStrip* m_strip = nullptr;
};

} // namespace olvo
