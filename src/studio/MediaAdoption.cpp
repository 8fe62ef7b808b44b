#include "studio/MediaAdoption.h"

#include "document/ProjectStoreMedia.h"
#include "document/StorageFiles.h"
#include "document/SyncFolder.h"
#include "engine/WorkerTask.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutexLocker>
#include <QStorageInfo>

#include <algorithm>
#include <exception>

#include <sys/stat.h>

namespace olvo {

namespace {

const QString kMediaFolderName = QStringLiteral("media");
const QString kDocumentName = QStringLiteral("project.json");

// A file a run may copy, and what copying it costs.
struct Candidate {
    QString reference;
    QString path;
    qint64 allocated = 0; // bytes the file takes on disk (less than its size when it is sparse)
    qint64 size = 0;
};

Candidate candidate(const QString& reference, const QString& path)
{
    Candidate found{reference, path};
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)) {
        found.allocated = qint64(status.st_blocks) * 512;
        found.size = qint64(status.st_size);
    }
    return found;
}

// The project's folder, when it exists; never created here.
std::optional<QString> existingProjectFolder(const QUuid& id)
{
    return storage::findUuidFolder(ProjectStore::projectsRoot(), id);
}

// Whether copying `path` into the project would need room on its disk: not
// for a file already in the project folder or the shared Recordings folder.
bool needsCopy(const QString& path, const std::optional<QString>& projectFolder)
{
    if (projectFolder && storage::isInside(path, *projectFolder))
        return false;
    const std::optional<QString> sync = SyncFolder::currentRoot();
    return !sync || !storage::isInside(path, *sync + QStringLiteral("/Recordings"));
}

} // namespace

MediaAdoption::MediaAdoption(MediaRegistrar registrar, QObject* parent)
    : QObject(parent)
    , m_registrar(std::move(registrar))
{
    m_queue.setObjectName(QStringLiteral("com.olvo.studio.adopt-media"));
    m_queue.setMaxThreadCount(1);
}

MediaAdoption::~MediaAdoption()
{
    waitForRun();
}

void MediaAdoption::adopt(const Project& project)
{
    if (m_stopped)
        return;
    if (project.id != m_projectID) {
        m_stopRun.request_stop();
        m_projectID = project.id;
        QMutexLocker locker(&m_state->lock);
        m_state->id = project.id;
        m_state->settled = {};
        m_next.reset();
    }
    if (m_running || m_paused) {
        m_next = project;
        return;
    }
    start(project);
}

ProjectStore::AdoptedMedia MediaAdoption::adopted(const QUuid& id) const
{
    return settled(id).adopted;
}

MediaAdoption::Settled MediaAdoption::settled(const QUuid& id) const
{
    QMutexLocker locker(&m_state->lock);
    return id == m_state->id ? m_state->settled : Settled{};
}

void MediaAdoption::pause()
{
    m_paused = true;
    waitForRun();
}

void MediaAdoption::resume()
{
    m_paused = false;
    if (m_next && !m_running && !m_stopped)
        start(*std::exchange(m_next, std::nullopt));
}

void MediaAdoption::forget(const QUuid& id)
{
    QMutexLocker locker(&m_state->lock);
    if (id == m_state->id)
        m_state->settled = {};
}

void MediaAdoption::discard(const QUuid& id)
{
    const Settled known = settled(id);
    forget(id);
    const std::optional<QString> folder = existingProjectFolder(id);
    if (!folder || QFileInfo::exists(*folder + u'/' + kDocumentName))
        return;
    const QString media = QFileInfo(*folder + u'/' + kMediaFolderName).canonicalFilePath();
    for (const QString& copy : known.made) {
        const QFileInfo file(storage::localFilePath(copy).value_or(QString()));
        if (!media.isEmpty() && !file.isSymLink() && file.isFile() && file.canonicalPath() == media)
            QFile::remove(file.absoluteFilePath());
    }
    // Only folders left empty go: anything else in them stays.
    QDir().rmdir(*folder + u'/' + kMediaFolderName);
    QDir().rmdir(*folder);
}

void MediaAdoption::stop()
{
    m_stopped = true;
    m_next.reset();
    waitForRun();
}

void MediaAdoption::waitForRun()
{
    if (!m_running)
        return;
    m_stopRun.request_stop();
    m_run.waitForFinished();
    m_running = false;
    ++m_generation; // its queued end is not handled again
}

