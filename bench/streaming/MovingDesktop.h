#pragma once

// A desktop that never stands still, for the benches that capture the
// display: a full-screen window on $DISPLAY whose coloured bands slide by a
// few pixels at every frame, with a white box crossing it, so that a display
// capture has a new picture at every frame.

#include <atomic>
#include <thread>

struct _XDisplay;
struct _XGC;

namespace olvo::bench {

class MovingDesktop {
public:
    // Draws `framesPerSecond` pictures a second once started.
    explicit MovingDesktop(double framesPerSecond);
    ~MovingDesktop();

    MovingDesktop(const MovingDesktop&) = delete;
    MovingDesktop& operator=(const MovingDesktop&) = delete;

    // Maps the window and starts drawing; false when $DISPLAY cannot be opened.
    bool start();
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    void run();

    double m_framesPerSecond;
    _XDisplay* m_display = nullptr; // Xlib's types, kept out of this header
    unsigned long m_window = 0;
    _XGC* m_gc = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::atomic<bool> m_running {true};
    std::thread m_thread;
};

} // namespace olvo::bench
