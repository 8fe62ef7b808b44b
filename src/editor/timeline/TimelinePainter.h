#pragma once

#include "editor/timeline/TimelineGeometry.h"

#include <QColor>
#include <QHash>
#include <QPair>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace olvo {

class EditorStore;
class FilmStripFrames;
struct VideoClip;

// Paints the timeline's content: background, ruler, rows with their labels
// and the dashed drop row, overlays, main-track clips with film strips and
// badges, texts, stickers, audio clips, the selection with its trim
// handles, transition markers, the snap line and the playhead. The painter
// works in content coordinates; only what meets `visible` matters.
class TimelinePainter {
public:
    struct Scene {
        const EditorStore* store = nullptr; // nothing is drawn without one
        const TimelineGeometry* geometry = nullptr;
        QRectF visible;      // the visible part of the content
        double boundsHeight = 0;
        double playheadTime = 0;
        std::optional<double> snapLineTime;
        FilmStripFrames* frames = nullptr; // film strips are left grey without
    };

    explicit TimelinePainter(QPainter& painter, const Scene& scene);

    // The whole pass, in drawing order.
    void paint();

private:
    void drawRuler();
    void drawLanes();
    void drawTimedItem(const TimelineLane& lane, double start, double duration, const QColor& color,
                       const QString& label, bool selected);
    void drawVideoClip(const VideoClip& clip, bool selected);
    void drawFilmStrip(const VideoClip& clip, const QRectF& rect, const QRectF& body);
    void drawTrimHandles(const QRectF& rect);
    void drawTransitionMarker(const QRectF& rect);
    void drawSnapLine();
    void drawPlayhead();
    // The item's rectangle cut to a band around the visible part, so that
    // far-out coordinates never reach the rasteriser; nothing when the item
    // is out of sight.
    std::optional<QRectF> drawable(const QRectF& rect) const;

    QPainter& m_painter;
    Scene m_scene;
    double m_zoom = TimelineGeometry::kZoomWithoutStore;
    // How many items were drawn at each pixel rectangle in this pass.
    QHash<QPair<qint64, qint64>, int> m_layersAt;
};

} // namespace olvo
