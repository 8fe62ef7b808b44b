#pragma once

#include "document/Project.h"
#include "editor/panels/ToolPanelBase.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

class QAbstractButton;
class QLabel;

namespace olvo {

class PanelPickButton;

// One overlay's row: a button naming its layer and length that selects it,
// "Bring forward" and "Send backward" arrows, and "Delete overlay".
class OverlayLayerRow : public QWidget {
    Q_OBJECT

public:
    OverlayLayerRow(const OverlayClip& overlay, bool isSelected, QWidget* parent = nullptr);

    const QUuid& overlayID() const { return m_overlayID; }
    QAbstractButton* selectButton() const { return m_select; }
    QAbstractButton* upButton() const { return m_up; }
    QAbstractButton* downButton() const { return m_down; }
    QAbstractButton* deleteButton() const { return m_delete; }
    QString layerText() const;
    QString durationText() const;

private:
    QUuid m_overlayID;
    QAbstractButton* m_select = nullptr;
    QAbstractButton* m_up = nullptr;
    QAbstractButton* m_down = nullptr;
    QAbstractButton* m_delete = nullptr;
};

// The panel of the overlay tool: adds a picked video (or picture) as a new
// overlay at the playhead on the lowest free layer, lists the overlays from
// the highest layer down, and selects, raises, lowers or deletes them. An
// add that fails says why under the button.
class OverlayPanel : public ToolPanelBase {
    Q_OBJECT

public:
    explicit OverlayPanel(EditorStore& store, QWidget* parent = nullptr);

    // The overlays by layer, highest first; document order within a layer.
    static QList<OverlayClip> sortedByLayer(const Project& project);

    // Asks for a file and, when one is chosen, adds it.
    void chooseOverlay();
    // Brings the file in and adds it as an overlay at the playhead of the
    // moment it arrives, selected (one undo step). Runs on the main thread;
    // finishes its edit on the store even when the panel goes away.
    QCoro::Task<> addOverlay(QUrl url);
    void select(const QUuid& overlayID);
    void moveLayer(const QUuid& overlayID, bool up);
    void remove(const QUuid& overlayID);

    PanelPickButton* addButton() const { return m_add; }
    QLabel* failureLabel() const { return m_failure; }
    PanelPrompt* emptyPrompt() const { return m_empty; }
    const QList<OverlayLayerRow*>& rows() const { return m_rows; }

signals:
    // An add ended (added or failed).
    void addFinished();

protected:
    bool hasSubject() const override { return true; }
    void refreshContent() override;

private:
    static QCoro::Task<> run(QPointer<OverlayPanel> panel, QPointer<EditorStore> store, QUrl url);
    void setFailure(const QString& failure);

    PanelPickButton* m_add = nullptr;
    QLabel* m_failure = nullptr;
    PanelPrompt* m_empty = nullptr;
    QWidget* m_list = nullptr;
    QList<OverlayLayerRow*> m_rows;
};

} // namespace olvo
