/*
 * Turns a list of audio sources into JSON text and back, and keeps levels in range. Reading is all
 * or nothing: readSource() gives none for an element it cannot read, and listFromJson() then drops
 * the whole list rather than return part of it.
 */
#include "streaming/audio/LiveAudioSource.h"

#include "document/JsonValues.h"

#include <algorithm>
#include <cmath>

namespace olvo {

std::optional<double> LiveAudioSource::clampedVolume(double volume)
{
    // NaN compares false with both bounds, so std::clamp would hand it back unchanged. Infinities
    // pass this test and end at the nearest bound.
    if (std::isnan(volume))
        return std::nullopt;
    return std::clamp(volume, minVolume, maxVolume);
}

QByteArray LiveAudioSource::listToJson(const QList<LiveAudioSource>& sources)
{
    json::Json array = json::Json::array();
    for (const LiveAudioSource& source : sources) {
        json::Json object{
            {"id", json::writeUuid(source.id)},
            {"kind", json::writeEnum(source.kind)},
            {"name", json::writeString(source.name)},
            {"volume", json::writeNumber(source.volume)},
            {"isMuted", source.isMuted},
        };
        // Without a device the key is left out; readSource() takes a missing key and a null alike.
        if (source.deviceID)
            object["deviceID"] = json::writeString(*source.deviceID);
        array.push_back(std::move(object));
    }
    return QByteArray::fromStdString(array.dump());
}

namespace {

std::optional<LiveAudioSource> readSource(const json::Json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto id = json::readUuid(json::member(value, "id"));
    const auto kind = json::readEnum<LiveAudioSource::Kind>(json::member(value, "kind"));
    const auto name = json::readString(json::member(value, "name"));
    const auto volume = json::readNumber(json::member(value, "volume"));
    const auto isMuted = json::readBool(json::member(value, "isMuted"));
    if (!id || !kind || !name || !volume || !isMuted)
        return std::nullopt;
    // Range errors are mended, not refused: a stored volume of 2 is read as 1.5.
    LiveAudioSource source{*id, *kind, *name, std::nullopt, *LiveAudioSource::clampedVolume(*volume), *isMuted};
    // The device is optional, but when it is there it must be a text.
    if (const json::Json* device = json::member(value, "deviceID"); device && !device->is_null()) {
        const auto deviceID = json::readString(device);
        if (!deviceID)
            return std::nullopt;
        source.deviceID = *deviceID;
    }
    return source;
}

} // namespace

std::optional<QList<LiveAudioSource>> LiveAudioSource::listFromJson(const QByteArray& text)
{
    // With exceptions off, broken text gives a discarded value, which is no array and so fails the
    // next test.
    const json::Json array = json::Json::parse(text.toStdString(), nullptr, false);
    if (!array.is_array())
        return std::nullopt;
    QList<LiveAudioSource> sources;
    sources.reserve(qsizetype(array.size()));
    for (const json::Json& element : array) {
        std::optional<LiveAudioSource> source = readSource(element);
        if (!source)
            return std::nullopt;
        sources.append(std::move(*source));
    }
    return sources;
}

} // namespace olvo
