#pragma once

#include "document/Geometry.h"

#include <QHash>
#include <QUuid>

#include <mutex>
#include <optional>

namespace olvo {

// The in-progress position, scale and rotation of items being dragged on the
// canvas, by item id: the canvas writes them on the main thread while a
// gesture runs, the preview's compositor reads them on its render thread for
// every frame, and the playback controller empties the table once a rebuilt
// player item (which carries the edited values) is in place. The exporter's
// compositor never reads them. Every operation holds the lock throughout;
// getters answer with a copy and never create an entry.
class LiveTransformOverrides {
public:
    LiveTransformOverrides() = default;
    LiveTransformOverrides(const LiveTransformOverrides&) = delete;
    LiveTransformOverrides& operator=(const LiveTransformOverrides&) = delete;

    // The one table of the process, made on first use.
    static LiveTransformOverrides& shared();

    // Each creates the item's entry (all values absent) if there is none and
    // sets one value. Same spaces as Transform: normalised position with the
    // origin at the frame's centre and y up; uniform scale; radians,
    // counter-clockwise.
    void setPosition(Point position, const QUuid& itemID);
    void setScale(double scale, const QUuid& itemID);
    void setRotation(double rotation, const QUuid& itemID);

    // The item's overridden value, or `fallback` when the item has no entry
    // or the entry has no such value.
    Point position(const QUuid& itemID, Point fallback) const;
    double scale(const QUuid& itemID, double fallback) const;
    double rotation(const QUuid& itemID, double fallback) const;

    // Drops the item's entry (a gesture that was called off).
    void remove(const QUuid& itemID);
    void removeAll();

private:
    struct Override {
        std::optional<Point> position;
        std::optional<double> scale;
        std::optional<double> rotation;
    };

    mutable std::mutex m_lock;
    QHash<QUuid, Override> m_overrides;
};

} // namespace olvo
