// Reading the stored projects off the GUI thread, and the launch project.
#include "studio/StudioModel.h"

#include "document/ProjectStore.h"
#include "engine/WorkerTask.h"

#include <QPointer>

#include <qcoro/qcorofuture.h>

namespace olvo {

QFuture<StoredProjects> StudioModel::readStoredProjects()
{
    m_reads.removeIf([](const QFuture<StoredProjects>& read) { return read.isFinished(); });
    const std::stop_token stop = m_stopReading.get_token();
    QFuture<StoredProjects> read = runOnWorker([stop] {
        StoredProjects stored;
        stored.projects = ProjectStore::list(registrar(), {.warnings = &stored.warnings, .stop = stop});
        return stored;
    });
    m_reads.append(read);
    return read;
}

void StudioModel::saveAdoptedMedia(const QUuid& id)
{
    // The document on disk names the outside files: a write names the
    // copies instead, the one already pending or one of its own.
    if (id != m_store->project().id || isReloadPending())
        return;
    m_hasUnsavedChanges = true;
    m_saveTimer.start();
}

void StudioModel::openLaunchProject()
{
    if (m_hasOpenedLaunchProject)
        return;
    m_hasOpenedLaunchProject = true;
    m_isOpeningLaunchProject = true;
    openLaunchProjectWhenRead();
}

QCoro::Task<> StudioModel::openLaunchProjectWhenRead()
{
    const QPointer<StudioModel> self(this);
    // Every edit, open and new project raises the store's revision.
    const qint64 revision = m_store->revision();
    const QFuture<StoredProjects> reading = readStoredProjects();
    const StoredProjects stored = co_await reading;
    if (!self)
        co_return;
    m_isOpeningLaunchProject = false;
    if (m_store->revision() != revision)
        co_return;
    for (const Project& project : stored.projects) {
        if (!project.videoClips.isEmpty()) {
            open(project, stored.warnings.value(project.id));
            co_return;
        }
    }
    loadNewProject();
}

} // namespace olvo
