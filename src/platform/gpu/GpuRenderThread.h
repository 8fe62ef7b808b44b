#pragma once

#include "platform/gpu/GpuContext.h"

#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace olvo {

namespace detail {

// Calls a render task with the thread's context when it takes one.
template <typename F>
decltype(auto) invokeRenderTask(F& task, GpuContext& context)
{
    if constexpr (std::is_invocable_v<F&, GpuContext&>)
        return std::invoke(task, context);
    else
        return std::invoke(task);
}

template <typename F>
using RenderTaskResult =
    std::decay_t<decltype(invokeRenderTask(std::declval<std::decay_t<F>&>(), std::declval<GpuContext&>()))>;

} // namespace detail

// A thread of its own that owns one GpuContext and runs the work handed to it,
// one task at a time in the order given, with the context current. Tasks are
// callables taking no argument or a GpuContext&. GL objects made in a task
// belong to this thread: keep them in state that only tasks touch, and destroy
// them in a task too (GlName reports and skips a release from elsewhere).
//
// The OS thread carries the label (cut to the system's 15 characters), its
// QThread object (QThread::currentThread() in a task) the whole label.
class GpuRenderThread {
public:
    // Starts the thread and makes its context there. Throws GpuError
    // (unavailable) when no context can be made; the thread has ended then.
    explicit GpuRenderThread(const QString& label);
    GpuRenderThread(const QString& label, const GpuContext::Options& options);
    // Runs the tasks already handed in, destroys the context on the thread
    // and waits for the thread to end.
    ~GpuRenderThread();

    GpuRenderThread(const GpuRenderThread&) = delete;
    GpuRenderThread& operator=(const GpuRenderThread&) = delete;

    const QString& label() const { return m_label; }
    const GpuContext::Info& info() const { return m_info; }
    // Whether the caller is this render thread.
    bool isRenderThread() const;

    // Queues `task` and returns its future; an exception the task throws comes
    // out of the future's get().
    template <typename F>
    std::future<detail::RenderTaskResult<F>> submit(F&& task)
    {
        using Result = detail::RenderTaskResult<F>;
        std::packaged_task<Result(GpuContext&)> job(
            [task = std::forward<F>(task)](GpuContext& context) mutable -> Result {
                return detail::invokeRenderTask(task, context);
            });
        std::future<Result> future = job.get_future();
        post(std::packaged_task<void(GpuContext&)>(
            [job = std::move(job)](GpuContext& context) mutable { job(context); }));
        return future;
    }

    // Runs `task` and waits for it, returning its result or rethrowing its
    // exception. Called from a task of this thread, it runs at once.
    template <typename F>
    detail::RenderTaskResult<F> run(F&& task)
    {
        if (isRenderThread())
            return detail::invokeRenderTask(task, currentContext());
        return submit(std::forward<F>(task)).get();
    }

private:
    struct Queue;

    void post(std::packaged_task<void(GpuContext&)> job);
    GpuContext& currentContext();
    void nameThread();
    void loop(const GpuContext::Options& options, std::promise<GpuContext::Info>& started);

    QString m_label;
    GpuContext::Info m_info;
    std::unique_ptr<Queue> m_queue;
};

} // namespace olvo
