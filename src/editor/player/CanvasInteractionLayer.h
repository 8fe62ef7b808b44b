#pragma once

#include "editor/player/CanvasGeometry.h"
#include "editor/player/CanvasSnapping.h"

#include <QHash>

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

class QNativeGestureEvent;
class QVariantAnimation;

namespace olvo {

class CanvasGestures;
class EditorStore;
class LiveTransformOverrides;

// The transparent layer over the preview's video rectangle where items are
// edited by hand: a click on a text or sticker on screen selects it, a click
// on empty canvas deselects a selected text or sticker; the selected item
// gets a frame with four corner handles: dragging inside moves it (snapping
// to the frame's centre and edges), dragging a handle scales it, a trackpad
// pinch scales and a two-finger turn rotates it. Everything shown is read
// from the store on every paint, so it follows undo, panels and playback.
//
// The widget reaches beyond the video rectangle so that handles, edge guides
// and the frames of items larger than the picture are drawn whole and can be
// grabbed there; the canvas space has its origin at the rectangle's exact
// top-left corner. Clicks outside the rectangle that hit nothing pass on.
class CanvasInteractionLayer : public QWidget {
    Q_OBJECT

public:
    static constexpr int overhang = 16;
    // The handles' hit square and dot.
    static constexpr double handleHitSide = 26;
    static constexpr double handleDotSide = 11;
    // A move starts after this much travel.
    static constexpr double moveThreshold = 2;
    // A click may wander this far and still count as one.
    static constexpr double clickTolerance = 6;
    // A pinch starts at this change of magnification, a rotation after this turn.
    static constexpr double pinchThreshold = 0.01;
    static constexpr double rotationThresholdDegrees = 2;
    // Guide lines fade in and out over this long.
    static constexpr int guideFadeMs = 100;

    // `overrides` null: the process-wide table.
    explicit CanvasInteractionLayer(EditorStore& store, LiveTransformOverrides* overrides = nullptr,
                                    QWidget* parent = nullptr);
    ~CanvasInteractionLayer() override;

    // Lays the layer over a video rectangle given in the parent's
    // coordinates. The widget spans `reach` (the parent's area where a large
    // item's frame and handles may still be seen and grabbed), or else the
    // rectangle and `overhang` around it.
    void setVideoRect(const QRectF& rect, const QRect& reach = {});
    QSizeF frameSize() const;

    CanvasGestures& gestures() const { return *m_gestures; }
    CanvasGeometry geometry() const;

    // Between widget coordinates and the canvas space.
    QPointF toCanvas(const QPointF& widgetPoint) const;
    QPointF toWidget(const QPointF& canvasPoint) const;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class PressKind { none, item, handle, move, background };
    struct Press {
        PressKind kind = PressKind::none;
        QPointF origin; // canvas space
        Selection item;
        bool started = false;
    };
    // A trackpad gesture over the selected item.
    struct Touch {
        double magnification = 1;
        double turnDegrees = 0;
    };

    Press hitTest(const QPointF& canvasPoint) const;
    bool onHandle(const CanvasBox& box, const QPointF& canvasPoint) const;
    void nativeGesture(QNativeGestureEvent* event);
    void endPress();
    void cancelGestures();
    void paintSelection(QPainter& painter, const CanvasBox& box) const;
    void paintGuides(QPainter& painter) const;
    void fadeGuides();
    double guideOpacity(SnapGuide guide) const;

    EditorStore& m_store;
    CanvasGestures* m_gestures = nullptr;
    Press m_press;
    std::optional<Touch> m_touch;
    // Each guide's opacity runs from `from` to `to` as the fade goes 0 → 1.
    struct GuideFade {
        double from = 0;
        double to = 0;
    };
    QHash<SnapGuide, GuideFade> m_guideFades;
    double m_fadeProgress = 1;
    QVariantAnimation* m_guideFade = nullptr;
    // Where the canvas space's origin lies in the widget.
    QPointF m_origin{overhang, overhang};
};

} // namespace olvo
