/*
 * Builds the shared palette and converts between text and values: hexadecimal text to colours,
 * seconds to clock text. Each palette accessor returns a reference to a constant held inside it,
 * so callers may keep the reference. Both hexadecimal parsers strip white space and one "#", then
 * lean on hexDigitValue, but they treat its -1 differently: rgbFromHex rejects the whole text,
 * while colorFromHex stops there and keeps the digits read so far.
 */
#include "engine/Theme.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace olvo {

namespace {

QColor grey(double level)
{
    return QColor::fromRgbF(float(level), float(level), float(level), 1.0F);
}

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), 1.0F);
}

} // namespace

int hexDigitValue(QChar c)
{
    // Only the ASCII digits and letters match; digits of other scripts, such as full-width ones,
    // give -1.
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

std::optional<std::uint32_t> rgbFromHex(const QString& hex)
{
    QString text = hex.trimmed();
    if (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    // With exactly six digits of four bits each, the value below fits 24 bits and cannot overflow.
    if (text.size() != 6)
        return std::nullopt;
    std::uint32_t value = 0;
    for (QChar c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        // Each digit pushes the earlier ones up four bits: "1A" goes from 1 to (1 << 4) | 10 = 26.
        value = (value << 4) | std::uint32_t(digit);
    }
    return value;
}

// Function-local statics are made once, safely against concurrent first use.
const QColor& Theme::black()
{
    static const QColor colour = grey(0);
    return colour;
}

const QColor& Theme::surface()
{
    static const QColor colour = grey(0.11);
    return colour;
}

const QColor& Theme::raised()
{
    static const QColor colour = grey(0.17);
    return colour;
}

const QColor& Theme::accent()
{
    static const QColor colour = rgb(0.99, 0.16, 0.35);
    return colour;
}

const QColor& Theme::white()
{
    static const QColor colour = grey(1);
    return colour;
}

const QColor& Theme::secondaryText()
{
    static const QColor colour = grey(0.62);
    return colour;
}

const QColor& Theme::green()
{
    static const QColor colour = rgb(0.35, 0.78, 0.55);
    return colour;
}

const QColor& Theme::amber()
{
    static const QColor colour = rgb(0.98, 0.72, 0.25);
    return colour;
}

const QColor& Theme::blue()
{
    static const QColor colour = rgb(0.45, 0.60, 0.98);
    return colour;
}

const QColor& Theme::yellow()
{
    static const QColor colour = rgb(1.0, 0.85, 0.2);
    return colour;
}

QColor colorFromHex(const QString& hex, double opacity)
{
    QString text = hex.trimmed();
    if (text.startsWith(QLatin1Char('#')))
        text.remove(0, 1);
    // Digits are read while they last; a number too large for 64 bits stays
    // at the largest value, as a hexadecimal scanner leaves it.
    std::uint64_t number = 0;
    for (QChar c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            break;
        // The test comes before the shift, which would drop the top bits. Once at the maximum the
        // number stays there, so seventeen digits with a non-zero first one give white.
        number = number > (std::numeric_limits<std::uint64_t>::max() >> 4) ? std::numeric_limits<std::uint64_t>::max()
                                                                            : (number << 4) | std::uint64_t(digit);
    }
    const int red = int((number >> 16) & 0xFF);
    const int green = int((number >> 8) & 0xFF);
    const int blue = int(number & 0xFF);
    QColor colour = QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0));
    colour.setAlphaF(float(opacity));
    return colour;
}

QString formatClock(double seconds)
{
    const double rounded = std::round(seconds); // halves away from zero
    // The bound lies just under 2^63 (about 9.22e18), so the cast below is always in range; NaN
    // passes through the rounding and is caught here.
    if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.2e18)
        return QStringLiteral("00:00");
    const auto whole = static_cast<long long>(rounded);
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

} // namespace olvo
