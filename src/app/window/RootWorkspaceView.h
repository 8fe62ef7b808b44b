#pragma once

#include "app/window/ShortcutsSheet.h"
#include "studio/Workspace.h"

#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace olvo {

class StatusBanner;
class StudioModel;
class WorkspaceBar;

// The main window's content: the workspace bar over both workspaces, of
// which only the selected one is shown and takes input (the other stays
// built, with its state and its work), the status banner floating over the
// bottom, and the shortcuts sheet while the model asks for it.
class RootWorkspaceView : public QWidget {
    Q_OBJECT

public:
    static constexpr int crossFadeMs = 180;

    explicit RootWorkspaceView(StudioModel& model, QWidget* parent = nullptr);

    WorkspaceBar* bar() const { return m_bar; }
    QWidget* studioWorkspace() const { return m_studio; }
    QWidget* liveWorkspace() const { return m_live; }
    QWidget* shownWorkspace() const;
    StatusBanner* banner() const { return m_banner; }
    // The sheet while it is presented.
    ShortcutsSheet* shortcutsSheet() const { return m_sheet; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showSelectedWorkspace(bool crossFade);
    void crossFadeFrom(QWidget* previous);
    void updateSheet();

    StudioModel& m_model;
    WorkspaceBar* m_bar;
    QWidget* m_host;
    QStackedLayout* m_stack;
    QWidget* m_studio;
    QWidget* m_live;
    StatusBanner* m_banner;
    QPointer<ShortcutsSheet> m_sheet;
    bool m_crossFadeNext = false;
};

} // namespace olvo
