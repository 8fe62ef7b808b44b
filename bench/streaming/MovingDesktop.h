#pragma once

// A desktop that never stands still, for the benches that capture the
// display: a full-screen window on $DISPLAY of coloured bands with a white
// box crossing it, the bands sliding by a few pixels at every frame too
// unless asked otherwise, so that a display capture has a new picture at
// every frame.

#include <atomic>
#include <thread>

struct _XDisplay;
struct _XGC;

namespace olvo::bench {

class MovingDesktop {
public:
    // What moves: the bands and the box (a new picture all over at every
    // frame, which libx264 takes for a scene cut), or the box alone over
    // still bands (a desktop where one window changes).
    enum class Motion { everything, boxOnly };

    // Draws `framesPerSecond` pictures a second once started.
    explicit MovingDesktop(double framesPerSecond, Motion motion = Motion::everything);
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
    Motion m_motion;
    _XDisplay* m_display = nullptr; // Xlib's types, kept out of this header
    unsigned long m_window = 0;
    _XGC* m_gc = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::atomic<bool> m_running {true};
    std::thread m_thread;
};

} // namespace olvo::bench
