#pragma once

#include "document/EditorStore.h"
#include "editor/timeline/TimelineGeometry.h"
#include "editor/timeline/TimelineGestures.h"
#include "editor/timeline/TimelinePlayhead.h"
#include "studio/PreviewPlayer.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QRectF>
#include <QUuid>

#include <memory>
#include <optional>

class QTimer;

namespace olvo {

class FilmStripFrames;
class ThumbnailCache;

// The editor's timeline: every row of the open project with its ruler, clips,
// film strips, selection, moves, trims, row changes, scrubbing, following of
// the preview while it plays, and zoom (Ctrl + wheel, pinch).
//
// A scroll area over content of TimelineGeometry's size: the content is
// painted into the viewport at the scroll offset, so a long project never
// makes a widget beyond Qt's size limit. The view keeps no copy of the
// project; every query reads the store. It watches the store itself:
// playhead and playing state move the playhead line (and start or stop
// following), revision, selection, multiple selection and zoom redraw it and
// resize the content.
//
// Edits go through the store only: a press takes one undo checkpoint, each
// drag step is a live edit, and a press whose gesture changed nothing takes
// its checkpoint back at the release.
//
// Usage: make it, give it the store, the preview player (held weakly) and
// connect `scrubbed` to the seek of the preview.
class TimelineView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TimelineView(QWidget* parent = nullptr);
    ~TimelineView() override;

    // The editing store (not owned; it must outlive the view or be replaced
    // first). Watches the given store from now on; null detaches.
    void setStore(EditorStore* store);
    EditorStore* store() const { return m_store; }

    // The preview player whose time the playhead line follows while playing.
    // Held weakly: a destroyed player is simply no longer followed.
    void setPlayer(PreviewPlayer* player);
    PreviewPlayer* player() const { return m_player; }

    // Where film-strip pictures come from; ThumbnailCache::shared() unless
    // set (before the first paint).
    void setThumbnailCache(ThumbnailCache* cache);

    // ---- State, for the pane and for tests --------------------------------

    // The time the playhead line stands at.
    double playheadTime() const { return m_playhead.playheadTime(); }
    // The time of the snap line shown during a move or trim, if any.
    std::optional<double> snapLineTime() const { return m_gestures.snapLineTime(); }
    // True while the line follows the preview player.
    bool isFollowing() const;
    const TimelineGestures& gestures() const { return m_gestures; }
    // The film-strip pictures loaded, on their way and failed.
    const FilmStripFrames& filmStripFrames() const { return *m_frames; }
    // The geometry of the content as it stands now.
    TimelineGeometry timelineGeometry() const;
    // The visible part of the content, in content coordinates.
    QRectF visibleContentRect() const;
    // The content size (at least the viewport's size).
    QSizeF documentSize() const;
    // Scrolls so that the content point lies at the viewport's top-left.
    void scrollContentTo(QPointF origin);
    // Viewport point of a content point, and back.
    QPointF toViewport(QPointF contentPoint) const;
    QPointF toContent(QPointF viewportPoint) const;

    // The clock the scrub throttle, the settle time and the film strip's
    // rest after a failed picture read (seconds); a monotonic clock unless
    // replaced (tests).
    void setClock(TimelinePlayhead::Clock clock);

signals:
    // Every scrub position, in seconds, while the user scrubs (the press,
    // each drag step and the release). The preview seeks there.
    void scrubbed(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The second press of a double click is a press like any other.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void onPlayheadWatch();
    void onContentWatch();
    void setFollowing(bool following);
    void followTick();
    void showContextMenu(QPointF contentPoint, const QPoint& globalPos);
    void applyZoom(double proposed);
    void updateScrollRanges();
    void updateHoverCursor(QPointF contentPoint);
    void setPlayheadLine(double seconds);
    void invalidatePlayheadStrip(double seconds);
    void scrub(double seconds, bool final);
    TimelineGestures::Hooks gestureHooks();

    QPointer<EditorStore> m_store;
    QPointer<PreviewPlayer> m_player;
    QList<QMetaObject::Connection> m_storeConnections;
    TimelinePlayhead m_playhead;
    TimelineGestures m_gestures;
    std::unique_ptr<FilmStripFrames> m_frames;
    QTimer* m_followTimer = nullptr; // running exactly while following
    bool m_hoverResize = false;      // the hover cursor is the resize cursor
    // The project the view was last scrolled for: another one opens at the
    // start of its timeline with the lane labels in view.
    QUuid m_shownProject;
};

} // namespace olvo
