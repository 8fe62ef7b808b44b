#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace olvo {

// The live controller's road to blocking calls of the live-media kit
// (starting and stopping mixers, adding and removing outputs, finishing
// recordings, opening sound devices): each runs on a worker of one pool,
// "com.olvo.live.kit", and comes back as a future that a main-thread
// coroutine awaits. An exception the call throws comes out of the future as
// it was thrown.
class KitCalls {
public:
    static QThreadPool& pool();

    template <typename F>
    static QFuture<std::invoke_result_t<F>> run(F&& call)
    {
        using Result = std::invoke_result_t<F>;
        auto promise = std::make_shared<QPromise<Result>>();
        QFuture<Result> future = promise->future();
        promise->start();
        pool().start([promise, call = std::forward<F>(call)]() mutable {
            try {
                if constexpr (std::is_void_v<Result>)
                    call();
                else
                    promise->addResult(call());
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return future;
    }
};

} // namespace olvo
