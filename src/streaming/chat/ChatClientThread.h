#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>
#include <type_traits>
#include <utility>

namespace olvo {

// The thread of one chat client's connection, with its own event loop, and
// the worker object that lives on it and alone touches the connection. The
// owner reaches the worker only through call(), so every access to the
// connection happens on this one thread, in order.
template <typename Worker>
class ChatClientThread {
public:
    // Makes the worker (a QObject) with `args` and starts the thread
    // labelled `label`.
    template <typename... Args>
    explicit ChatClientThread(const QString& label, Args&&... args)
        : m_thread(new QThread)
        , m_worker(new Worker(std::forward<Args>(args)...))
    {
        m_thread->setObjectName(label);
        m_worker->moveToThread(m_thread);
        m_thread->start();
    }

    // Deletes the worker on its thread and ends the thread. From the
    // thread itself (a callback let go of the last owner) the thread winds
    // down on its own.
    ~ChatClientThread()
    {
        Worker* worker = m_worker;
        if (QThread::currentThread() == m_thread) {
            delete worker;
            QObject::connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
            m_thread->quit();
            return;
        }
        QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }

    ChatClientThread(const ChatClientThread&) = delete;
    ChatClientThread& operator=(const ChatClientThread&) = delete;

    // Runs `job(worker)` on the thread and waits for it (at once when called
    // there). The worker's callbacks must never wait for the caller's thread.
    template <typename Job>
    auto call(Job job) -> decltype(job(std::declval<Worker&>()))
    {
        using Result = decltype(job(std::declval<Worker&>()));
        Worker* worker = m_worker;
        if (QThread::currentThread() == m_thread)
            return job(*worker);
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(worker, [worker, &job] { job(*worker); }, Qt::BlockingQueuedConnection);
        } else {
            Result result{};
            QMetaObject::invokeMethod(worker, [worker, &job, &result] { result = job(*worker); },
                                      Qt::BlockingQueuedConnection);
            return result;
        }
    }

private:
    QThread* m_thread;
    Worker* m_worker;
};

} // namespace olvo
