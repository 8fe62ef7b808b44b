/*
 * Paints a moving test picture straight through Xlib from a thread of its own. The start opens the
 * display, takes its size and creates the window before the thread exists; from then on only the
 * drawing loop uses the connection, until the destructor has ended it.
 */
#include "MovingDesktop.h"

#include <QColor>

#include <chrono>
#include <cstdint>

#include <X11/Xlib.h>

namespace olvo::bench {

MovingDesktop::MovingDesktop(double framesPerSecond, Motion motion)
    : m_framesPerSecond(framesPerSecond)
    , m_motion(motion)
{
}

MovingDesktop::~MovingDesktop()
{
    // The loop reads this flag once per picture, so the join can take about one frame period. The
    // join must come before the X calls below, which free what the loop draws with.
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    if (m_display) {
        XFreeGC(m_display, m_gc);
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
}

bool MovingDesktop::start()
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return false;
    const int screen = DefaultScreen(m_display);
    m_width = DisplayWidth(m_display, screen);
    m_height = DisplayHeight(m_display, screen);
    m_window = XCreateSimpleWindow(m_display, RootWindow(m_display, screen), 0, 0, unsigned(m_width),
        unsigned(m_height), 0, 0, 0);
    XMapRaised(m_display, m_window);
    m_gc = XCreateGC(m_display, m_window, 0, nullptr);
    XSync(m_display, False);
    m_thread = std::thread([this] { run(); });
    return true;
}

void MovingDesktop::run()
{
    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::microseconds(int64_t(1e6 / m_framesPerSecond));
    int64_t white = -1; // where the box was: the box alone is drawn anew
    for (int64_t tick = 0; m_running; ++tick) {
        // A step of 0 freezes both the hue and the position of the bands.
        const int64_t step = m_motion == Motion::everything ? tick : 0;
        constexpr int bands = 24;
        const int bandWidth = m_width / bands + 1;
        for (int i = 0; i < bands; ++i) {
            const int hue = int((i * 15 + step * 3) % 360);
            const QColor colour = QColor::fromHsv(hue, 180, 220);
            XSetForeground(m_display, m_gc, colour.rgb() & 0xffffff);
            const int x = int((i * bandWidth + step * 6) % (bands * bandWidth)) - bandWidth;
            // With still bands, only those under the box's last place are repainted: at width 1920
            // (bands of 81) and white = 80, those at x = 0, 81 and 162.
            if (m_motion == Motion::everything || white < 0 || (x < white + 120 && white < x + bandWidth))
                XFillRectangle(m_display, m_window, m_gc, x, 0, unsigned(bandWidth), unsigned(m_height));
        }
        white = tick * 8 % m_width;
        XSetForeground(m_display, m_gc, 0xffffff);
        XFillRectangle(m_display, m_window, m_gc, int(tick * 8 % m_width), m_height / 2 - 60, 120, 120);
        XFlush(m_display);
        // Deadlines count from the start, so a late picture doesn't delay the later ones.
        std::this_thread::sleep_until(start + period * (tick + 1));
    }
}

} // namespace olvo::bench
