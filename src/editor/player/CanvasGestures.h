#pragma once

#include "document/Geometry.h"
#include "document/Transform.h"
#include "editor/player/CanvasGeometry.h"
#include "editor/player/CanvasSnapping.h"

#include <QObject>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QUuid>

#include <optional>

namespace olvo {

class EditorStore;
class LiveTransformOverrides;

// What the hands do to the selected item on the canvas: move, corner-handle
// scaling, pinch and rotation, each from the state saved when it began and
// the gesture's whole change since then (so nothing drifts), with one undo
// checkpoint per gesture and keyframe-aware live edits after it. A clip's new
// values also go to the live transform overrides, so the preview follows
// before the player item is rebuilt. Clicks select texts and stickers.
// Main thread only.
class CanvasGestures : public QObject {
    Q_OBJECT

public:
    // The scale a handle drag or a pinch can reach.
    static constexpr double minimumScale = 0.05;
    static constexpr double maximumScale = 8;

    // `overrides` null: the process-wide table.
    explicit CanvasGestures(EditorStore& store, LiveTransformOverrides* overrides = nullptr, QObject* parent = nullptr);

    // The video rectangle's size in points.
    QSizeF frameSize() const { return m_frameSize; }
    void setFrameSize(QSizeF size) { m_frameSize = size; }

    CanvasGeometry geometry() const { return CanvasGeometry(m_store, m_frameSize); }

    // The guides lit now.
    const SnapGuides& activeGuides() const { return m_activeGuides; }

    // Clicks.
    void select(const Selection& selection);
    void backgroundTapped();

    // A move: `translation` is the drag's whole translation in the canvas
    // space since it began.
    void moveChanged(const QPointF& translation, const CanvasBox& box);
    void moveEnded();
    // A corner-handle drag from `startLocation` to `location` (canvas space).
    void handleChanged(const QPointF& startLocation, const QPointF& location, const CanvasBox& box);
    void handleEnded();
    // A pinch with its whole magnification since it began (1: unchanged).
    void pinchChanged(double magnification);
    void pinchEnded();
    // A rotation with its whole turn since it began, radians, clockwise on screen.
    void rotateChanged(double clockwiseRadians);
    void rotateEnded();
    // The platform took the gestures away (the canvas hid, the window lost
    // the pointer): every running gesture ends where its last change left
    // the project, and the overrides they wrote are cleared.
    void cancelAll();

    bool isMoving() const { return m_dragStart.has_value(); }
    bool isHandleDragging() const { return m_handleStart.has_value(); }
    bool isPinching() const { return m_scaleStart.has_value(); }
    bool isRotating() const { return m_rotationStart.has_value(); }
    bool isAnyRunning() const { return isMoving() || isHandleDragging() || isPinching() || isRotating(); }

    // The keyframe-aware write of one property of the selected item's
    // transform at the playhead: a property with keyframes gets one there
    // (the item is keyed first when it has any keyframe), otherwise its base
    // changes; with "apply to all" on, other texts of the same kind follow.
    void setSelectedTransformValue(AnimatedPoint Transform::*property, Point value);
    void setSelectedTransformValue(AnimatedNumber Transform::*property, double value);

signals:
    void activeGuidesChanged();
    // The alignment feedback: a move has just snapped after a moment free of guides.
    void alignmentFeedback();

private:
    struct HandleStart {
        double scale = 1;
        double distance = 1;
        QPointF center;
    };

    // The selected item's transform values at its item time, with the
    // document's defaults when anything is missing.
    template <typename T>
    T currentValue(Animated<T> Transform::*property, T fallback) const;
    Point currentPosition() const;
    double currentScale() const;
    double currentRotation() const;
    void setActiveGuides(const SnapGuides& guides);
    void beginGesture();
    void overridePosition(Point position);
    void overrideScale(double scale);
    void overrideRotation(double rotation);
    template <typename A, typename V>
    void writeSelected(A Transform::*property, const V& value);

    EditorStore& m_store;
    LiveTransformOverrides& m_overrides;
    QSizeF m_frameSize;
    std::optional<Point> m_dragStart;
    std::optional<double> m_scaleStart;
    std::optional<double> m_rotationStart;
    std::optional<HandleStart> m_handleStart;
    SnapGuides m_activeGuides;
    // Clips whose overrides the running gestures wrote.
    QSet<QUuid> m_overridden;
};

} // namespace olvo
