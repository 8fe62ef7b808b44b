#pragma once

#include "streaming/control/DestinationStore.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace olvo::test {

// Runs a task of the destination store to its end, turning the event loop
// meanwhile; the KeyError it threw, if any.
inline std::optional<DestinationStore::KeyError> keyErrorOf(QCoro::Task<> task)
{
    return QCoro::waitFor(DestinationStore::keyErrorOf(std::move(task)));
}

// The same for a task that must succeed.
inline void settle(QCoro::Task<> task)
{
    const std::optional<DestinationStore::KeyError> error = keyErrorOf(std::move(task));
    EXPECT_FALSE(error.has_value()) << error->what();
}

} // namespace olvo::test
