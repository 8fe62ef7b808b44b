#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace olvo::test {

// Waits for a task in a nested event loop and returns its result, or
// rethrows what it threw (QCoro::waitFor alone waits forever for a task that
// throws).
template <typename T>
T awaitTask(QCoro::Task<T>&& task)
{
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
    };
    auto settle = [](QCoro::Task<T> inner) -> QCoro::Task<Outcome> {
        // Each step a statement of its own: g++ 12 destroys a temporary
        // twice when co_await stands inside a braced initialiser.
        Outcome outcome;
        try {
            T value = co_await inner;
            outcome.value = std::move(value);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        co_return outcome;
    };
    Outcome outcome = QCoro::waitFor(settle(std::move(task)));
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    return std::move(*outcome.value);
}

} // namespace olvo::test
