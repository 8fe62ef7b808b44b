/*
 * Works out where and whether a scene source appears on each of the two canvases, which capture it
 * shares with others, and how it is stored as JSON. The horizontal values are the base: the
 * vertical box and visibility fall back to them until they are set on their own. Both box
 * derivations run through one helper that converts between the 16:9 and the 9:16 canvas. Writing
 * and reading mirror each other key by key, so a field added to one needs its counterpart in the
 * other.
 */
#include "streaming/scenes/LiveSource.h"

#include "document/JsonValues.h"
#include "platform/capture/ScreenCastReply.h"

#include <algorithm>
#include <limits>

namespace olvo {

namespace {

// The box on one canvas matching a box on the other: `widthFactor` times as
// wide relative to the canvas, and of the same pixel shape, where
// `fromAspect` is the width-to-height ratio of the canvas it comes from.
LiveBox deriveFrame(const LiveBox& r, double fromAspect, double widthFactor)
{
    // Both sides must reach 0.9: a box of 0.95 by 0.9 becomes the whole canvas, while one of 1 by
    // 0.5 is converted like a smaller box.
    if (r.width >= 0.9 && r.height >= 0.9)
        return LiveBox::fullCanvas();
    // The shape in pixels. The inner floor of 0.001 keeps a zero height from dividing by zero
    // here, the outer one does the same for a zero width in the height's division below.
    const double aspect = std::max(r.width * fromAspect / std::max(r.height, 0.001), 0.001);
    const double width = std::min(r.width * widthFactor, 1.0);
    // Dividing by `fromAspect` equals multiplying by the other canvas's ratio, because 16:9 and
    // 9:16 are reciprocal. From horizontal to vertical, a box of 0.3 by 0.4 has the aspect 1.333,
    // the width 0.48 and the height 0.48 / 1.778 / 1.333 = 0.2025. The height is taken from the
    // capped width, so capping the width keeps the shape.
    const double height = std::min(width / fromAspect / aspect, 1.0);
    double x = r.midX() - width / 2;
    double y = r.midY() - height / 2;
    // The negated test also turns NaN and negative zero into 0, which `x <= 0` would not do for
    // NaN.
    if (!(x > 0))
        x = 0;
    if (!(y > 0))
        y = 0;
    // The width is at most 1 by now, so `1 - width` is not below 0 and this step cannot push the
    // box back over the left edge.
    if (x > 1 - width)
        x = 1 - width;
    if (y > 1 - height)
        y = 1 - height;
    return {x, y, width, height};
}

json::Json writeBox(const LiveBox& box)
{
    return json::Json::array({json::writePoint({box.x, box.y}), json::writeSize({box.width, box.height})});
}

// A box is read whole or not at all: one unreadable half discards the other. `frame` then keeps
// its default, and `verticalFrame` stays empty and is derived again.
std::optional<LiveBox> readBox(const json::Json* value)
{
    if (!value || !value->is_array() || value->size() != 2)
        return std::nullopt;
    const auto origin = json::readPoint(&(*value)[0]);
    const auto size = json::readSize(&(*value)[1]);
    if (!origin || !size)
        return std::nullopt;
    constexpr double p = LiveSource::maxPosition;
    return LiveBox{std::clamp(origin->x, -p, p), std::clamp(origin->y, -p, p),
                   std::clamp(size->width, 0.0, LiveSource::maxSize), std::clamp(size->height, 0.0, LiveSource::maxSize)};
}

// Out-of-range numbers are refused, not clamped or cast, since the result would name a different
// display or window: 4294967296 would wrap to 0.
std::optional<quint32> readUInt32(const json::Json* value)
{
    const auto number = json::readInteger(value);
    if (!number || *number < 0 || *number > qint64(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return quint32(*number);
}

std::optional<QByteArray> readBase64(const json::Json* value)
{
    const auto text = json::readString(value);
    if (!text)
        return std::nullopt;
    // Without the abort option Qt skips invalid characters and returns altered bytes, which would
    // be a wrong file reference.
    auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

} // namespace

LiveBox LiveSource::box(LiveFormat format) const
{
    if (format == LiveFormat::horizontal)
        return frame;
    // Derived afresh at each call, so the vertical box follows every change of `frame` until
    // `verticalFrame` is set.
    return verticalFrame.value_or(derivedVerticalFrame(frame));
}

bool LiveSource::isShown(LiveFormat format) const
{
    if (format == LiveFormat::horizontal)
        return isVisible;
    return verticalVisible.value_or(isVisible);
}

std::optional<QString> LiveSource::feedKey() const
{
    // The keys compare as text: a display chosen by its number and the "main" one get different
    // keys, even where both mean the same screen.
    switch (kind) {
    case Kind::camera:
        return QStringLiteral("camera:") + deviceID.value_or(QStringLiteral("default"));
    case Kind::display:
        return QStringLiteral("display:") + (displayID ? QString::number(*displayID) : QStringLiteral("main"));
    case Kind::window:
        if (windowID)
            return QStringLiteral("window:") + QString::number(*windowID);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

LiveSource LiveSource::chatSource(double x, double y, double scale)
{
    LiveSource source;
    source.name = QStringLiteral("Chat");
    source.kind = Kind::chat;
    source.fit = Fit::stretch;
    // The size shrinks to the room left, the position stays: at x = 0.5 and scale 1 the width is
    // min(0.5, 0.64) = 0.5.
    source.frame = {x, y, std::min(1 - x, 0.64 * scale), std::min(1 - y, 0.3 * scale)};
    return source;
}

LiveBox LiveSource::derivedVerticalFrame(const LiveBox& horizontal)
{
    return deriveFrame(horizontal, 16.0 / 9.0, 1.6);
}

// Undoes the vertical derivation only where nothing was capped or moved: a width of 0.48 returns
// to 0.3, but 0.8 was capped to 1 and returns as 0.625.
LiveBox LiveSource::derivedHorizontalFrame(const LiveBox& vertical)
{
    return deriveFrame(vertical, 9.0 / 16.0, 1 / 1.6);
}

nlohmann::json LiveSource::toJson() const
{
    json::Json o = json::Json::object();
    o["id"] = json::writeUuid(id);
    o["name"] = json::writeString(name);
    o["kind"] = json::writeEnum(kind);
    o["frame"] = writeBox(frame);
    // Left out when unset, so that reading it back gives a derived box again and not a fixed copy.
    if (verticalFrame)
        o["verticalFrame"] = writeBox(*verticalFrame);
    o["isVisible"] = isVisible;
    if (verticalVisible)
        o["verticalVisible"] = *verticalVisible;
    o["isLocked"] = isLocked;
    o["fit"] = json::writeEnum(fit);
    o["cornerRadius"] = json::writeNumber(cornerRadius);
    o["mirrored"] = mirrored;
    if (deviceID)
        o["deviceID"] = json::writeString(*deviceID);
    if (displayID)
        o["displayID"] = *displayID;
    if (windowID)
        o["windowID"] = *windowID;
    if (windowTitle)
        o["windowTitle"] = json::writeString(*windowTitle);
    if (appName)
        o["appName"] = json::writeString(*appName);
    if (imageBookmark)
        o["imageBookmark"] = imageBookmark->toBase64().toStdString();
    if (imageName)
        o["imageName"] = json::writeString(*imageName);
    o["text"] = json::writeString(text);
    o["fontSize"] = json::writeNumber(fontSize);
    o["textColorHex"] = json::writeString(textColorHex);
    if (textBackgroundHex)
        o["textBackgroundHex"] = json::writeString(*textBackgroundHex);
    o["colorHex"] = json::writeString(colorHex);
    if (restoreToken)
        o["restoreToken"] = json::writeString(*restoreToken);
    return o;
}

std::optional<LiveSource> LiveSource::fromJson(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto key = [&](const char* name) { return json::member(value, name); };
    LiveSource s;
    // `s` already holds the defaults and a fresh id, so each fallback is the member's own value. A
    // source stored without a readable id gets a new one at each load.
    s.id = json::readUuid(key("id")).value_or(s.id);
    s.name = json::readString(key("name")).value_or(s.name);
    s.kind = json::readEnum<Kind>(key("kind")).value_or(s.kind);
    s.frame = readBox(key("frame")).value_or(s.frame);
    // Optionals take the reader's result directly: empty has a meaning of its own here, such as
    // "derived" or "the default camera".
    s.verticalFrame = readBox(key("verticalFrame"));
    s.isVisible = json::readBool(key("isVisible")).value_or(s.isVisible);
    s.verticalVisible = json::readBool(key("verticalVisible"));
    s.isLocked = json::readBool(key("isLocked")).value_or(s.isLocked);
    s.fit = json::readEnum<Fit>(key("fit")).value_or(s.fit);
    if (const auto radius = json::readNumber(key("cornerRadius")))
        s.cornerRadius = std::clamp(*radius, 0.0, maxCornerRadius);
    s.mirrored = json::readBool(key("mirrored")).value_or(s.mirrored);
    s.deviceID = json::readString(key("deviceID"));
    s.displayID = readUInt32(key("displayID"));
    s.windowID = readUInt32(key("windowID"));
    s.windowTitle = json::readString(key("windowTitle"));
    s.appName = json::readString(key("appName"));
    s.imageBookmark = readBase64(key("imageBookmark"));
    s.imageName = json::readString(key("imageName"));
    s.text = json::readString(key("text")).value_or(s.text);
    if (const auto size = json::readNumber(key("fontSize")))
        s.fontSize = std::clamp(*size, minFontSize, maxFontSize);
    s.textColorHex = json::readString(key("textColorHex")).value_or(s.textColorHex);
    s.textBackgroundHex = json::readString(key("textBackgroundHex"));
    s.colorHex = json::readString(key("colorHex")).value_or(s.colorHex);
    // A token that is no plain one is dropped: the next start asks anew.
    if (const std::optional<QString> token = json::readString(key("restoreToken")))
        s.restoreToken = ScreenCastReply::keptRestoreToken(*token);
    return s;
}

} // namespace olvo
