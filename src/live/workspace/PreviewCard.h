#pragma once

#include "streaming/control/LiveFormat.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace olvo {

class LiveController;
class LivePreviewView;
class MediaMixer;
class SceneCanvasEditor;
class SceneEngine;

// One preview of the live stage: the mixer's picture, the scene canvas
// editor over it while the preview runs, the focus border and, on the card
// of the main format, the camera state and the phase badge.
class PreviewCard : public QWidget {
    Q_OBJECT

public:
    PreviewCard(LiveFormat format, LiveController& live, SceneEngine& scenes,
                std::function<void(const QUuid&)> onOpenProperties, QWidget* parent = nullptr);

    LiveFormat format() const { return m_format; }
    LivePreviewView& view() const { return *m_view; }
    SceneCanvasEditor* editor() const { return m_editor; }

    void setMixer(std::shared_ptr<MediaMixer> mixer);
    // The border's opacity: 0.6 on the focused card of the dual layout.
    void setBorderOpacity(double opacity);
    double borderOpacity() const { return m_borderOpacity; }
    // Whether this card carries the camera state and the phase badge.
    void setPrimary(bool primary);
    bool isPrimary() const { return m_primary; }
    void setHasRequestedCamera(bool requested);

    // What the camera state says now ("" while the preview runs or on the
    // other card): "Starting camera…", "Camera starts when you open Live" or
    // "Camera or microphone access is off".
    QString cameraStateText() const;
    // The phase badge's text ("" for none).
    QString badgeText() const;

    // Brings every part up to the controller's state.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeOverlays();

    LiveFormat m_format;
    LiveController& m_live;
    SceneEngine& m_scenes;
    std::function<void(const QUuid&)> m_onOpenProperties;
    LivePreviewView* m_view = nullptr;
    SceneCanvasEditor* m_editor = nullptr;
    QWidget* m_border = nullptr;
    QWidget* m_accessCard = nullptr;
    QWidget* m_starting = nullptr;
    QLabel* m_startingText = nullptr;
    QWidget* m_badge = nullptr;
    double m_borderOpacity = 0;
    bool m_primary = false;
    bool m_hasRequestedCamera = false;
};

} // namespace olvo
