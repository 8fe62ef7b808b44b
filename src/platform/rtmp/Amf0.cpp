/*
 * Encodes and decodes AMF0, the big-endian tagged values that RTMP commands carry. Writing picks a
 * marker byte from the type the variant holds and recurses through writeProperties for objects.
 * Reading moves a bounds-checked cursor over the data, with value() and properties() calling each
 * other for nested objects. Types that have no counterpart here are still consumed and come back
 * as undefined, so the values after them decode correctly; truncated data or an unhandled marker
 * throws AmfFormatError.
 */
#include "platform/rtmp/Amf0.h"

#include <cstring>

namespace olvo::rtmp_detail {

namespace {

enum Marker : quint8 {
    number = 0x00,
    boolean = 0x01,
    string = 0x02,
    object = 0x03,
    movieClip = 0x04,
    null = 0x05,
    undefined = 0x06,
    reference = 0x07,
    ecmaArray = 0x08,
    objectEnd = 0x09,
    strictArray = 0x0a,
    date = 0x0b,
    longString = 0x0c,
    unsupported = 0x0d,
    xmlDocument = 0x0f,
    typedObject = 0x10,
};

// Bounds the recursion, and with it the stack that nested input can use: top-level values are at
// depth 0, and a value at depth 33 throws.
constexpr int kMaxDepth = 32;

void writeU16(QByteArray& out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xff));
}

void writeU32(QByteArray& out, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xff));
}

void writeKey(QByteArray& out, const QString& key)
{
    QByteArray utf8 = key.toUtf8();
    if (utf8.size() > 0xffff) {
        // Cut where a character begins, never inside one.
        qsizetype end = 0xffff;
        // Here utf8[end] is the first byte to be dropped. If a three-byte character starts at
        // 65534, byte 65535 is a continuation byte, so end steps back to 65534 and the whole
        // character goes.
        while (end > 0 && (quint8(utf8[end]) & 0xc0) == 0x80)
            --end;
        utf8.truncate(end);
    }
    writeU16(out, quint16(utf8.size()));
    out.append(utf8);
}

class Reader {
public:
    explicit Reader(const QByteArray& data)
        : m_data(data)
    {
    }

    bool atEnd() const { return m_pos >= m_data.size(); }

    AmfValue value(int depth)
    {
        if (depth > kMaxDepth)
            throw AmfFormatError();
        switch (u8()) {
        case number:
            return AmfValue(f64());
        case boolean:
            return AmfValue(u8() != 0);
        case string:
            return AmfValue(text(u16()));
        case longString:
            return AmfValue(text(u32()));
        case object:
            return AmfValue(properties(depth, false));
        case typedObject:
            // Read only to move the cursor to the properties; the name is not kept, so the result
            // equals that of a plain object.
            text(u16()); // the class name
            return AmfValue(properties(depth, false));
        case ecmaArray:
            u32(); // the count is a hint only: the end marker ends the array
            return AmfValue(properties(depth, true));
        case strictArray: {
            const quint32 count = u32();
            // The elements are decoded and thrown away, just to find where the array ends. A count
            // larger than the data ends in a throw, because each element takes at least its marker
            // byte.
            for (quint32 i = 0; i < count; ++i)
                value(depth + 1);
            return AmfValue(AmfUndefined{});
        }
        case date:
            // Eight bytes of time and two of time zone are skipped, not converted.
            f64();
            bytes(2);
            return AmfValue(AmfUndefined{});
        case xmlDocument:
            text(u32());
            return AmfValue(AmfUndefined{});
        case reference:
            // The index is consumed but not resolved to the object it points at.
            u16();
            return AmfValue(AmfUndefined{});
        case null:
            return AmfValue(AmfNull{});
        case undefined:
        case unsupported:
            return AmfValue(AmfUndefined{});
        default:
            throw AmfFormatError();
        }
    }

private:
    AmfObject properties(int depth, bool ecma)
    {
        AmfObject result;
        result.ecmaArray = ecma;
        for (;;) {
            const QString key = text(u16());
            // An empty key alone does not end the object: followed by another marker, it is a
            // property with an empty name.
            if (key.isEmpty() && peek() == objectEnd) {
                ++m_pos;
                return result;
            }
            AmfValue read = value(depth + 1);
            // Past the limit, properties are still read, so the cursor reaches the end marker, but
            // no longer stored. Duplicate keys are kept in their order.
            if (qsizetype(result.properties.size()) < kMaxAmfProperties)
                result.properties.emplace_back(key, std::move(read));
        }
    }

