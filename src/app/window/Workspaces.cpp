#include "app/window/Workspaces.h"

#include "editor/panels/ToolPanels.h"
#include "editor/workspace/EditorWorkspaceView.h"
#include "engine/Theme.h"
#include "studio/StudioModel.h"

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
    auto* view = new EditorWorkspaceView(model, parent);
    QObject::connect(view, &EditorWorkspaceView::openMomentRequested, &model,
                     [&model](const Moment& moment) { model.openMoment(moment); });
    QObject::connect(view, &EditorWorkspaceView::addMomentToEditRequested, &model,
                     [&model](const Moment& moment) { model.addMomentToEdit(moment); });
    QObject::connect(view, &EditorWorkspaceView::momentsDropped, &model, [&model](const QList<QUuid>& ids) {
        for (const QUuid& id : ids)
            model.addMomentToEdit(id);
    });
    return view;
}

QWidget* makeLiveWorkspace(StudioModel&, QWidget* parent)
{
    // PLACEHOLDER: the Live workspace goes here.
    return new EmptyWorkspace(QStringLiteral("liveWorkspace"), parent);
}

} // namespace olvo
