#pragma once

#include "document/MediaRegistrar.h"
#include "document/Project.h"
#include "document/ProjectStore.h"

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>

#include <memory>
#include <optional>
#include <stop_token>

namespace olvo {

// Copies the media of the open project that lie outside its project folder
// into that folder, on a queue of its own ("com.olvo.studio.adopt-media",
// one thread, so that long copies never hold up the shared pool's short
// tasks, nor wait behind them), one run at a time, and keeps what
// was copied: a save then stores the copies' references without copying or
// reading any media file itself (ProjectStore::save with `adopted`).
//
// A run copies the smallest files first (by the space they take on disk, so
// that one huge file never holds up the rest), copies a file only while the
// project's disk keeps spareBytes free beyond it, and keeps the holes of a
// sparse file. Each copy counts as soon as it is complete: a save made while
// the run goes on already names it.
//
// Quitting stops a run part-way; what it had not copied yet is copied when
// the project is next opened. Main thread only.
class MediaAdoption : public QObject {
    Q_OBJECT

public:
    // What a copy must leave free on the project's disk.
    static constexpr qint64 spareBytes = qint64(16) << 20;

    // What the runs for one project settled, as one consistent picture.
    struct Settled {
        // References with the reference a document stores for them.
        ProjectStore::AdoptedMedia adopted;
        // The copies (their references) that the runs made themselves, in
        // the project's "media" folder: files nothing else put there, which
        // may go once nothing names them.
        QSet<QString> made;
    };

    explicit MediaAdoption(MediaRegistrar registrar, QObject* parent = nullptr);
    // Stops a run in flight and waits for it: it ends within a chunk of the
    // file it copies.
    ~MediaAdoption() override;

    // Starts a run for `project` when any of its local media is neither
    // copied yet nor known to need no copy. While a run for the same project
    // goes on, one more follows it with the latest project; a run for
    // another project is stopped and what it knew is dropped. While paused,
    // only the latest project is kept for resume().
    void adopt(const Project& project);
    // What the runs for `id` settled (empty for any other project).
    ProjectStore::AdoptedMedia adopted(const QUuid& id) const;
    Settled settled(const QUuid& id) const;

    // Stops the run in flight and waits until it has ended (what it copied
    // by then counts); no run starts until resume().
    void pause();
    // Starts the run that adopt() asked for meanwhile, if any.
    void resume();
    // Drops what was learnt about `id`'s copies (its folder has moved): the
    // next run looks at every file again.
    void forget(const QUuid& id);
    // Removes the copies the runs made for `id`, then its "media" folder and
    // its project folder when they are left empty; nothing when the project
    // folder holds a document. For a project that is left without ever
    // having been written. Call while paused.
    void discard(const QUuid& id);
    // Stops the run in flight, waits for it and starts none from now on.
    void stop();
    bool isRunning() const { return m_running; }

signals:
    // A run ended having made copies for the project `id`: its next save
    // stores their references.
    void copied(const QUuid& id);
    // Files of the project `id` that were not copied because its disk would
    // have been left too full; their names as the user knows them.
    void lackedSpace(const QUuid& id, const QStringList& fileNames);

private:
    // Shared with the worker: what the runs settled so far, for the project
    // `id`.
    struct State {
        mutable QMutex lock;
        QUuid id;
        Settled settled;
    };
    // What one run reports back when it ends.
    struct RunOutcome {
        bool madeCopies = false;
        QStringList lackedSpace;
    };

    static RunOutcome run(const Project& project, const MediaRegistrar& registrar,
                          const ProjectStore::AdoptedMedia& known, const std::stop_token& stop, State& state);
    bool needsRun(const Project& project) const;
    void start(const Project& project);
    void finish(const QUuid& id, const RunOutcome& outcome);
    void waitForRun();

    MediaRegistrar m_registrar;
    QUuid m_projectID;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::stop_source m_stopRun;
    std::optional<Project> m_next;
    bool m_paused = false;
    bool m_stopped = false;
    // The run in flight: its end is handled only while its generation is
    // the latest (a run waited for is handled where it was waited for).
    bool m_running = false;
    quint64 m_generation = 0;
    QFuture<RunOutcome> m_run;
    QThreadPool m_queue;
};

} // namespace olvo
