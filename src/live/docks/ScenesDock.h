#pragma once

#include "live/docks/LiveDock.h"

#include <QLineEdit>
#include <QUuid>

#include <optional>

namespace olvo {

class DockButton;
class DockList;
class DockRow;
class SceneEngine;

// The scenes of the collection in their order: the active one marked "ON
// AIR"; a click activates a scene, a double click (or "Rename") edits its
// name in place. Every change goes through the scene engine; the dock
// keeps only the state of the name being edited.
class ScenesDock : public LiveDock {
    Q_OBJECT

public:
    explicit ScenesDock(SceneEngine& scenes, QWidget* parent = nullptr);

    DockButton* newButton() const { return m_new; }
    DockButton* duplicateButton() const { return m_duplicate; }
    DockButton* deleteButton() const { return m_delete; }
    // One row per scene, in list order.
    QList<DockRow*> rows() const;

    // The scene whose name is being edited, and the text of its field.
    const std::optional<QUuid>& renaming() const { return m_renaming; }
    const QString& draftName() const { return m_draftName; }
    // The open name field, if one is shown.
    QLineEdit* nameField() const { return m_nameField; }
    void startRename(const QUuid& sceneID);
    // Return: the engine takes the name (trimmed; a blank one keeps the old).
    void commitRename();
    // Escape: the name stays as it was.
    void cancelRename();

private:
    void refresh();
    DockRow* makeRow(int position, const QUuid& id, const QString& name, bool active);

    SceneEngine& m_scenes;
    DockButton* m_new = nullptr;
    DockButton* m_duplicate = nullptr;
    DockButton* m_delete = nullptr;
    DockList* m_list = nullptr;
    std::optional<QUuid> m_renaming;
    QString m_draftName;
    QLineEdit* m_nameField = nullptr;
};

// The inline name field: Return commits, Escape cancels.
class DockNameField : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;

signals:
    void cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace olvo
