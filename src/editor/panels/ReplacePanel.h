#pragma once

#include "editor/panels/ToolPanelBase.h"

#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;

namespace olvo {

class PanelPickButton;

// The panel of the replace tool: swaps the footage of the selected
// main-track clip for a picked video or picture, keeping the clip's place,
// speed and effects (one undo step). While the file is brought in, an
// activity bar stands in for the button; a pick that cannot be used says
// why below it. An overlay's clip is shown, but the button is disabled:
// replacement acts on the main track only.
class ReplacePanel : public ToolPanelBase {
    Q_OBJECT

public:
    explicit ReplacePanel(EditorStore& store, QWidget* parent = nullptr);

    // "Current: 4.0s at 1.00x"
    static QString currentText(double duration, double speed);

    bool isWorking() const { return m_isWorking; }
    bool canReplace() const;
    // Asks for a file and, when one is chosen, replaces with it.
    void chooseReplacement();
    // Brings the file in and points the clip selected now at it. Runs on the
    // main thread; finishes its edit on the store even when the panel goes
    // away meanwhile.
    QCoro::Task<> replace(QUrl url);

    QLabel* explanation() const { return m_explanation; }
    PanelPickButton* pickButton() const { return m_pick; }
    QProgressBar* activity() const { return m_activity; }
    QLabel* currentLabel() const { return m_current; }
    // The last failed pick's sentence; hidden while there is none.
    QLabel* failureLabel() const { return m_failure; }
    PanelPrompt* mainTrackPrompt() const { return m_mainTrackPrompt; }

signals:
    // A replacement attempt ended (done, refused or failed).
    void replaceFinished();

protected:
    void refreshContent() override;

private:
    static QCoro::Task<> run(QPointer<ReplacePanel> panel, QPointer<EditorStore> store, QUuid clipID, QUrl url);
    void setWorking(bool working);
    void setFailure(const QString& failure);

    bool m_isWorking = false;
    QLabel* m_explanation = nullptr;
    PanelPickButton* m_pick = nullptr;
    QProgressBar* m_activity = nullptr;
    QLabel* m_current = nullptr;
    QLabel* m_failure = nullptr;
    PanelPrompt* m_mainTrackPrompt = nullptr;
};

} // namespace olvo
