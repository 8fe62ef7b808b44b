#pragma once

#include "document/AspectRatio.h"

#include <QRectF>
#include <QSizeF>
#include <QWidget>

namespace olvo {

class CanvasInteractionLayer;
class PlayerView;
class SnapToggleButton;
class StudioModel;
class TransportBar;

// The centre pane of the editor: the preview picture of the open project in
// a rectangle of the project's aspect ratio, fitted into the pane on black,
// the canvas interaction layer exactly over that rectangle, a hint while the
// project has no main-track clip, the canvas snapping toggle in the top-right
// corner, and the transport bar below. Observes the model; owns nothing but
// its own views. Main thread only.
class PlayerPane : public QWidget {
    Q_OBJECT

public:
    // The margin kept around the video rectangle on every side.
    static constexpr double videoMargin = 16;
    // The snapping toggle's inset from the top and right edges.
    static constexpr int toggleInset = 12;

    explicit PlayerPane(StudioModel& model, QWidget* parent = nullptr);
    ~PlayerPane() override;

    // The project's width ÷ height.
    static double aspectValue(AspectRatio ratio);
    // The video rectangle of a project of `ratio` in a player area of `area`:
    // as large as fits inside a 16 pt margin, centred.
    static QRectF videoRect(AspectRatio ratio, QSizeF area);

    // The parts, for the workspace and for tests.
    QWidget* playerArea() const { return m_area; }
    PlayerView* playerView() const { return m_view; }
    CanvasInteractionLayer* canvas() const { return m_canvas; }
    SnapToggleButton* snapToggle() const { return m_snapToggle; }
    TransportBar* transportBar() const { return m_transport; }
    // The "Nothing to play" hint; hidden while the project has a main-track clip.
    QWidget* emptyHint() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutArea();
    void updateHint();

    StudioModel& m_model;
    QWidget* m_area = nullptr;
    PlayerView* m_view = nullptr;
    CanvasInteractionLayer* m_canvas = nullptr;
    QWidget* m_hint = nullptr;
    SnapToggleButton* m_snapToggle = nullptr;
    TransportBar* m_transport = nullptr;
};

} // namespace olvo
