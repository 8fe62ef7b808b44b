#include "studio/MediaAdoption.h"

#include "document/ProjectStoreMedia.h"
#include "document/StorageFiles.h"
#include "engine/WorkerTask.h"

#include <QFileInfo>

#include <exception>

namespace olvo {

MediaAdoption::MediaAdoption(MediaRegistrar registrar, QObject* parent)
    : QObject(parent)
    , m_registrar(std::move(registrar))
{
    m_queue.setObjectName(QStringLiteral("com.olvo.studio.adopt-media"));
    m_queue.setMaxThreadCount(1);
    connect(&m_watcher, &QFutureWatcher<ProjectStore::AdoptedMedia>::finished, this, &MediaAdoption::finish);
}

MediaAdoption::~MediaAdoption()
{
    m_stopRun.request_stop();
    m_watcher.waitForFinished();
}

void MediaAdoption::adopt(const Project& project)
{
    if (m_stopped)
        return;
    if (project.id != m_projectID) {
        m_stopRun.request_stop();
        m_projectID = project.id;
        m_adopted.clear();
        m_next.reset();
    }
    if (m_watcher.isRunning()) {
        m_next = project;
        return;
    }
    start(project);
}

ProjectStore::AdoptedMedia MediaAdoption::adopted(const QUuid& id) const
{
    return id == m_projectID ? m_adopted : ProjectStore::AdoptedMedia{};
}

void MediaAdoption::stop()
{
    m_stopped = true;
    m_next.reset();
    m_stopRun.request_stop();
}

bool MediaAdoption::needsRun(const Project& project) const
{
    bool needed = false;
    Project references = project;
    ProjectStore::rewriteMediaReferences(references, [&](const QString& reference) {
        if (needed || !storage::localFilePath(reference))
            return reference;
        const auto found = m_adopted.constFind(reference);
        if (found == m_adopted.constEnd())
            needed = true;
        else if (*found != reference)
            needed = !QFileInfo(storage::localFilePath(*found).value_or(QString())).isFile();
        return reference;
    });
    return needed;
}

void MediaAdoption::start(const Project& project)
{
    if (!needsRun(project))
        return;
    // A copy that went away since is made again.
    ProjectStore::AdoptedMedia known = m_adopted;
    known.removeIf([](const auto& entry) {
        return entry.key() != entry.value()
            && !QFileInfo(storage::localFilePath(entry.value()).value_or(QString())).isFile();
    });
    m_adopted = known;
    m_stopRun = std::stop_source();
    m_watcher.setFuture(runOnWorker([project, known, registrar = m_registrar, stop = m_stopRun.get_token()] {
        return ProjectStore::adoptMedia(project, registrar, known, stop);
    }, &m_queue));
}

void MediaAdoption::finish()
{
    ProjectStore::AdoptedMedia settled;
    try {
        settled = m_watcher.future().result();
    } catch (const std::exception&) {
        // Nothing settled: the next save tries again.
    }
    if (m_stopRun.stop_requested()) {
        // Stopped for another project or for quitting: that project's run
        // (if any) starts now.
        if (m_next) {
            const Project next = *std::exchange(m_next, std::nullopt);
            start(next);
        }
        return;
    }
    bool madeCopies = false;
    for (auto entry = settled.constBegin(); entry != settled.constEnd(); ++entry) {
        madeCopies = madeCopies || entry.key() != entry.value();
        m_adopted.insert(entry.key(), entry.value());
    }
    const QUuid id = m_projectID;
    if (m_next) {
        const Project next = *std::exchange(m_next, std::nullopt);
        start(next);
    }
    if (madeCopies)
        emit copied(id);
}

} // namespace olvo
