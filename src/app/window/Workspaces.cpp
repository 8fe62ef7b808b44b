#include "app/window/Workspaces.h"

#include "editor/panels/ToolPanels.h"
#include "editor/workspace/EditorWorkspaceView.h"
#include "engine/Theme.h"
#include "live/workspace/LiveWorkspace.h"
#include "studio/StudioModel.h"

#include <QWidget>

namespace olvo {


QWidget* makeStudioWorkspace(StudioModel& model, QWidget* parent)
{
    installToolPanels();
    auto* view = new EditorWorkspaceView(model, parent);
    QObject::connect(view, &EditorWorkspaceView::openMomentRequested, &model,
                     [&model](const Moment& moment) { model.openMoment(moment); });
    QObject::connect(view, &EditorWorkspaceView::addMomentToEditRequested, &model,
                     [&model](const Moment& moment) { model.addMomentToEdit(moment); });
    QObject::connect(view, &EditorWorkspaceView::momentsDropped, &model,
                     [&model](const QList<QUuid>& ids) { model.addMomentsToEdit(ids); });
    return view;
}

QWidget* makeLiveWorkspace(StudioModel& model, QWidget* parent)
{
    return new LiveWorkspace(model, parent);
}

} // namespace olvo