    const char* bytes(qint64 count)
    {
        // Compares with the bytes left before moving, so a 32-bit length from the data that is too
        // large throws before anything is read.
        if (count < 0 || count > m_data.size() - m_pos)
            throw AmfFormatError();
        const char* at = m_data.constData() + m_pos;
        m_pos += count;
        return at;
    }
    quint8 peek() const
    {
        if (atEnd())
            throw AmfFormatError();
        return quint8(m_data[m_pos]);
    }
    quint8 u8() { return quint8(*bytes(1)); }
    quint16 u16()
    {
        const auto* p = reinterpret_cast<const quint8*>(bytes(2));
        return quint16((p[0] << 8) | p[1]);
    }
    quint32 u32()
    {
        const auto* p = reinterpret_cast<const quint8*>(bytes(4));
        return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    }
    double f64()
    {
        const auto* p = reinterpret_cast<const quint8*>(bytes(8));
        // Shifting the bytes in, highest first, gives the same result on any host byte order: 3F
        // F0 and six zero bytes make 1.0.
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | p[i];
        double result;
        std::memcpy(&result, &bits, sizeof result);
        return result;
    }
    QString text(quint32 length) { return QString::fromUtf8(bytes(length), qsizetype(length)); }

    // A reference, not a copy: the byte array must outlive the reader.
    const QByteArray& m_data;
    qint64 m_pos = 0;
};

void writeProperties(QByteArray& out, const AmfProperties& properties)
{
    for (const auto& [key, value] : properties) {
        writeKey(out, key);
        writeAmf0(out, value);
    }
    // An empty key and the end marker close the list, as the bytes 00 00 09. A real property with
    // an empty name stays distinct, because writeAmf0 never starts a value with that marker.
    writeU16(out, 0);
    out.append(char(objectEnd));
}

} // namespace

bool AmfObject::operator==(const AmfObject& other) const
{
    // Order counts: the same properties in another sequence compare unequal.
    return ecmaArray == other.ecmaArray && properties == other.properties;
}

const AmfValue* AmfValue::property(const QString& name) const
{
    const AmfObject* o = object();
    if (!o)
        return nullptr;
    // A linear search that returns the first match when a key occurs twice. The pointer points
    // into this value and lasts only as long as the property does.
    for (const auto& [key, value] : o->properties) {
        if (key == name)
            return &value;
    }
    return nullptr;
}

QString AmfValue::stringProperty(const QString& name) const
{
    const AmfValue* v = property(name);
    const QString* s = v ? v->string() : nullptr;
    // A missing property, a property that is not a string and a value that is not an object all
    // give the same null string.
    return s ? *s : QString();
}

void writeAmf0(QByteArray& out, const AmfValue& value)
{
    if (std::holds_alternative<AmfNull>(value.value)) {
        out.append(char(null));
    } else if (std::holds_alternative<AmfUndefined>(value.value)) {
        out.append(char(undefined));
    } else if (const double* n = std::get_if<double>(&value.value)) {
        out.append(char(number));
        quint64 bits;
        std::memcpy(&bits, n, sizeof bits);
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((bits >> shift) & 0xff));
    } else if (const bool* b = std::get_if<bool>(&value.value)) {
        out.append(char(boolean));
        out.append(char(*b ? 1 : 0));
    } else if (const QString* s = std::get_if<QString>(&value.value)) {
        const QByteArray utf8 = s->toUtf8();
        // The limit is on UTF-8 bytes, not characters: 40000 two-byte characters make 80000 bytes
        // and need the long form, while exactly 65535 bytes still fit the short one.
        if (utf8.size() > 0xffff) {
            out.append(char(longString));
            writeU32(out, quint32(utf8.size()));
        } else {
            out.append(char(string));
            writeU16(out, quint16(utf8.size()));
        }
        out.append(utf8);
    } else if (const AmfObject* o = std::get_if<AmfObject>(&value.value)) {
        if (o->ecmaArray) {
            out.append(char(ecmaArray));
            writeU32(out, quint32(o->properties.size()));
        } else {
            out.append(char(object));
        }
        writeProperties(out, o->properties);
    }
}

QByteArray encodeAmf0(const std::vector<AmfValue>& values)
{
    QByteArray out;
    for (const AmfValue& v : values)
        writeAmf0(out, v);
    return out;
}

std::vector<AmfValue> decodeAmf0(const QByteArray& data, std::size_t maxValues)
{
    Reader reader(data);
    std::vector<AmfValue> values;
    // Stops quietly at maxValues and leaves the rest unread; empty data gives an empty list. If a
    // value throws, the ones decoded before it are lost with the local vector.
    while (!reader.atEnd() && values.size() < maxValues)
        values.push_back(reader.value(0));
    return values;
}

} // namespace olvo::rtmp_detail
