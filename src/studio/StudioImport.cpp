#include "studio/StudioModel.h"

#include "studio/import/MediaImport.h"

#include <QPointer>

namespace olvo {

void StudioModel::importMedia()
{
    if (!m_chooseMediaFiles)
        return;
    const QList<QUrl> urls = m_chooseMediaFiles();
    if (urls.isEmpty())
        return;
    importMedia(urls);
}

QCoro::Task<> StudioModel::importMedia(QList<QUrl> urls)
{
    const QPointer<StudioModel> self(this);
    const MediaImport::ListOutcome outcome = co_await MediaImport::importMedia(urls, QPointer<EditorStore>(m_store.get()));
    if (!self)
        co_return;
    m_playback->rebuild(m_store->project(), std::nullopt);
    // The imported files are copied into the project folder off this
    // thread from now on; saves meanwhile keep naming the imported files.
    m_adoption.adopt(m_store->project());
    if (outcome.failureMessage)
        setBanner(*outcome.failureMessage);
}

} // namespace olvo
