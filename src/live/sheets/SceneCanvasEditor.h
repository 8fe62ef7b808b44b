#pragma once

#include "live/sheets/SceneCanvasInteraction.h"

#include <QElapsedTimer>
#include <QWidget>

#include <functional>

class QMenu;

namespace olvo {

class SceneEngine;

// The layer the Live workspace lays over the preview of one live format: it
// draws only chrome (the outline of the source under the pointer, a badge on
// every chat source, the selected source's frame, handles and name, and the
// snap guides) and lets the user select, move and resize the sources of the
// active scene, open a source's properties with a double click and reach
// the source operations through its context menu. Its size is that of the
// preview it covers. It observes the engine and never owns it.
class SceneCanvasEditor : public QWidget {
    Q_OBJECT

public:
    SceneCanvasEditor(SceneEngine& scenes, LiveFormat format, std::function<void(const QUuid&)> onOpenProperties,
                      QWidget* parent = nullptr);

    const SceneCanvasInteraction& interaction() const { return m_interaction; }
    LiveFormat format() const { return m_interaction.format(); }

    // Fills `menu` with the entries for the selected source (or the hint
    // when nothing is selected); the context menu shows this.
    void populateContextMenu(QMenu& menu);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void paintSelection(QPainter& painter, const LiveSource& source);

    SceneEngine& m_scenes;
    std::function<void(const QUuid&)> m_onOpenProperties;
    SceneCanvasInteraction m_interaction;
    QElapsedTimer m_clock;
    std::optional<QPointF> m_pressAt;
};

} // namespace olvo
