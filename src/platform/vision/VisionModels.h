#pragma once

#include <QString>
#include <QStringList>

namespace olvo {

// Where the program's on-device model files live, searched in this order:
// share/olvo-studio/models beside the running program's bin folder (an
// installed or relocated copy), the folder the build installs them to, and
// the source tree's resources/models (a program run from its build folder).
QStringList visionModelFolders();

// The path of a model file found in the first folder that holds it. Throws
// VisionError (modelMissing) naming the file and the folders searched.
QString findVisionModel(const QString& fileName);

} // namespace olvo
