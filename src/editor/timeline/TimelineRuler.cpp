#include "editor/timeline/TimelineRuler.h"

#include "document/VideoClip.h"
#include "editor/timeline/TimelineGeometry.h"

#include <QStringList>

#include <array>
#include <cmath>

namespace olvo {

namespace {

constexpr double kShortestTickSpacing = 62;
constexpr double kLongestInterval = 7200;
// More ticks than this in one view would mean a broken scale.
constexpr qsizetype kMostTicks = 100000;

} // namespace

double rulerInterval(double zoom)
{
    static constexpr std::array<double, 14> intervals{0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (double interval : intervals) {
        if (interval * zoom >= kShortestTickSpacing)
            return interval;
    }
    return kLongestInterval;
}

QList<double> rulerTicks(double zoom, double visibleMinX, double visibleMaxX)
{
    if (!(zoom > 0) || !std::isfinite(zoom) || !std::isfinite(visibleMinX) || !std::isfinite(visibleMaxX))
        return {};
    const double interval = rulerInterval(zoom);
    const double origin = TimelineGeometry::kTimeOriginX;
    const double end = std::max(0.0, (visibleMaxX - origin) / zoom);
    const double start = std::floor(std::max(0.0, (visibleMinX - origin) / zoom) / interval) * interval;
    if (!std::isfinite(start) || !std::isfinite(end) || start > end || (end - start) / interval > double(kMostTicks))
        return {};
    QList<double> ticks;
    // Counting ticks (not adding intervals) keeps far-out times exact.
    for (qsizetype i = 0;; ++i) {
        const double t = start + double(i) * interval;
        if (t > end)
            break;
        ticks.append(t);
    }
    return ticks;
}

QString clipBadgeText(const VideoClip& clip)
{
    QStringList parts;
    if (clip.speed != 1) {
        // Two significant figures, but never in exponent form: from 99.5
        // up (which rounds to 100) the whole number is written out.
        const QString speed = std::abs(clip.speed) >= 99.5 && std::isfinite(clip.speed)
                                  ? QString::number(clip.speed, 'f', 0)
                                  : QString::asprintf("%.2g", clip.speed);
        parts.append(speed + QStringLiteral("×"));
    }
    if (clip.isReversed)
        parts.append(QStringLiteral("REV"));
    if (parts.isEmpty())
        return QString::asprintf("%.1fs", clip.timelineRange.duration);
    return parts.join(QStringLiteral(" · "));
}

} // namespace olvo
