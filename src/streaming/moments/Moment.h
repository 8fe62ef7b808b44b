#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace olvo {

// A point of a live session that the user may later turn into a clip: marked
// by the user, or found in a burst of chat. A plain value, copied whole;
// equality covers every field.
struct Moment {
    enum class Origin { marked, chatSpike, event };

    // What every moment is made with: how far before and after `time` a clip
    // cut from it reaches.
    static constexpr double defaultLeadIn = 30;
    static constexpr double defaultLeadOut = 15;

    QUuid id;
    double time = 0; // seconds on the live clock
    Origin origin = Origin::marked;
    double leadIn = defaultLeadIn;
    double leadOut = defaultLeadOut;
    bool isQueued = false;

    // The time rounded to whole seconds (halves away from zero) as
    // "%02d:%02d:%02d"; 3725.5 s gives "01:02:06".
    QString timeLabel() const;

    bool operator==(const Moment&) const = default;

    // "marked", "chatSpike", "event"; and back (nothing for any other text).
    static QString rawValue(Origin origin);
    static std::optional<Origin> originFromRawValue(const QString& rawValue);
    // How views show an origin: "marked", "chat spike", "event".
    static QString label(Origin origin);

    // The JSON form: "id" (textual UUID), "time", "origin" (its raw value),
    // "leadIn", "leadOut", "isQueued". Decoding needs all six keys with values
    // of their types and a known origin; anything else gives nothing.
    nlohmann::json toJson() const;
    static std::optional<Moment> fromJson(const nlohmann::json& value);
};

} // namespace olvo

Q_DECLARE_METATYPE(olvo::Moment)
