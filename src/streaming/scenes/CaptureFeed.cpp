#include "streaming/scenes/CaptureFeed.h"

#include "engine/WorkerTask.h"

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <mutex>

namespace olvo {

// Shared by the feed and the worker tasks it starts, so that a task still
// running when the feed is dropped finds everything it touches.
struct CaptureFeed::Core {
    LinkedOpener opener;
    FrameBox frames;

    mutable std::mutex callbackLock;
    FrameCallback onFrame;
    EndCallback onEnded;
    std::optional<QString> endedDescription;
    FrameCallback onTrouble;
    std::optional<QString> troubleDescription;
    std::optional<QString> restoreToken;

    // Held while a capture opens or closes: a close waits for an opening to
    // end, then closes what it opened.
    std::mutex lifeLock;
    bool stopped = false;
    // Set by stop() at once, before its close runs on a worker: a start
    // that has not opened yet opens nothing, one that has cannot report
    // success.
    std::atomic<bool> stopRequested = false;
    std::unique_ptr<Running> running;

    ~Core() { close(); }

    void deliver(std::shared_ptr<const BgraImage> frame)
    {
        frames.put(std::move(frame));
        FrameCallback callback;
        {
            std::lock_guard lock(callbackLock);
            callback = onFrame;
        }
        if (callback)
            callback();
    }

    void ended(const QString& description)
    {
        EndCallback callback;
        {
            std::lock_guard lock(callbackLock);
            if (endedDescription)
                return;
            endedDescription = description;
            callback = onEnded;
        }
        if (callback)
            callback(description);
    }

    void trouble(const std::optional<QString>& description)
    {
        FrameCallback callback;
        {
            std::lock_guard lock(callbackLock);
            troubleDescription = description;
            callback = onTrouble;
        }
        if (callback)
            callback();
    }

    // True when a capture runs afterwards.
    bool open()
    {
        std::lock_guard lock(lifeLock);
        if (stopped || stopRequested)
            return false;
        if (!running) {
            Link link;
            link.deliver = [this](std::shared_ptr<const BgraImage> frame) { deliver(std::move(frame)); };
            link.stopping = [this] { return stopRequested.load(); };
            link.ended = [this](const QString& description) { ended(description); };
            link.granted = [this](const QString& token) {
                std::lock_guard lock(callbackLock);
                restoreToken = token;
            };
            link.trouble = [this](const std::optional<QString>& description) { trouble(description); };
            running = opener(link);
        }
        return true;
    }

    void close()
    {
        std::unique_ptr<Running> ending;
        {
            std::lock_guard lock(lifeLock);
            stopped = true;
            ending = std::move(running);
        }
        if (ending)
            ending->close();
    }
};

CaptureFeed::Error::Error(const QString& description)
    : std::runtime_error(description.toStdString())
{
}

QString CaptureFeed::stoppedDescription()
{
    return QStringLiteral("The capture was stopped before it started.");
}

CaptureFeed::CaptureFeed(Opener opener)
    : CaptureFeed(LinkedOpener([opener = std::move(opener)](const Link& link) { return opener(link.deliver); }))
{
}

CaptureFeed::CaptureFeed(LinkedOpener opener)
    : m_core(std::make_shared<Core>())
{
    m_core->opener = std::move(opener);
}

CaptureFeed::~CaptureFeed()
{
    // The capture (and a camera's light) ends on a worker, after any start
    // still opening there.
    runOnWorker([core = std::move(m_core)]() mutable {
        core->close();
        core.reset();
        return true;
    });
}

const FrameBox& CaptureFeed::frames() const
{
    return m_core->frames;
}

void CaptureFeed::setOnFrame(FrameCallback callback)
{
    std::lock_guard lock(m_core->callbackLock);
    m_core->onFrame = std::move(callback);
}

void CaptureFeed::setOnEnded(EndCallback callback)
{
    std::lock_guard lock(m_core->callbackLock);
    m_core->onEnded = std::move(callback);
}

std::optional<QString> CaptureFeed::endedDescription() const
{
    std::lock_guard lock(m_core->callbackLock);
    return m_core->endedDescription;
}

void CaptureFeed::setOnTrouble(FrameCallback callback)
{
    std::lock_guard lock(m_core->callbackLock);
    m_core->onTrouble = std::move(callback);
}

std::optional<QString> CaptureFeed::troubleDescription() const
{
    std::lock_guard lock(m_core->callbackLock);
    return m_core->troubleDescription;
}

std::optional<QString> CaptureFeed::restoreToken() const
{
    std::lock_guard lock(m_core->callbackLock);
    return m_core->restoreToken;
}

QCoro::Task<> CaptureFeed::start()
{
    // The work is named before it is awaited: GCC 12 destroys a lambda's
    // captures twice when the lambda is written inside the co_await.
    std::shared_ptr<Core> core = m_core;
    auto open = [core] { return core->open(); };
    QFuture<bool> opening = runOnWorker(std::move(open));
    const bool running = co_await opening;
    // A stop that came while it opened has closed it again.
    if (!running || core->stopRequested)
        throw Error(stoppedDescription());
}

QCoro::Task<> CaptureFeed::stop()
{
    m_core->stopRequested = true;
    auto close = [core = m_core] {
        core->close();
        return true;
    };
    QFuture<bool> closing = runOnWorker(std::move(close));
    co_await closing;
}

} // namespace olvo
