#pragma once

// Windows that a test draws on the test X server, and the window manager's
// lists that the test server (which runs no window manager) lacks: the
// root's `_NET_CLIENT_LIST` and each window's EWMH properties are written
// here. One thread uses an instance; it repaints its windows whenever it
// pumps events.
#include "platform/gpu/BgraImage.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace olvo::test {

struct TestRgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

// Colours the tests paint with, and how a capture delivers them.
inline constexpr TestRgb red {220, 30, 30};
inline constexpr TestRgb blue {30, 30, 220};
inline constexpr TestRgb green {30, 200, 30};
inline constexpr TestRgb yellow {240, 220, 20};

inline Bgra bgra(TestRgb c)
{
    return {c.b, c.g, c.r, 255};
}

struct TestWindowSpec {
    int x = 0;
    int y = 0;
    int width = 320;
    int height = 240;
    TestRgb left {};  // colour of the left half
    TestRgb right {}; // colour of the right half
    QString title {}; // `_NET_WM_NAME`; empty: none set
    QString app {};   // class of `WM_CLASS`; empty: none set
    qint64 pid = 1; // `_NET_WM_PID`; 0: none set
    bool dock = false;  // `_NET_WM_WINDOW_TYPE_DOCK` instead of no type
    bool mapped = true;
    // A client that draws slowly: how long it pauses between painting the
    // left half and the right half when it repaints on exposure after `add`.
    int pauseBetweenHalvesMs = 0;
};

class X11TestWindows {
public:
    X11TestWindows();
    // Destroys the windows and removes the client list.
    ~X11TestWindows();
    X11TestWindows(const X11TestWindows&) = delete;
    X11TestWindows& operator=(const X11TestWindows&) = delete;

    bool isOpen() const;
    // Creates the window (above the ones before), maps it unless told not
    // to, waits until it is shown and paints it. Returns its id.
    std::uint32_t add(const TestWindowSpec& spec);
    void destroy(std::uint32_t window);
    // Writes every window added (and not destroyed) into the root's
    // `_NET_CLIENT_LIST`, in the order added.
    void publishClientList();
    // Paints the whole window in one colour (a change the capture should see).
    void fill(std::uint32_t window, TestRgb colour);
    // Moves the pointer to (x, y) of the screen.
    void movePointer(int x, int y);
    // Handles the windows' events (repainting on exposure) until `done`
    // returns true or `seconds` have passed; returns `done()`'s last answer.
    bool pumpUntil(const std::function<bool()>& done, double seconds);

private:
    struct State;
    State* m_state;
};

} // namespace olvo::test
