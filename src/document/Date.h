#pragma once

namespace olvo {

// A moment as seconds (with fraction) since 2001-01-01 00:00:00 UTC, the form
// in which project documents store their dates.
struct Date {
    double secondsSinceReferenceDate = 0;

    static Date now();

    friend bool operator==(const Date&, const Date&) = default;
};

} // namespace olvo
