#include "platform/gpu/GpuRenderThread.h"

#include "platform/gpu/GpuError.h"

#include <QThread>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <pthread.h>

namespace olvo {

struct GpuRenderThread::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::packaged_task<void(GpuContext&)>> jobs;
    bool stopping = false;
    std::thread thread;
    GpuContext* context = nullptr; // set and read on the render thread only
};

GpuRenderThread::GpuRenderThread(const QString& label)
    : GpuRenderThread(label, GpuContext::Options())
{
}

GpuRenderThread::GpuRenderThread(const QString& label, const GpuContext::Options& options)
    : m_label(label)
    , m_queue(std::make_unique<Queue>())
{
    std::promise<GpuContext::Info> started;
    std::future<GpuContext::Info> info = started.get_future();
    // The thread owns the promise: it may still be inside set_value() when the
    // future here wakes up.
    m_queue->thread = std::thread([this, options, started = std::move(started)]() mutable {
        nameThread();
        loop(options, started);
    });
    try {
        m_info = info.get();
    } catch (...) {
        m_queue->thread.join();
        throw;
    }
}

GpuRenderThread::~GpuRenderThread()
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->stopping = true;
    }
    m_queue->wake.notify_all();
    // A join, unlike QThread::wait(), returns only after the thread's own
    // thread-local clean-up has run, so none of it can overlap process exit.
    m_queue->thread.join();
}

bool GpuRenderThread::isRenderThread() const
{
    return std::this_thread::get_id() == m_queue->thread.get_id();
}

void GpuRenderThread::nameThread()
{
    const QByteArray name = m_label.toUtf8().left(15); // the system's limit
    pthread_setname_np(pthread_self(), name.constData());
    QThread::currentThread()->setObjectName(m_label);
}

void GpuRenderThread::post(std::packaged_task<void(GpuContext&)> job)
{
    {
        std::lock_guard lock(m_queue->mutex);
        if (m_queue->stopping)
            throw GpuError(GpuError::Kind::stopped, m_label);
        m_queue->jobs.push_back(std::move(job));
    }
    m_queue->wake.notify_one();
}

GpuContext& GpuRenderThread::currentContext()
{
    return *m_queue->context;
}

void GpuRenderThread::loop(const GpuContext::Options& options, std::promise<GpuContext::Info>& started)
{
    std::unique_ptr<GpuContext> context;
    try {
        context = GpuContext::create(options);
    } catch (...) {
        started.set_exception(std::current_exception());
        return;
    }
    m_queue->context = context.get();
    started.set_value(context->info());

    for (;;) {
        std::packaged_task<void(GpuContext&)> job;
        {
            std::unique_lock lock(m_queue->mutex);
            m_queue->wake.wait(lock, [this] { return m_queue->stopping || !m_queue->jobs.empty(); });
            if (m_queue->jobs.empty())
                break; // stopping, and every job handed in has run
            job = std::move(m_queue->jobs.front());
            m_queue->jobs.pop_front();
        }
        job(*context); // a packaged task keeps the job's exception for its future
    }
    m_queue->context = nullptr;
    context.reset();
}

} // namespace olvo
