/*
 * Turns a moment's time and origin into text, and finds the origin again from its raw text.
 */
#include "live/moments/Moment.h"

#include <cmath>

namespace olvo {

QString Moment::timeLabel() const
{
    // Rounding comes before the split, so the seconds never show 60: 3599.6 becomes 3600 and reads
    // "01:00:00". NaN and infinity count as 0.
    const double rounded = std::isfinite(time) ? std::round(time) : 0; // halves away from zero
    const long long s = static_cast<long long>(rounded);
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
}

QString Moment::rawValue(Origin origin)
{
    switch (origin) {
    case Origin::marked:
        return QStringLiteral("marked");
    case Origin::chatSpike:
        return QStringLiteral("chatSpike");
    case Origin::event:
        return QStringLiteral("event");
    }
    return {};
}

std::optional<Moment::Origin> Moment::originFromRawValue(const QString& rawValue)
{
    // Compares through rawValue, so both directions share one spelling.
    for (Origin candidate : {Origin::marked, Origin::chatSpike, Origin::event}) {
        if (Moment::rawValue(candidate) == rawValue)
            return candidate;
    }
    return std::nullopt;
}

QString Moment::label(Origin origin)
{
    return origin == Origin::chatSpike ? QStringLiteral("chat spike") : rawValue(origin);
}

} // namespace olvo
