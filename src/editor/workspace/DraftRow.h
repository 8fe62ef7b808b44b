#pragma once

#include "document/Project.h"

#include <QAbstractButton>

class QMenu;

namespace olvo {

// One stored draft in the Drafts tab: its name and "3 clips · 01:05", on a
// raised ground while it is the project open in the editor. A click opens it;
// its context menu opens, renames, exports or deletes it.
class DraftRow : public QAbstractButton {
    Q_OBJECT

public:
    DraftRow(const Project& project, bool isOpen, QWidget* parent = nullptr);

    const Project& project() const { return m_project; }
    bool isOpenProject() const { return m_isOpen; }
    void setOpenProject(bool isOpen);

    // "1 clip · 00:12", "3 clips · 01:05".
    static QString summary(const Project& project);

    // "Open", "Rename…", "Export…", a divider, "Delete".
    QMenu* makeContextMenu(QWidget* parent);

    QSize sizeHint() const override;

signals:
    void openRequested(const olvo::Project& project);
    void renameRequested(const olvo::Project& project);
    void exportRequested(const olvo::Project& project);
    void deleteRequested(const olvo::Project& project);

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Project m_project;
    bool m_isOpen = false;
};

} // namespace olvo
