/*
 * Finds model files on disk: one function builds the ordered folder list, the other returns the
 * first regular file in it or throws with the whole list.
 */
#include "platform/vision/VisionModels.h"

#include "platform/vision/VisionError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace olvo {

QStringList visionModelFolders()
{
    QStringList folders;
    // applicationDirPath() needs an application object; without one this folder is left out.
    if (QCoreApplication::instance())
        folders << QDir::cleanPath(QCoreApplication::applicationDirPath()
                                   + QStringLiteral("/../share/olvo-studio/models"));
    folders << QStringLiteral(OLVO_INSTALLED_MODELS_DIR) << QStringLiteral(OLVO_SOURCE_MODELS_DIR);
    // Keeps the first of equal folders, so the search order stands.
    folders.removeDuplicates();
    return folders;
}

QString findVisionModel(const QString& fileName)
{
    const QStringList folders = visionModelFolders();
    for (const QString& folder : folders) {
        const QFileInfo candidate(QDir(folder).filePath(fileName));
        if (candidate.isFile())
            return candidate.filePath();
    }
    throw VisionError(VisionError::Kind::modelMissing,
        fileName + QStringLiteral(" (looked in ") + folders.join(QStringLiteral(", ")) + QStringLiteral(")"));
}

} // namespace olvo
