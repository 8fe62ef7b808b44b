#pragma once

#include <chrono>
#include <mutex>
#include <optional>

namespace olvo {

// A media clock on the system's monotonic clock: while running it advances at
// real rate from the media time it was set to. The audio output falls back to
// it when no sound server plays, so that a player still runs, silently.
// Safe to use from any thread.
class MonotonicMediaClock {
public:
    void start();
    void pause();
    // Moves the clock to `mediaTime`; a running clock keeps running from there.
    void set(double mediaTime);
    double now() const;
    bool isRunning() const;

private:
    using Clock = std::chrono::steady_clock;
    double nowLocked() const;

    mutable std::mutex m_mutex;
    double m_base = 0;                          // media time at m_startedAt (or while paused)
    std::optional<Clock::time_point> m_startedAt; // set while running
};

} // namespace olvo
