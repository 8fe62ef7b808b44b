#pragma once

#include <QString>

namespace olvo {

// One caption to place on the timeline: its words and when it is shown, in
// seconds on the project timeline. Callers group transcript words into them.
struct Caption {
    QString text;
    double start = 0;
    double duration = 0;

    friend bool operator==(const Caption&, const Caption&) = default;
};

} // namespace olvo
