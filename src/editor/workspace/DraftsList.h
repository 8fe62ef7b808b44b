#pragma once

#include "document/Project.h"

#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace olvo {

class DraftRow;
class EmptyHint;
class StudioModel;

// The library's Drafts tab: where projects are stored (with the sync-folder
// button) over the stored projects that have a main-track clip, newest
// first. It reloads when shown, every 15 s while shown, when the studio's
// stored projects change and after a delete. Deleting asks first and moves
// the draft's folder to the desktop's trash; a delete that fails is said in
// the banner and the draft stays.
class DraftsList : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRefreshIntervalMs = 15000;

    explicit DraftsList(StudioModel& model, QWidget* parent = nullptr);

    // Lists the stored projects again.
    void reload();
    const QList<Project>& projects() const { return m_projects; }
    QList<DraftRow*> rows() const { return m_rows; }
    EmptyHint* emptyHint() const { return m_emptyHint; }

    // The sync row.
    QString syncSymbol() const { return m_syncSymbol; }
    QString syncStatus() const;
    QPushButton* syncButton() const { return m_syncButton; }

    // Shows the "Rename draft" dialog for `project`.
    void beginRename(const Project& project);
    QDialog* renameDialog() const { return m_renameDialog; }
    QLineEdit* renameField() const { return m_renameField; }
    // Asks whether to delete `project`; deletes it when the user agrees.
    void confirmDelete(const Project& project);
    QMessageBox* deleteConfirmation() const { return m_deleteConfirmation; }
    // Moves the draft's folder to the trash and forgets the draft; says in
    // the banner why when that fails. True when the draft is gone.
    bool deleteDraft(const Project& project);

    bool isRefreshing() const { return m_refreshTimer.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildSyncRow();
    void rebuildBody();
    void updateHighlight();

    StudioModel& m_model;
    QList<Project> m_projects;
    QTimer m_refreshTimer;

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_syncRow = nullptr;
    QString m_syncSymbol;
    QLabel* m_syncStatus = nullptr;
    QPushButton* m_syncButton = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QScrollArea* m_scroll = nullptr;
    EmptyHint* m_emptyHint = nullptr;
    QList<DraftRow*> m_rows;

    QPointer<QDialog> m_renameDialog;
    QPointer<QLineEdit> m_renameField;
    QPointer<QMessageBox> m_deleteConfirmation;
};

} // namespace olvo
