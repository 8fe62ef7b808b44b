#pragma once

#include "streaming/control/LiveFormat.h"
#include "streaming/scenes/LiveSource.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <array>
#include <functional>
#include <optional>

namespace olvo {

class SceneEngine;

// What the scene canvas editor does with the pointer, without drawing: the
// hit tests of sources and handles, selecting at a press, moving and
// resizing with snapping to the canvas's edges and centre, the click that
// opens a source's properties. Coordinates are the editor's points (origin
// top left, y down, size() across); every edit goes at once to the engine
// through updateSource without a rebuild. Main thread only; the engine is
// observed, never owned.
class SceneCanvasInteraction {
public:
    // The eight handles, in the order they are hit-tested and drawn.
    enum class Handle { topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left };
    static constexpr std::array<Handle, 8> handles {Handle::topLeft, Handle::top, Handle::topRight, Handle::right,
        Handle::bottomRight, Handle::bottom, Handle::bottomLeft, Handle::left};
    // The handle's place on a box, as fractions of its width and height.
    static QPointF handlePosition(Handle handle);

    // The snap lines to draw: 0, 0.5 or 1 across (x) and down (y).
    struct Guides {
        std::optional<double> x;
        std::optional<double> y;
        bool operator==(const Guides&) const = default;
    };

    struct Drag {
        enum class Kind { move, resize, none };
        Kind kind = Kind::none;
        QUuid id;
        Handle handle = Handle::topLeft;
        LiveBox start;
    };

    struct LastClick {
        QUuid id;
        qint64 time = 0; // milliseconds on the caller's clock
    };

    static constexpr double snapPoints = 8;
    static constexpr double grownBy = 2;
    static constexpr double handleReach = 7;
    static constexpr double minimumSize = 0.02;
    static constexpr double clickDistance = 3;
    static constexpr qint64 doubleClickMs = 350;

    SceneCanvasInteraction(SceneEngine& engine, LiveFormat format, std::function<void(const QUuid&)> onOpenProperties);

    SceneEngine& engine() const { return m_engine; }
    LiveFormat format() const { return m_format; }
    QSizeF size() const { return m_size; }
    void setSize(QSizeF size) { m_size = size; }

    // The source's box in the editor's points (not rounded).
    QRectF box(const LiveSource& source) const;
    // The front-most shown source (face effects left out, locked ones not)
    // whose box grown by 2 points holds the point.
    std::optional<LiveSource> sourceAt(QPointF point) const;
    // The first handle of the source whose centre lies within 7 points on
    // both axes.
    std::optional<Handle> handleAt(QPointF point, const LiveSource& source) const;

    // Hovering: a point over the editor, or none when the pointer left.
    void hover(std::optional<QPointF> point);

    // Every change of a press-and-drag, the first included: where the press
    // began and where the pointer is now; `shift` whether Shift is held.
    void dragChanged(QPointF start, QPointF current, bool shift);
    // The release, with the pointer's whole travel and the time now in
    // milliseconds of a steady clock.
    void dragEnded(QPointF translation, qint64 now);

    const std::optional<Drag>& drag() const { return m_drag; }
    const Guides& guides() const { return m_guides; }
    const std::optional<QUuid>& hoveredID() const { return m_hoveredID; }
    const std::optional<LastClick>& lastClick() const { return m_lastClick; }

private:
    void beginDrag(QPointF at);
    void dragMove(const QUuid& id, const LiveBox& start, QPointF translation);
    void dragResize(const QUuid& id, Handle handle, const LiveBox& start, QPointF location, bool shift);
    std::optional<LiveSource> activeSource(const QUuid& id) const;
    void write(LiveSource source, const LiveBox& box);
    double across() const;
    double down() const;

    SceneEngine& m_engine;
    LiveFormat m_format;
    std::function<void(const QUuid&)> m_onOpenProperties;
    QSizeF m_size {0, 0};
    std::optional<Drag> m_drag;
    Guides m_guides;
    std::optional<QUuid> m_hoveredID;
    std::optional<LastClick> m_lastClick;
};

} // namespace olvo
