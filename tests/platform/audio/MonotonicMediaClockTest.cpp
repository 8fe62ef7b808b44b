/*
 * Checks the media clock against the steady clock through starting, pausing, resuming and setting.
 * Running readings are held between two wall-time bounds taken around the calls, so a late wake-up
 * widens the bounds instead of failing the test. Readings of a standing clock are compared
 * exactly.
 */
#include "platform/audio/MonotonicMediaClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace olvo {
namespace {

using namespace std::chrono_literals;
using Wall = std::chrono::steady_clock;

double between(Wall::time_point a, Wall::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

TEST(MonotonicMediaClock, RunsAtRealRateOnlyWhileStarted)
{
    MonotonicMediaClock clock;
    EXPECT_EQ(clock.now(), 0.0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(clock.now(), 0.0) << "a clock that was never started stands still";

    // The reading must lie between the wall time that surely passed and the
    // wall time that may have passed.
    const Wall::time_point beforeStart = Wall::now();
    clock.start();
    const Wall::time_point afterStart = Wall::now();
    std::this_thread::sleep_for(200ms);
    const Wall::time_point beforeRead = Wall::now();
    const double running = clock.now();
    const Wall::time_point afterRead = Wall::now();
    EXPECT_GE(running, between(afterStart, beforeRead));
    EXPECT_LE(running, between(beforeStart, afterRead));

    clock.pause();
    const double paused = clock.now();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(clock.now(), paused);
    EXPECT_FALSE(clock.isRunning());

    const Wall::time_point beforeResume = Wall::now();
    clock.start();
    const Wall::time_point afterResume = Wall::now();
    clock.start(); // a second start does not restart the count
    std::this_thread::sleep_for(100ms);
    const Wall::time_point beforeLast = Wall::now();
    // The clock must go on from the paused value, so that value is taken off before comparing. The
    // lower bound starts before the second start(); a restart there would lose the time between
    // the two and could push the reading below it.
    const double resumed = clock.now() - paused;
    const Wall::time_point afterLast = Wall::now();
    EXPECT_GE(resumed, between(afterResume, beforeLast));
    EXPECT_LE(resumed, between(beforeResume, afterLast));
}

TEST(MonotonicMediaClock, SetMovesTheClockAndKeepsItsState)
{
    MonotonicMediaClock clock;
    clock.set(7.5);
    EXPECT_EQ(clock.now(), 7.5);
    clock.start();
    std::this_thread::sleep_for(50ms);
    const Wall::time_point beforeSet = Wall::now();
    // Setting a running clock must also drop the time it has already run: if the earlier 50 ms
    // were still counted, the reading would come out near 150 ms, above the upper bound of about
    // 100 ms.
    clock.set(2.0);
    const Wall::time_point afterSet = Wall::now();
    EXPECT_TRUE(clock.isRunning());
    std::this_thread::sleep_for(100ms);
    const Wall::time_point beforeRead = Wall::now();
    const double moved = clock.now() - 2.0;
    const Wall::time_point afterRead = Wall::now();
    EXPECT_GE(moved, between(afterSet, beforeRead));
    EXPECT_LE(moved, between(beforeSet, afterRead));

    clock.pause();
    // A negative time has to be kept as it is, not raised to 0, and setting it must not start the
    // clock.
    clock.set(-1.0);
    EXPECT_EQ(clock.now(), -1.0);
    EXPECT_FALSE(clock.isRunning());
}

} // namespace
} // namespace olvo
