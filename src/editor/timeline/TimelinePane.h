#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>

class QMimeData;
class QSlider;
class QToolButton;

namespace olvo {

class StudioModel;
class TimelineView;

// The timeline region of the Studio workspace: a toolbar row of edit,
// keyframe, snapping and zoom controls above the timeline view.
//
// The toolbar follows the store live (undo and redo availability, the
// selection, the keyframe at the playhead, snapping, zoom). The pane writes
// the timeline's visible width for the studio model's zoom commands
// (StudioModel::setTimelineWidth) whenever that width changes, and makes the
// timeline a drop target for moment cards: a drop of texts that name
// moments announces their ids, in the dropped order, through momentsDropped.
// Dropped files are not taken here (the library's media list takes them).
class TimelinePane : public QWidget {
    Q_OBJECT

public:
    // The toolbar's buttons, left to right.
    enum class Item {
        undo,
        redo,
        split,
        trimStart,
        trimEnd,
        duplicate,
        deleteSelection,
        keyframe,
        saveFrame,
        snapping,
        zoomOut,
        zoomIn,
        zoomToFit,
        shortcuts,
    };

    // The zoom slider works on the logarithm of the zoom, from the fit zoom
    // to this many points per second.
    static constexpr double maximumZoom = 400;
    static constexpr int sliderSteps = 1000;

    explicit TimelinePane(StudioModel& model, QWidget* parent = nullptr);
    ~TimelinePane() override;

    QToolButton* button(Item item) const;
    // The symbol a button shows now.
    QString symbolName(Item item) const;
    QSlider* zoomSlider() const { return m_zoomSlider; }
    TimelineView* timeline() const { return m_timeline; }
    // True while a drag that names a moment hovers over the timeline.
    bool isDropTargeted() const { return m_isDropTargeted; }

    // The zoom at which the project fits the visible timeline:
    // (max(100, width − 80) / max(1, duration)) × 0.9, held to 0.02 … 12.
    static double fitZoom(double viewportWidth, double projectDuration);
    // The moments a drag's data names: each line of its text read as a
    // moment payload; lines that name none are skipped.
    static QList<QUuid> droppedMoments(const QMimeData* data);

signals:
    // The moments of one drop, in the dropped order; whoever owns the
    // session adds each of them to the edit, one after the other.
    void momentsDropped(const QList<QUuid>& ids);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar(QWidget* toolbar);
    QToolButton* addButton(QWidget* toolbar, Item item, const QString& symbol, const QString& help);
    void addDivider(QWidget* toolbar);
    void refresh();
    void refreshZoomSlider();
    void setButtonLook(Item item, const QString& symbol, const QColor& tint);
    void onSliderMoved(int value);
    void toggleKeyframe();
    void scrub(double seconds);
    void noteViewportWidth();
    void setDropTargeted(bool targeted);

    StudioModel& m_model;
    QList<QToolButton*> m_buttons; // by Item
    QStringList m_symbols;         // by Item
    QSlider* m_zoomSlider = nullptr;
    TimelineView* m_timeline = nullptr;
    QWidget* m_dropOutline = nullptr;
    bool m_isDropTargeted = false;
    double m_sliderLow = 0; // ln(fit) at the last refresh
};

} // namespace olvo
