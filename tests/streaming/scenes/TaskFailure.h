#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace olvo::test {

namespace detail {
inline QCoro::Task<std::optional<QString>> catchFailure(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}
} // namespace detail

// Runs `task` to its end (QCoro::waitFor never returns for a task that
// throws) and gives the message of what it threw, or nothing.
inline std::optional<QString> failureOf(QCoro::Task<>&& task)
{
    return QCoro::waitFor(detail::catchFailure(std::move(task)));
}

} // namespace olvo::test
