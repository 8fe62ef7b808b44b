// JSON form of the effect records held by clips, texts and stickers.
#include "document/ChromaKey.h"
#include "document/ColorAdjustments.h"
#include "document/Filter.h"
#include "document/JsonValues.h"
#include "document/Mask.h"
#include "document/Transform.h"
#include "document/Transition.h"

#include <QStringList>

namespace olvo {

using json::Json;
using json::member;

namespace {

// Strict counterpart of readAnimatedNumber: a missing member throws badMember carrying the
// member's name, and an error from decoding the value passes straight on to the caller. T has to
// match the value type of the field being filled.
template <typename T>
Animated<T> requireAnimated(const Json& object, std::string_view name)
{
    const Json* value = member(object, name);
    // A string_view need not end in a null character, so its length is passed along with the
    // pointer.
    if (!value)
        throw DocumentError(DocumentError::Kind::badMember, QString::fromUtf8(name.data(), qsizetype(name.size())));
    return Animated<T>::decodeJSON(*value);
}

// A lenient animated member: its default when missing or unreadable.
AnimatedNumber readAnimatedNumber(const Json& object, std::string_view name, double fallback)
{
    const Json* value = member(object, name);
    if (!value)
        return AnimatedNumber{fallback};
    // Only DocumentError is caught here; an exception of another type leaves the function.
    try {
        return AnimatedNumber::decodeJSON(*value);
    } catch (const DocumentError& error) {
        // This has to run before the fallback is returned, otherwise an error that counts as fatal
        // would be hidden behind a default value.
        json::rethrowIfFatal(error);
        return AnimatedNumber{fallback};
    }
}

} // namespace

Json Transform::encodeJSON() const
{
    Json object = Json::object();
    object["position"] = position.encodeJSON();
    object["scale"] = scale.encodeJSON();
    object["rotation"] = rotation.encodeJSON();
    object["opacity"] = opacity.encodeJSON();
    return object;
}

// All four members are required. The first one that fails throws, so the caller never gets a
// partly filled transform.
Transform Transform::decodeJSON(const Json& object)
{
    json::requireObject(object, "transform");
    Transform t;
    t.position = requireAnimated<Point>(object, "position");
    t.scale = requireAnimated<double>(object, "scale");
    t.rotation = requireAnimated<double>(object, "rotation");
    t.opacity = requireAnimated<double>(object, "opacity");
    return t;
}

Json ColorAdjustments::encodeJSON() const
{
    Json object = Json::object();
    object["brightness"] = brightness.encodeJSON();
    object["contrast"] = contrast.encodeJSON();
    object["saturation"] = saturation.encodeJSON();
    object["temperature"] = temperature.encodeJSON();
    object["vignette"] = vignette.encodeJSON();
    object["fade"] = fade.encodeJSON();
    object["sharpness"] = sharpness.encodeJSON();
    return object;
}

// Unlike the other records here, each member is read leniently and on its own: an object holding
// only "contrast" gives that contrast and 0 for the other six, and one unreadable value does not
// cost the rest. The object check itself stands outside this leniency.
ColorAdjustments ColorAdjustments::decodeJSON(const Json& object)
{
    json::requireObject(object, "color");
    ColorAdjustments c;
    c.brightness = readAnimatedNumber(object, "brightness", 0);
    c.contrast = readAnimatedNumber(object, "contrast", 0);
    c.saturation = readAnimatedNumber(object, "saturation", 0);
    c.temperature = readAnimatedNumber(object, "temperature", 0);
    c.vignette = readAnimatedNumber(object, "vignette", 0);
    c.fade = readAnimatedNumber(object, "fade", 0);
    c.sharpness = readAnimatedNumber(object, "sharpness", 0);
    return c;
}

Json Filter::encodeJSON() const
{
    Json object = Json::object();
    object["presetID"] = json::writeString(presetID);
    object["intensity"] = intensity.encodeJSON();
    return object;
}

// The presetID is not compared with the catalogue, so an unknown id is kept as read and written
// back by encodeJSON; FilterPreset::preset resolves such an id to the neutral preset.
Filter Filter::decodeJSON(const Json& object)
{
    json::requireObject(object, "filter");
    Filter f;
    f.presetID = json::requireString(object, "presetID");
    f.intensity = requireAnimated<double>(object, "intensity");
    return f;
}

Json Mask::encodeJSON() const
{
    Json object = Json::object();
    object["shape"] = json::writeEnum(shape);
    object["center"] = center.encodeJSON();
    object["size"] = size.encodeJSON();
    object["rotation"] = rotation.encodeJSON();
    object["feather"] = feather.encodeJSON();
    object["inverted"] = inverted;
    return object;
}

// The shape and the inverted flag are plain values, while the other four are animated: center
// holds points, size holds width and height pairs, rotation and feather hold single numbers. All
// six members must be present.
Mask Mask::decodeJSON(const Json& object)
{
    json::requireObject(object, "mask");
    Mask m;
    m.shape = json::requireEnum<MaskShape>(object, "shape");
    m.center = requireAnimated<Point>(object, "center");
    m.size = requireAnimated<Size>(object, "size");
    m.rotation = requireAnimated<double>(object, "rotation");
    m.feather = requireAnimated<double>(object, "feather");
    m.inverted = json::requireBool(object, "inverted");
    return m;
}

const QStringList& ChromaKey::swatches()
{
    // Built once, on the first call, and shared from then on, so the returned reference stays
    // valid between calls.
    static const QStringList list{"#00C020", "#3ADF3A", "#0B8F3C", "#1E90FF", "#0047AB", "#00A2E8"};
    return list;
}

// The settings are written even when isEnabled is false, because decodeJSON requires all five
// members; this also keeps them when the key is switched off.
Json ChromaKey::encodeJSON() const
{
    Json object = Json::object();
    object["isEnabled"] = isEnabled;
    object["colorHex"] = json::writeString(colorHex);
    object["tolerance"] = json::writeNumber(tolerance);
    object["softness"] = json::writeNumber(softness);
    object["spill"] = json::writeNumber(spill);
    return object;
}

// These numbers are plain, not animated. No range is applied to them in this method, and colorHex
// need not be one of the swatches.
ChromaKey ChromaKey::decodeJSON(const Json& object)
{
    json::requireObject(object, "chromaKey");
    ChromaKey k;
    k.isEnabled = json::requireBool(object, "isEnabled");
    k.colorHex = json::requireString(object, "colorHex");
    k.tolerance = json::requireNumber(object, "tolerance");
    k.softness = json::requireNumber(object, "softness");
    k.spill = json::requireNumber(object, "spill");
    return k;
}

// The duration is written for the kind none as well, since decodeJSON asks for both members
// whatever the kind.
Json Transition::encodeJSON() const
{
    Json object = Json::object();
    object["kind"] = json::writeEnum(kind);
    object["duration"] = json::writeNumber(duration);
    return object;
}

Transition Transition::decodeJSON(const Json& object)
{
    json::requireObject(object, "transition");
    Transition t;
    t.kind = json::requireEnum<TransitionKind>(object, "kind");
    t.duration = json::requireNumber(object, "duration");
    return t;
}

} // namespace olvo
