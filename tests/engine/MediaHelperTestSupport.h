#pragma once

// Helpers of the media helpers' tests.

#include <gtest/gtest.h>

#include <functional>

namespace olvo::test {

// The kind of the Error that `action` throws; a test failure (and the
// fallback) when it throws none.
template <typename Error>
auto failureKind(const std::function<void()>& action, decltype(std::declval<Error>().kind()) fallback = {})
{
    try {
        action();
    } catch (const Error& error) {
        return error.kind();
    }
    ADD_FAILURE() << "nothing thrown";
    return fallback;
}

} // namespace olvo::test
