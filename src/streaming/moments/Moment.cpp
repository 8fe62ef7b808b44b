/*
 * Gives a moment its text forms, which are a clock label, origin names and a JSON object, and
 * rebuilds a moment from that object. rawValue() is the one source of origin names: toJson()
 * stores its text, originFromRawValue() searches through it and label() falls back on it. Changing
 * one of those texts therefore makes fromJson() refuse objects written with the old one.
 */
#include "streaming/moments/Moment.h"

#include "document/JsonValues.h"

#include <cmath>

namespace olvo {

QString Moment::timeLabel() const
{
    // NaN or an infinity counts as 0, because converting it to an integer is undefined.
    const double rounded = std::isfinite(time) ? std::round(time) : 0; // halves away from zero
    const long long s = static_cast<long long>(rounded);
    // Two digits are a minimum width, so the hours can grow: 360000 s gives "100:00:00".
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
    // This list has to name each enumerator: an origin left out would be written by toJson() but
    // refused on reading.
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

nlohmann::json Moment::toJson() const
{
    return nlohmann::json{
        {"id", json::writeUuid(id)},
        {"time", json::writeNumber(time)},
        {"origin", rawValue(origin).toStdString()},
        {"leadIn", json::writeNumber(leadIn)},
        {"leadOut", json::writeNumber(leadOut)},
        {"isQueued", isQueued},
    };
}

std::optional<Moment> Moment::fromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto id = json::readUuid(json::member(value, "id"));
    const auto time = json::readNumber(json::member(value, "time"));
    const auto originText = json::readString(json::member(value, "origin"));
    const auto leadIn = json::readNumber(json::member(value, "leadIn"));
    const auto leadOut = json::readNumber(json::member(value, "leadOut"));
    const auto queued = json::readBool(json::member(value, "isQueued"));
    // These test whether a value was read, not what it is: a time of 0 and an isQueued of false
    // both pass.
    if (!id || !time || !originText || !leadIn || !leadOut || !queued)
        return std::nullopt;
    const auto origin = originFromRawValue(*originText);
    if (!origin)
        return std::nullopt;
    Moment moment;
    moment.id = *id;
    moment.time = *time;
    moment.origin = *origin;
    moment.leadIn = *leadIn;
    moment.leadOut = *leadOut;
    moment.isQueued = *queued;
    return moment;
}

} // namespace olvo