bool MediaAdoption::needsRun(const Project& project) const
{
    const ProjectStore::AdoptedMedia known = adopted(project.id);
    bool needed = false;
    Project references = project;
    ProjectStore::rewriteMediaReferences(references, [&](const QString& reference) {
        if (needed || !storage::localFilePath(reference))
            return reference;
        const auto found = known.constFind(reference);
        if (found == known.constEnd())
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
    ProjectStore::AdoptedMedia known;
    {
        QMutexLocker locker(&m_state->lock);
        m_state->settled.adopted.removeIf([](const auto& entry) {
            return entry.key() != entry.value()
                && !QFileInfo(storage::localFilePath(entry.value()).value_or(QString())).isFile();
        });
        known = m_state->settled.adopted;
    }
    m_stopRun = std::stop_source();
    m_running = true;
    const quint64 generation = ++m_generation;
    const QUuid id = project.id;
    m_run = runOnWorker(
        [project, known, registrar = m_registrar, stop = m_stopRun.get_token(), state = m_state] {
            return run(project, registrar, known, stop, *state);
        },
        &m_queue);
    // Its end always comes through the event loop, also for a run that has
    // ended already; a watcher of its own per run, so that no run's end is
    // taken for another's.
    auto* watcher = new QFutureWatcher<RunOutcome>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, id] {
        watcher->deleteLater();
        if (generation == m_generation)
            finish(id, watcher->result());
    });
    watcher->setFuture(m_run);
}

MediaAdoption::RunOutcome MediaAdoption::run(const Project& project, const MediaRegistrar& registrar,
                                             const ProjectStore::AdoptedMedia& known, const std::stop_token& stop,
                                             State& state)
{
    RunOutcome outcome;
    // Each local file once, the smallest on disk first.
    QList<Candidate> pending;
    {
        QSet<QString> seen;
        Project references = project;
        ProjectStore::rewriteMediaReferences(references, [&](const QString& reference) {
            const std::optional<QString> path = storage::localFilePath(reference);
            if (path && !known.contains(reference) && !seen.contains(reference)) {
                seen.insert(reference);
                pending.append(candidate(reference, *path));
            }
            return reference;
        });
    }
    std::stable_sort(pending.begin(), pending.end(), [](const Candidate& a, const Candidate& b) {
        return a.allocated != b.allocated ? a.allocated < b.allocated : a.size < b.size;
    });

    // What the media folder held before: files found there are not the run's own.
    std::optional<QString> folder = existingProjectFolder(project.id);
    QSet<QString> present;
    if (folder) {
        const QStringList names = QDir(*folder + u'/' + kMediaFolderName)
                                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        present = QSet<QString>(names.begin(), names.end());
    }

    for (const Candidate& file : std::as_const(pending)) {
        if (stop.stop_requested())
            break;
        if (file.allocated > 0 && needsCopy(file.path, folder)) {
            const QStorageInfo disk(folder.value_or(ProjectStore::projectsRoot()));
            const qint64 available = disk.bytesAvailable();
            if (available >= 0 && available < file.allocated + spareBytes) {
                outcome.lackedSpace.append(QFileInfo(file.path).fileName());
                continue;
            }
        }
        // Every other reference counts as known: this call looks at this one alone.
        ProjectStore::AdoptedMedia others = known;
        for (const Candidate& other : std::as_const(pending)) {
            if (other.reference != file.reference)
                others.insert(other.reference, other.reference);
        }
        const ProjectStore::AdoptedMedia settled = ProjectStore::adoptMedia(project, registrar, others, stop);
        const auto stored = settled.constFind(file.reference);
        if (stored == settled.constEnd())
            continue; // not copied (failed, stopped, or the project was deleted)
        if (!folder)
            folder = existingProjectFolder(project.id);
        const QFileInfo copy(storage::localFilePath(*stored).value_or(QString()));
        const bool made = *stored != file.reference && folder
            && copy.absolutePath() == QDir::cleanPath(*folder + u'/' + kMediaFolderName)
            && !present.contains(copy.fileName());
        if (made)
            present.insert(copy.fileName());
        outcome.madeCopies = outcome.madeCopies || *stored != file.reference;

        QMutexLocker locker(&state.lock);
        if (state.id != project.id)
            break; // another project is open now
        state.settled.adopted.insert(file.reference, *stored);
        if (made)
            state.settled.made.insert(*stored);
    }
    return outcome;
}

void MediaAdoption::finish(const QUuid& id, const RunOutcome& outcome)
{
    m_running = false;
    const bool stopped = m_stopRun.stop_requested();
    if (m_next && !m_paused)
        start(*std::exchange(m_next, std::nullopt));
    if (!stopped && !outcome.lackedSpace.isEmpty())
        emit lackedSpace(id, outcome.lackedSpace);
    if (outcome.madeCopies)
        emit copied(id);
}

} // namespace olvo
