#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace olvo {

class StudioModel;

// The Sync page of the settings window: whether projects live in a sync
// folder, with the buttons that choose or change that folder and stop
// syncing through the studio model's commands. It asks the sync folder for
// its state on every change the model publishes and keeps nothing itself.
class SyncPage : public QWidget {
    Q_OBJECT

public:
    explicit SyncPage(StudioModel& model, QWidget* parent = nullptr);

    QString statusText() const;
    QString statusSymbol() const { return m_symbolName; }
    // "Choose Folder…" or "Change Folder…".
    QPushButton* folderButton() const { return m_folderButton; }
    // Shown only while syncing.
    QPushButton* stopButton() const { return m_stopButton; }

private:
    void refresh();

    StudioModel& m_model;
    QLabel* m_symbol;
    QString m_symbolName;
    QLabel* m_status;
    QPushButton* m_folderButton;
    QPushButton* m_stopButton;
};

} // namespace olvo
