#pragma once

class QWidget;

namespace olvo {

class StudioModel;

// The two workspaces the root view stacks, each built once with the model.
QWidget* makeStudioWorkspace(StudioModel& model, QWidget* parent);
QWidget* makeLiveWorkspace(StudioModel& model, QWidget* parent);

} // namespace olvo
