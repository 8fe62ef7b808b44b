#include "app/window/Workspaces.h"

#include "editor/panels/ToolPanels.h"
#include "editor/workspace/EditorWorkspaceView.h"
#include "engine/Theme.h"

#include <QPainter>
#include <QWidget>

namespace olvo {

namespace {

// An empty workspace on the window's black backdrop, standing in until the
// Live workspace's own screen is part of the program.
class EmptyWorkspace : public QWidget {
public:
    EmptyWorkspace(const QString& name, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::black());
    }
};

} // namespace

QWidget* makeStudioWorkspace(StudioModel& model, QWidget* parent)
{
    installToolPanels();
    return new EditorWorkspaceView(model, parent);
}

QWidget* makeLiveWorkspace(StudioModel&, QWidget* parent)
{
    // PLACEHOLDER: the Live workspace goes here.
    return new EmptyWorkspace(QStringLiteral("liveWorkspace"), parent);
}

} // namespace olvo
