#pragma once

// AMF0, the value encoding of RTMP commands and metadata: numbers, Booleans,
// strings, objects (and ECMA arrays), null and undefined, which is all that
// publishing sends and reads. A reply that carries something else (a date,
// a strict array, XML) is read past; only the values above are kept.

#include <QByteArray>
#include <QString>

#include <cstddef>

#include <exception>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace olvo::rtmp_detail {

struct AmfValue;
using AmfProperties = std::vector<std::pair<QString, AmfValue>>;

struct AmfNull {
    bool operator==(const AmfNull&) const = default;
};
struct AmfUndefined {
    bool operator==(const AmfUndefined&) const = default;
};
struct AmfObject {
    AmfProperties properties;
    bool ecmaArray = false; // written as an ECMA array (the metadata) rather than an object
    bool operator==(const AmfObject&) const;
};

struct AmfValue {
    std::variant<AmfNull, AmfUndefined, double, bool, QString, AmfObject> value = AmfNull{};

    AmfValue() = default;
    AmfValue(double number) : value(number) { }
    AmfValue(int number) : value(double(number)) { }
    AmfValue(bool flag) : value(flag) { }
    AmfValue(const char* text) : value(QString::fromUtf8(text)) { }
    AmfValue(QString text) : value(std::move(text)) { }
    AmfValue(AmfObject object) : value(std::move(object)) { }
    AmfValue(AmfNull) : value(AmfNull{}) { }
    AmfValue(AmfUndefined) : value(AmfUndefined{}) { }

    bool operator==(const AmfValue&) const = default;

    bool isNull() const { return std::holds_alternative<AmfNull>(value) || std::holds_alternative<AmfUndefined>(value); }
    const double* number() const { return std::get_if<double>(&value); }
    const QString* string() const { return std::get_if<QString>(&value); }
    const AmfObject* object() const { return std::get_if<AmfObject>(&value); }
    // A property of an object by name; null for anything else or a missing name.
    const AmfValue* property(const QString& name) const;
    // The string property `name`, or empty.
    QString stringProperty(const QString& name) const;
};

// Appends the encoding of `value` to `out`.
void writeAmf0(QByteArray& out, const AmfValue& value);
QByteArray encodeAmf0(const std::vector<AmfValue>& values);

// The properties an object keeps; the rest are read past.
constexpr qsizetype kMaxAmfProperties = 256;

// Reads the values of `data`, the first `maxValues` of them. Throws
// AmfFormatError for data that ends early or carries an unknown type marker;
// nesting is limited, so hostile data cannot exhaust the stack, and an
// object keeps its first kMaxAmfProperties properties, so that what a
// message holds stays small whatever its size.
std::vector<AmfValue> decodeAmf0(const QByteArray& data, std::size_t maxValues = std::size_t(-1));

struct AmfFormatError : std::exception {
    const char* what() const noexcept override { return "malformed AMF0 data"; }
};

} // namespace olvo::rtmp_detail
