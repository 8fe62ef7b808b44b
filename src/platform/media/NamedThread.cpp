#include "platform/media/NamedThread.h"

#include <QThread>

#include <pthread.h>

namespace olvo {

NamedThread::NamedThread(const QString& label, std::function<void()> work)
    : m_thread([label, work = std::move(work)] {
        pthread_setname_np(pthread_self(), label.toUtf8().left(15).constData());
        QThread::currentThread()->setObjectName(label);
        work();
    })
{
}

NamedThread::~NamedThread()
{
    join();
}

NamedThread& NamedThread::operator=(NamedThread&& other) noexcept
{
    if (this != &other) {
        join();
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

void NamedThread::join()
{
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach(); // released from its own work: it ends by itself
    else
        m_thread.join();
}

} // namespace olvo
