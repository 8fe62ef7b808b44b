#pragma once

// Reading and writing of the document's scalar JSON forms. Writers throw
// DocumentError(nonFiniteNumber) for NaN and infinities; readers return no
// value for anything malformed, so each record decides on its own default.

#include "document/Date.h"
#include "document/DocumentError.h"
#include "document/Enumeration.h"
#include "document/Geometry.h"

#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace olvo::json {

// One pass over JSON text outside its strings, before any parse: true as
// soon as the nesting goes deeper than `depth` or the brackets and commas
// pass `elements`. Bounds what a parser is handed from outside.
bool textExceeds(std::string_view text, int depth, std::size_t elements);

using Json = nlohmann::json;

Json writeNumber(double value);
Json writeInteger(qint64 value);
Json writeString(const QString& value);
Json writeUuid(const QUuid& value);
Json writeDate(const Date& value);
Json writePoint(const Point& value);
Json writeSize(const Size& value);

template <typename E>
Json writeEnum(E value)
{
    return Json(std::string(rawValueView(value)));
}

// The member of an object, or null when `object` is no object or lacks it.
const Json* member(const Json& object, std::string_view name);

// Lenient readers: a value of the wrong type, a non-finite number or a
// malformed text gives no value.
std::optional<double> readNumber(const Json* value);
std::optional<qint64> readInteger(const Json* value);
std::optional<bool> readBool(const Json* value);
std::optional<QString> readString(const Json* value);
std::optional<QUuid> readUuid(const Json* value);
std::optional<Date> readDate(const Json* value);
std::optional<Point> readPoint(const Json* value);
std::optional<Size> readSize(const Json* value);

template <typename E>
std::optional<E> readEnum(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return fromRawValue<E>(std::string_view(value->get_ref<const std::string&>()));
}

// Strict readers for records that fail as a whole: they throw
// DocumentError(badMember) naming the member.
double requireNumber(const Json& object, std::string_view name);
bool requireBool(const Json& object, std::string_view name);
QString requireString(const Json& object, std::string_view name);
const Json& requireObject(const Json& value, std::string_view what);

template <typename E>
E requireEnum(const Json& object, std::string_view name)
{
    if (auto value = readEnum<E>(member(object, name)))
        return *value;
    throw DocumentError(DocumentError::Kind::badMember, QString::fromUtf8(name.data(), qsizetype(name.size())));
}

// Throws DocumentError(tooLarge) when `array` has more than `limit`
// entries; `items` names them ("clips", "keyframes").
void requireListLength(const Json& array, const char* items, qsizetype limit);
// The writer's side: throws DocumentError(tooLarge) ("The project is too
// large to save …") for a list of more than `limit` entries, which the
// reader would refuse.
void requireWritableLength(qsizetype size, const char* items, qsizetype limit);

// Lenient readers catch a record's DocumentError and take a default; an
// error that fails the whole document goes on.
void rethrowIfFatal(const DocumentError& error);

// The JSON form of each animated value kind.
template <typename T>
struct ValueJson;

template <>
struct ValueJson<double> {
    static Json write(double v) { return writeNumber(v); }
    static std::optional<double> read(const Json* v) { return readNumber(v); }
};

template <>
struct ValueJson<Point> {
    static Json write(const Point& v) { return writePoint(v); }
    static std::optional<Point> read(const Json* v) { return readPoint(v); }
};

template <>
struct ValueJson<Size> {
    static Json write(const Size& v) { return writeSize(v); }
    static std::optional<Size> read(const Json* v) { return readSize(v); }
};

} // namespace olvo::json
