/*
 * Looks up arguments in a private copy of the call's JSON and converts them to C++ values. The
 * optional readers start at member(), which gives null for a missing key. Numbers then pass
 * through number(), which wholeNumber() and requiredSeconds() build on, while requiredString()
 * builds on string(). Only the required readers turn absence into a ToolError.
 */
#include "automation/ToolArgs.h"

#include <QRegularExpression>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace olvo {

namespace {

using Json = McpJson::Json;

// The C locale, for reading numbers the same whatever the user's locale.
locale_t cLocale()
{
    // Created once and kept for the whole run. Under a locale with a decimal comma, plain strtod
    // would stop at the dot of "1.5".
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

QString shortestText(double value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc())
        return {};
    return QString::fromLatin1(buffer, end - buffer);
}

} // namespace

// The pointer leads into m_raw, so it must not outlive this reader.
const Json* ToolArgs::member(const char* key) const
{
    if (!m_raw.is_object())
        return nullptr;
    const auto found = m_raw.find(key);
    return found == m_raw.end() ? nullptr : &*found;
}

bool ToolArgs::has(const char* key) const
{
    // A JSON null counts as present here, although the typed readers treat it as absent.
    return member(key) != nullptr;
}

std::optional<double> ToolArgs::parseNumber(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // strtod consumes nothing of an empty text, which would pass the end check below and read as
    // 0. It also skips leading white space, so that is refused here.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    // "12px" stops at the "p" and is refused.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

std::optional<QUuid> ToolArgs::parseUuid(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // The pattern admits only the form without braces.
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

std::optional<double> ToolArgs::number(const char* key) const
{
    const Json* value = member(key);
    if (!value)
        return std::nullopt;
    std::optional<double> number;
    if (value->is_number())
        number = value->get<double>();
    else if (value->is_string())
        number = parseNumber(QString::fromStdString(value->get<std::string>()));
    if (number && !std::isfinite(*number))
        return std::nullopt;
    return number;
}

std::optional<qint64> ToolArgs::wholeNumber(const char* key) const
{
    const std::optional<double> value = number(key);
    if (!value)
        return std::nullopt;
    // 2.9 gives 2 and -2.9 gives -2.
    const double whole = std::trunc(*value);
    // 2^63 is the first double past the signed 64-bit range.
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(whole);
}

std::optional<QString> ToolArgs::string(const char* key) const
{
    const Json* value = member(key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return QString::fromStdString(value->get<std::string>());
    // Printing the integer directly keeps digits a double would lose, such as those of
    // 9007199254740993.
    if (value->is_number_integer())
        return QString::fromStdString(value->dump());
    if (value->is_number_float())
        return shortestText(value->get<double>());
    return std::nullopt;
}

std::optional<bool> ToolArgs::boolean(const char* key) const
{
    const Json* value = member(key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

QList<ToolArgs> ToolArgs::objects(const char* key) const
{
    const Json* value = member(key);
    if (!value || !value->is_array())
        return {};
    QList<ToolArgs> list;
    for (const Json& element : *value) {
        // One element of another kind empties the whole list, whereas strings() merely skips it.
        if (!element.is_object())
            return {};
        list.append(ToolArgs(element));
    }
    return list;
}

std::optional<QStringList> ToolArgs::strings(const char* key) const
{
    const Json* value = member(key);
    if (!value || !value->is_array())
        return std::nullopt;
    QStringList list;
    for (const Json& element : *value) {
        if (element.is_string())
            list.append(QString::fromStdString(element.get<std::string>()));
    }
    return list;
}

double ToolArgs::requiredSeconds(const char* key) const
{
    if (const std::optional<double> value = number(key))
        return *value;
    throw ToolError(QString::fromUtf8(key) + QStringLiteral(" is required (seconds)."));
}

QString ToolArgs::requiredString(const char* key) const
{
    const std::optional<QString> value = string(key);
    // An empty text counts as missing, but a JSON number is accepted as its text.
    if (value && !value->isEmpty())
        return *value;
    throw ToolError(QString::fromUtf8(key) + QStringLiteral(" is required."));
}

} // namespace olvo
