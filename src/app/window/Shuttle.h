#pragma once

#include <chrono>
#include <functional>

namespace olvo {

// The J/L shuttle's memory between key presses: quick presses of one key
// double the step (1, 2, 4, 8, 16, 16 … seconds); a pause of 0.4 s or more,
// or the other key, starts again at 1 s. One instance serves the whole
// process; a test may make its own with a clock it drives.
class Shuttle {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr double maxStepSeconds = 16;
    static constexpr std::chrono::milliseconds quickPress{400};

    // The steady clock when `clock` is empty.
    explicit Shuttle(Clock clock = {});

    static Shuttle& shared();

    // Registers a press in `direction` (−1 back, +1 forward) and answers the
    // signed number of seconds the playhead moves.
    double press(int direction);

private:
    Clock m_clock;
    std::chrono::steady_clock::time_point m_lastPress{}; // long past
    bool m_hasPressed = false;
    double m_step = 1;
    int m_direction = 0;
};

} // namespace olvo
