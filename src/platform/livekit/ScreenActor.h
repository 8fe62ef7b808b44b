#pragma once

#include "platform/gpu/GpuRenderThread.h"

#include <QFuture>
#include <QPromise>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace olvo {

// The thread that alone touches screen objects: the screens of the mixers
// that share it, their containers and every object on them. It is a render
// thread with an OpenGL ES context of its own, so an object may draw its
// picture into a texture of that context while the screen lays it out.
//
// Work reaches it in order, one job at a time: post() when nobody waits,
// run() for a QFuture that carries the job's result or its exception (and
// can be awaited with QCoro). Both hand a job given on the actor itself to
// the end of the queue, except run(), which runs it at once there, so that
// a job can wait for work of its own.
class ScreenActor {
public:
    static constexpr const char* defaultLabel = "com.olvo.livekit.screen";

    // Starts the thread. Throws GpuError (unavailable) when no OpenGL ES 3
    // context can be made.
    explicit ScreenActor(const QString& label = QString::fromLatin1(defaultLabel));
    // Runs the jobs already handed in, then ends the thread.
    ~ScreenActor();

    ScreenActor(const ScreenActor&) = delete;
    ScreenActor& operator=(const ScreenActor&) = delete;

    const QString& label() const { return m_thread.label(); }
    // Whether the caller is the actor's thread.
    bool isCurrent() const { return m_thread.isRenderThread(); }

    // Queues `job`, a callable taking no argument or a GpuContext&. An
    // exception it throws is written as one diagnostic line and dropped.
    // Throws GpuError (stopped) while the actor is shutting down.
    template <typename F>
    void post(F&& job)
    {
        m_thread.submit([job = std::forward<F>(job), label = label()](GpuContext& context) mutable {
            try {
                detail::invokeRenderTask(job, context);
            } catch (const std::exception& error) {
                reportFailure(label, error.what());
            } catch (...) {
                reportFailure(label, "an unknown exception");
            }
        });
    }

    // Queues `job` and returns a future of its result; an exception it throws
    // comes out of the future's result() (or waitForFinished()). On the actor
    // itself the job runs at once and the future is finished on return.
    template <typename F>
    QFuture<detail::RenderTaskResult<F>> run(F&& job)
    {
        using Result = detail::RenderTaskResult<F>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        auto work = [promise, job = std::forward<F>(job)](GpuContext& context) mutable {
            try {
                if constexpr (std::is_void_v<Result>)
                    detail::invokeRenderTask(job, context);
                else
                    promise->addResult(detail::invokeRenderTask(job, context));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        };
        if (isCurrent())
            m_thread.run(std::move(work));
        else
            m_thread.submit(std::move(work));
        return future;
    }

private:
    static void reportFailure(const QString& label, const char* what);

    GpuRenderThread m_thread;
};

} // namespace olvo
