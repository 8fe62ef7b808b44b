#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <utility>

namespace olvo {

// Runs `work` on the shared pool of worker threads, or on `pool`. The future
// carries its result, or the exception it threw (rethrown by the future's
// result()).
template <typename Work>
auto runOnWorker(Work work, QThreadPool* pool = QThreadPool::globalInstance()) -> QFuture<decltype(work())>
{
    using Result = decltype(work());
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    pool->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace olvo
