#include "streaming/scenes/SceneEngineChatQueue.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <mutex>
#include <utility>

namespace olvo {

struct ChatDrawQueue::Shared {
    std::mutex lock;
    QObject* receiver = nullptr; // none once the queue is gone
    QThreadPool* pool = nullptr;
    bool running = false;        // a pool thread is draining the queue
    Draw waiting;
};

ChatDrawQueue::ChatDrawQueue(QObject* receiver, QThreadPool* pool)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->receiver = receiver;
    m_shared->pool = pool ? pool : QThreadPool::globalInstance();
}

ChatDrawQueue::~ChatDrawQueue()
{
    const std::lock_guard guard(m_shared->lock);
    m_shared->receiver = nullptr;
    m_shared->waiting = nullptr;
}

void ChatDrawQueue::submit(Draw draw)
{
    if (!draw)
        return;
    const std::lock_guard guard(m_shared->lock);
    m_shared->waiting = std::move(draw);
    if (m_shared->running)
        return;
    m_shared->running = true;
    m_shared->pool->start([shared = m_shared] { drain(shared); });
}

void ChatDrawQueue::drain(const std::shared_ptr<Shared>& shared)
{
    for (;;) {
        Draw draw;
        {
            const std::lock_guard guard(shared->lock);
            if (!shared->waiting || !shared->receiver) {
                shared->running = false;
                return;
            }
            draw = std::move(shared->waiting);
            shared->waiting = nullptr;
        }
        std::function<void()> done;
        try {
            done = draw();
        } catch (...) {
            // A draw that fails (out of memory) hands nothing back; the
            // next request draws afresh.
        }
        draw = nullptr;
        // Posted under the lock: the queue's owner, which is the receiver or
        // outlives it, cannot be gone while the event is posted, and Qt
        // drops posted events of an object that is deleted later.
        const std::lock_guard guard(shared->lock);
        if (done && shared->receiver)
            QMetaObject::invokeMethod(shared->receiver, std::move(done), Qt::QueuedConnection);
    }
}

} // namespace olvo
