#pragma once

#include "studio/Workspace.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace olvo {

class BarButton;
class ProjectNameField;
class StudioModel;

// The bar over both workspaces: logo mark, the LIVE / STUDIO toggle, the
// project's name, the moment tag, the download row, and the Export button
// or the running export's progress.
class WorkspaceBar : public QWidget {
    Q_OBJECT

public:
    explicit WorkspaceBar(StudioModel& model, QWidget* parent = nullptr);

    // The fraction as a whole percent, truncated: 0.999 gives 99. A value
    // that is not a finite number gives 0; the result stays within 0…100.
    static int wholePercent(double fraction);

    BarButton* liveButton() const { return m_liveButton; }
    BarButton* studioButton() const { return m_studioButton; }
    BarButton* exportButton() const { return m_exportButton; }
    BarButton* cancelExportButton() const { return m_cancelButton; }
    QWidget* exportProgressRow() const { return m_progressRow; }
    QLabel* exportProgressLabel() const { return m_progressLabel; }
    QProgressBar* exportProgressBar() const { return m_progressBar; }
    QWidget* downloadRow() const { return m_downloadRow; }
    QLabel* downloadLabel() const { return m_downloadLabel; }
    QLabel* momentTag() const { return m_momentTag; }
    ProjectNameField* nameField() const { return m_nameField; }

    // Shows the moment tag for a moment's time label, or hides it.
    void setMomentTimeLabel(const std::optional<QString>& timeLabel);
    // Shows the dot beside LIVE while a session's recording runs (and the
    // Studio workspace is shown).
    void setRecording(bool recording);

signals:
    // A toggle button was pressed for a workspace other than the shown one.
    void workspaceRequested(olvo::Workspace workspace);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeToggle();
    QWidget* makeDownloadRow();
    QWidget* makeProgressRow();
    void makeExportButton();
    void updateToggle();
    void updateExportArea();
    void updateDownload();

    StudioModel& m_model;
    bool m_recording = false;
    BarButton* m_liveButton = nullptr;
    BarButton* m_studioButton = nullptr;
    ProjectNameField* m_nameField = nullptr;
    QLabel* m_momentTag = nullptr;
    QWidget* m_downloadRow = nullptr;
    QLabel* m_downloadLabel = nullptr;
    QWidget* m_progressRow = nullptr;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    BarButton* m_cancelButton = nullptr;
    BarButton* m_exportButton = nullptr;
};

} // namespace olvo
