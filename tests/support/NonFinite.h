#pragma once

#include <limits>

namespace olvo::test {

// The values that must never reach a stored document.
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace olvo::test
