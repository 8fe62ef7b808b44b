#include "app/StudioModel.h"

#include <QMetaObject>

namespace olvo {

StudioModel::StudioModel(QObject* parent)
    : QObject(parent)
{
}

void StudioModel::setDownloadProgress(std::optional<double> progress)
{
    if (progress == m_downloadProgress)
        return;
    m_downloadProgress = progress;
    emit downloadProgressChanged();
}

void StudioModel::reportDownloadProgress(double fraction)
{
    QMetaObject::invokeMethod(
        this, [this, fraction] { setDownloadProgress(fraction); }, Qt::QueuedConnection);
}

} // namespace olvo
