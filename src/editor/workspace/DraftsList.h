#pragma once

#include "document/Project.h"

#include <QDialog>
#include <QHash>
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
struct StoredProjects;

// The library's Drafts tab: where projects are stored (with the sync-folder
// button) over the stored projects that have a main-track clip, newest
// first. It reloads when shown, every 15 s while shown, when the studio's
// stored projects change and after a delete; the projects are read on a
// worker thread (StudioModel::readStoredProjects) and the list shows them
// when the read ends. Deleting asks first and moves
// the draft's folder to the desktop's trash; a delete that fails is said in
// the banner and the draft stays.
class DraftsList : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRefreshIntervalMs = 15000;

    explicit DraftsList(StudioModel& model, QWidget* parent = nullptr);

    // Reads the stored projects again; a reload asked for while a read runs
    // reads once more after it.
    void reload();
    bool isReading() const { return m_isReading; }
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

    void showDrafts(const StoredProjects& stored);

    StudioModel& m_model;
    QList<Project> m_projects;
    QHash<QUuid, QStringList> m_warnings;
    bool m_isReading = false;
    bool m_readsAgain = false;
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
