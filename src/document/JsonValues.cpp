/*
 * Converts the document's scalar values to and from JSON and enforces limits on what is opened or
 * saved. The read functions take a pointer that may be null, so the result of member() goes
 * straight into them and a missing member ends like a malformed one, in no value. The require
 * functions for single members join those two steps and turn no value into a DocumentError naming
 * the member. textExceeds works on raw text, ahead of a parse, while requireListLength measures a
 * list already parsed.
 */
#include "document/JsonValues.h"

#include "document/Project.h"

#include <cctype>
#include <cmath>
#include <limits>

namespace olvo::json {

namespace {

// Being noreturn lets requireNumber and its siblings end on this call without returning a value.
[[noreturn]] void throwBad(std::string_view name)
{
    throw DocumentError(DocumentError::Kind::badMember, QString::fromUtf8(name.data(), qsizetype(name.size())));
}

// Accepts just the 36-character hyphenated form, in either letter case; QUuid::fromString on its
// own would also take text in braces.
bool isUuidText(const std::string& s)
{
    if (s.size() != 36)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

} // namespace

Json writeNumber(double value)
{
    if (!std::isfinite(value))
        throw DocumentError(DocumentError::Kind::nonFiniteNumber, {});
    // Whole numbers are written without a fraction (1080 rather than 1080.0);
    // -0 keeps its sign through the floating form.
    constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53
    // Below 2^53 a whole double converts to an integer exactly; from there up it stays in floating
    // form. The cast relies on the finite check above.
    if (value == std::trunc(value) && std::fabs(value) < kExactIntegerLimit && !(value == 0 && std::signbit(value)))
        return Json(static_cast<std::int64_t>(value));
    return Json(value);
}

Json writeInteger(qint64 value)
{
    return Json(static_cast<std::int64_t>(value));
}

Json writeString(const QString& value)
{
    return Json(value.toStdString());
}

Json writeUuid(const QUuid& value)
{
    // Qt prints the hex digits in lower case, while the stored form is upper case. readUuid takes
    // both.
    return Json(value.toString(QUuid::WithoutBraces).toUpper().toStdString());
}

Json writeDate(const Date& value)
{
    // Checked here rather than through writeNumber so that the error carries "date". Whole seconds
    // also stay floating: 5.0 is not turned into 5.
    if (!std::isfinite(value.secondsSinceReferenceDate))
        throw DocumentError(DocumentError::Kind::nonFiniteNumber, QStringLiteral("date"));
    return Json(value.secondsSinceReferenceDate);
}

Json writePoint(const Point& value)
{
    return Json::array({writeNumber(value.x), writeNumber(value.y)});
}

Json writeSize(const Size& value)
{
    return Json::array({writeNumber(value.width), writeNumber(value.height)});
}

// The result points into `object`, so it must not outlive it.
const Json* member(const Json& object, std::string_view name)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(name);
    if (it == object.end())
        return nullptr;
    return &*it;
}

std::optional<double> readNumber(const Json* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    const double number = value->get<double>();
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<qint64> readInteger(const Json* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    // nlohmann counts unsigned values as integers too, so they are excluded here and get their own
    // range check below.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return qint64(value->get<std::int64_t>());
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    // A floating 3.0 reads as 3, while 3.5 gives no value. The bound 9.2e18 lies a little under
    // 2^63 (about 9.22e18), which keeps the cast from overflowing.
    const double number = value->get<double>();
    // Only whole values that an int64 can hold.
    if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    return qint64(number);
}

std::optional<bool> readBool(const Json* value)
{
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<QString> readString(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string&>());
}

std::optional<QUuid> readUuid(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    const std::string& text = value->get_ref<const std::string&>();
    if (!isUuidText(text))
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(QLatin1String(text.data(), qsizetype(text.size())));
    // A failed parse yields the null UUID, which is also the correct result for that UUID's own
    // text, so it is accepted for that text alone.
    if (uuid.isNull() && text != "00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return uuid;
}

std::optional<Date> readDate(const Json* value)
{
    if (auto seconds = readNumber(value))
        return Date{*seconds};
    return std::nullopt;
}

namespace {

// Needs two finite numbers at the front of the array; entries after the second are ignored.
std::optional<std::pair<double, double>> readPair(const Json* value)
{
    if (!value || !value->is_array() || value->size() < 2)
        return std::nullopt;
    const auto a = readNumber(&(*value)[0]);
    const auto b = readNumber(&(*value)[1]);
    if (!a || !b)
        return std::nullopt;
    return std::make_pair(*a, *b);
}

} // namespace

std::optional<Point> readPoint(const Json* value)
{
    if (auto pair = readPair(value))
        return Point{pair->first, pair->second};
    return std::nullopt;
}

std::optional<Size> readSize(const Json* value)
{
    if (auto pair = readPair(value))
        return Size{pair->first, pair->second};
    return std::nullopt;
}

// A missing member, a wrong type and a non-finite number all raise the same badMember error.
double requireNumber(const Json& object, std::string_view name)
{
    if (auto value = readNumber(member(object, name)))
        return *value;
    throwBad(name);
}

bool requireBool(const Json& object, std::string_view name)
{
    if (auto value = readBool(member(object, name)))
        return *value;
    throwBad(name);
}

QString requireString(const Json& object, std::string_view name)
{
    if (auto value = readString(member(object, name)))
        return *value;
    throwBad(name);
}

// Returns the argument itself, not a copy, so the check can stand inside a larger expression.
const Json& requireObject(const Json& value, std::string_view what)
{
    if (!value.is_object())
        throw DocumentError(DocumentError::Kind::notAnObject, QString::fromUtf8(what.data(), qsizetype(what.size())));
    return value;
}

// A list of exactly `limit` entries passes. The type is not checked here: a JSON null counts as 0
// entries and a plain number as 1.
void requireListLength(const Json& array, const char* items, qsizetype limit)
{
    if (qsizetype(array.size()) <= limit)
        return;
    throw DocumentError(DocumentError::Kind::tooLarge,
                        QStringLiteral("The project is too large to open: a list holds %1 %2, and at most %3 can be "
                                       "opened.")
                            .arg(countText(qsizetype(array.size())), QString::fromUtf8(items), countText(limit)));
}

void requireWritableLength(qsizetype size, const char* items, qsizetype limit)
{
    if (size <= limit)
        return;
    throw DocumentError(DocumentError::Kind::tooLarge,
                        QStringLiteral("The project is too large to save: a list holds %1 %2, and at most %3 could be "
                                       "opened again.")
                            .arg(countText(size), QString::fromUtf8(items), countText(limit)));
}

// Returns normally for kinds other than tooLarge, and the caller then goes on to its default.
void rethrowIfFatal(const DocumentError& error)
{
    if (error.kind() == DocumentError::Kind::tooLarge)
        throw error;
}

// A filled container adds its opening bracket plus its commas, which equals its number of entries:
// [1,2,3] counts 1 + 2 = 3. An empty one counts 1. With `elements` at 3, [1,2,3,4] returns true at
// its last comma. A result of false does not mean that the text is valid JSON.
bool textExceeds(std::string_view text, int depth, std::size_t elements)
{
    int level = 0;
    std::size_t count = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and an escaped backslash does not escape the quote behind it.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++level > depth || ++count > elements)
                return true;
            break;
        case ']':
        case '}':
            --level;
            break;
        case ',':
            if (++count > elements)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

} // namespace olvo::json
