#pragma once

#include "document/Enumeration.h"
#include "document/Geometry.h"

#include <QByteArray>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace olvo {

// The widgets a user can switch on for a stream.
enum class LiveOverlayKind { micMeter, chat };

template <>
struct EnumCases<LiveOverlayKind> {
    static constexpr std::array<std::pair<LiveOverlayKind, std::string_view>, 2> cases{{
        {LiveOverlayKind::micMeter, "micMeter"},
        {LiveOverlayKind::chat, "chat"},
    }};
};

// Where a widget sits: its top-left corner as fractions of the output frame
// (origin top left, y downwards) and its size factor (1 is its standard size).
struct WidgetLayout {
    Point origin;
    double scale = 1;

    bool operator==(const WidgetLayout&) const = default;

    // What a stored layout may hold; a number outside is brought to the
    // nearest end when it is read.
    static constexpr double minScale = 0.05;
    static constexpr double maxScale = 8;
};

// The stored layout of each widget; a kind without an entry has none.
struct WidgetLayoutSettings {
    std::map<LiveOverlayKind, WidgetLayout> layouts;

    bool operator==(const WidgetLayoutSettings&) const = default;
};

// Which overlays are on and where they sit, stored whole as JSON text under
// "olvo.live.overlays".
struct LiveOverlaySettings {
    std::set<LiveOverlayKind> enabled;
    WidgetLayoutSettings layouts;

    bool operator==(const LiveOverlaySettings&) const = default;

    static constexpr char storageKey[] = "olvo.live.overlays";

    // The chat widget's layout when none is stored.
    static constexpr WidgetLayout defaultChatLayout{{0.06, 0.58}, 1};
    // The stored chat layout, or the default one.
    WidgetLayout chatLayout() const;

    // The stored settings, or the default (nothing on, no layouts) when
    // nothing or nothing valid is stored. Never fails; writes nothing.
    static LiveOverlaySettings load();
    // Writes the settings under storageKey; an encoding failure writes nothing.
    void save() const;

    // {"enabled": [kind, …], "layouts": {"layouts": [kind, layout, kind,
    // layout, …]}}, a layout being {"origin": [x, y], "scale": s}. Throws
    // DocumentError for a number that is not finite.
    QByteArray toJson() const;
    // Strict at every level: any missing key, unknown kind, odd pair list or
    // unreadable layout gives no value. A kind laid out twice takes the later
    // layout. The origin is clamped into the frame, the scale to its range.
    static std::optional<LiveOverlaySettings> fromJson(const QByteArray& json);
};

} // namespace olvo
