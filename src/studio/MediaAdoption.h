#pragma once

#include "document/MediaRegistrar.h"
#include "document/Project.h"
#include "document/ProjectStore.h"

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QUuid>

#include <optional>
#include <stop_token>

namespace olvo {

// Copies the media of the open project that lie outside its project folder
// into that folder, on a queue of its own ("com.olvo.studio.adopt-media",
// one thread, so that long copies never hold up the shared pool's short
// tasks, nor wait behind them), one run at a time, and keeps what
// was copied: a save then stores the copies' references without copying or
// reading any media file itself (ProjectStore::save with `adopted`).
// Quitting stops a run part-way; what it had not copied yet is copied when
// the project is next opened. Main thread only.
class MediaAdoption : public QObject {
    Q_OBJECT

public:
    explicit MediaAdoption(MediaRegistrar registrar, QObject* parent = nullptr);
    // Stops a run in flight and waits for it: it ends within a chunk of the
    // file it copies.
    ~MediaAdoption() override;

    // Starts a run for `project` when any of its local media is neither
    // copied yet nor known to need no copy. While a run for the same project
    // goes on, one more follows it with the latest project; a run for
    // another project is stopped and what it knew is dropped.
    void adopt(const Project& project);
    // What the runs for `id` settled (empty for any other project).
    ProjectStore::AdoptedMedia adopted(const QUuid& id) const;
    // Stops the run in flight and starts none from now on.
    void stop();
    bool isRunning() const { return m_watcher.isRunning(); }

signals:
    // A run ended having made copies for the project `id`: its next save
    // stores their references.
    void copied(const QUuid& id);

private:
    bool needsRun(const Project& project) const;
    void start(const Project& project);
    void finish();

    MediaRegistrar m_registrar;
    QUuid m_projectID;
    ProjectStore::AdoptedMedia m_adopted;
    std::stop_source m_stopRun;
    std::optional<Project> m_next;
    bool m_stopped = false;
    QThreadPool m_queue;
    QFutureWatcher<ProjectStore::AdoptedMedia> m_watcher;
};

} // namespace olvo
