/*
 * Converts the enabled live overlays and their layouts to one JSON text and back, and keeps it in
 * QSettings. Reading is all or nothing: one unreadable kind or layout makes fromJson refuse the
 * whole text, and load then returns default settings. Layout values are clamped when read, not
 * when written.
 */
#include "streaming/control/LiveOverlaySettings.h"

#include "document/JsonValues.h"
#include "streaming/control/StoredRecord.h"

#include <QSettings>

#include <algorithm>

namespace olvo {

// Without a stored chat entry this returns the default but does not add it to the map, so a later
// save still writes no chat layout.
WidgetLayout LiveOverlaySettings::chatLayout() const
{
    const auto stored = layouts.layouts.find(LiveOverlayKind::chat);
    return stored == layouts.layouts.end() ? defaultChatLayout : stored->second;
}

QByteArray LiveOverlaySettings::toJson() const
{
    json::Json kinds = json::Json::array();
    for (LiveOverlayKind kind : enabled)
        kinds.push_back(json::writeEnum(kind));
    // Kinds and layouts alternate in one flat array: two layouts give four elements, kind, layout,
    // kind, layout.
    json::Json pairs = json::Json::array();
    for (const auto& [kind, layout] : layouts.layouts) {
        pairs.push_back(json::writeEnum(kind));
        pairs.push_back(json::Json{{"origin", json::writePoint(layout.origin)}, {"scale", json::writeNumber(layout.scale)}});
    }
    const json::Json object{{"enabled", kinds}, {"layouts", json::Json{{"layouts", pairs}}}};
    return QByteArray::fromStdString(object.dump());
}

std::optional<LiveOverlaySettings> LiveOverlaySettings::fromJson(const QByteArray& text)
{
    const json::Json object = json::Json::parse(text.toStdString(), nullptr, false);
    const json::Json* kinds = json::member(object, "enabled");
    const json::Json* inner = json::member(object, "layouts");
    const json::Json* pairs = inner ? json::member(*inner, "layouts") : nullptr;
    // An odd count would leave the last kind without a layout, and the loop below reads element i
    // + 1 relying on this check.
    if (!kinds || !kinds->is_array() || !pairs || !pairs->is_array() || pairs->size() % 2 != 0)
        return std::nullopt;

    LiveOverlaySettings settings;
    for (const json::Json& raw : *kinds) {
        const auto kind = json::readEnum<LiveOverlayKind>(&raw);
        if (!kind)
            return std::nullopt;
        settings.enabled.insert(*kind);
    }
    for (std::size_t i = 0; i < pairs->size(); i += 2) {
        const auto kind = json::readEnum<LiveOverlayKind>(&(*pairs)[i]);
        const json::Json& value = (*pairs)[i + 1];
        const auto origin = json::readPoint(json::member(value, "origin"));
        const auto scale = json::readNumber(json::member(value, "scale"));
        if (!kind || !origin || !scale)
            return std::nullopt;
        // A kind that appears twice keeps its last layout. An origin of (1.3, -0.2) is stored as
        // (1, 0).
        settings.layouts.layouts[*kind] = WidgetLayout{
            {std::clamp(origin->x, 0.0, 1.0), std::clamp(origin->y, 0.0, 1.0)},
            std::clamp(*scale, WidgetLayout::minScale, WidgetLayout::maxScale),
        };
    }
    return settings;
}

LiveOverlaySettings LiveOverlaySettings::load()
{
    const QSettings settings;
    const std::optional<QByteArray> text = stored::readJson(settings, storageKey);
    if (!text)
        return {};
    return fromJson(*text).value_or(LiveOverlaySettings());
}

void LiveOverlaySettings::save() const
{
    QSettings settings;
    stored::writeRecord(settings, storageKey, *this);
    settings.sync();
}

} // namespace olvo
