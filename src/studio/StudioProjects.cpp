// Reading the stored projects off the GUI thread, and the launch project.
#include "studio/StudioModel.h"

#include "document/ProjectStore.h"
#include "document/StorageFiles.h"
#include "engine/WorkerTask.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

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

namespace {

// Removes the regular files directly in `folder` whose names match `names`
// and that nothing has written to for `quiet` seconds.
void removeMatching(const QString& folder, const QRegularExpression& names, qint64 quiet)
{
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-quiet);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !entry.isFile() || !names.match(entry.fileName()).hasMatch())
            continue;
        if (quiet > 0 && entry.lastModified() > before)
            continue;
        QFile::remove(entry.absoluteFilePath());
    }
}

} // namespace

void StudioModel::removeWriteLeftovers(const QUuid& id)
{
    // The names this program's writes give their files until they are
    // complete: a document ("project.json.Ab12Cd") is written on this thread,
    // so none of ours is under way now, and another program's lasts a moment;
    // a media copy (".olvo-copy-Ab12Cd") may run for minutes elsewhere, so
    // only one left untouched for a while goes.
    static const QRegularExpression document(QStringLiteral("^project\\.json\\.[A-Za-z0-9]{6}$"));
    static const QRegularExpression copy(QStringLiteral("^\\.olvo-copy-[A-Za-z0-9]{6}$"));
    constexpr qint64 copyQuietSeconds = 60;
    const std::optional<QString> folder = storage::findUuidFolder(ProjectStore::projectsRoot(), id);
    if (!folder || !QFileInfo(*folder).isDir() || QFileInfo(*folder).isSymLink())
        return;
    removeMatching(*folder, document, 0);
    removeMatching(*folder + QStringLiteral("/media"), copy, copyQuietSeconds);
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
