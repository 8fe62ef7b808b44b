#pragma once

#include <functional>
#include <optional>

namespace olvo {

// The playhead line of the timeline and what moves it: scrubbing (with its
// publication limit and the settle time after a scrub), following the
// preview while it plays (with its automatic scroll), and the zoom a wheel
// or pinch proposes. Pure arithmetic over a clock; the view does the rest.
class TimelinePlayhead {
public:
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;

    // A scrub writes the store's playhead when more than this has passed
    // since it last did (and always at its end).
    static constexpr double kPublishInterval = 1.0 / 30.0;
    // After a scrub ends, the player and the store leave the line alone this long.
    static constexpr double kSettleTime = 0.6;
    // Following scrolls when the line passes the visible right edge − 40 …
    static constexpr double kFollowMargin = 40;
    // … so that it then stands 60 from the visible left edge.
    static constexpr double kFollowLead = 60;
    // Zoom change per unit of vertical wheel travel (Ctrl + wheel).
    static constexpr double kWheelZoomFactor = 0.01;

    explicit TimelinePlayhead(Clock clock = monotonicClock());

    static Clock monotonicClock();
    void setClock(Clock clock);
    double now() const { return m_clock(); }

    double playheadTime() const { return m_playheadTime; }
    // Moves the line; false (and nothing changes) when it already stands
    // there or the time is not finite.
    bool setPlayheadTime(double seconds);

    struct ScrubStep {
        double time = 0;      // the clamped time; the line stands here now
        bool publish = false; // write it to the store's playhead now
    };
    // One scrub position: held inside [0, duration] (not a number gives 0)
    // and shown at once; published at most every kPublishInterval, and
    // always when `final`.
    ScrubStep scrub(double seconds, double duration, bool final);

    // Starts the settle time after a scrub ended.
    void settle();
    // True until the settle time has run out.
    bool isSettling() const;
    double scrubSettlesAt() const { return m_scrubSettlesAt; }

    // Following: the new visible left edge when the line at x has left the
    // band [visibleLeft, visibleRight − 40]; nothing while it is inside.
    static std::optional<double> followScroll(double x, double visibleLeft, double visibleRight);

    // The zoom a wheel travel or a pinch proposes from the present zoom
    // (clamped by the store afterwards).
    static double wheelZoom(double verticalDelta, double zoom);
    static double pinchZoom(double magnification, double zoom);

private:
    Clock m_clock;
    double m_playheadTime = 0;
    double m_lastScrubPublish = 0;
    double m_scrubSettlesAt = 0;
};

} // namespace olvo
