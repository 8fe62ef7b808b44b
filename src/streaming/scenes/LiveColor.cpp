#include "streaming/scenes/LiveColor.h"

#include "engine/Theme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace olvo {

namespace {

// The text after an optional "#" as an unsigned 32-bit base-16 number: digits
// of either case after an optional "+" ("-" only before a value of zero);
// none for anything else, an empty text or a value beyond 32 bits.
std::optional<std::uint32_t> hexNumber(QStringView text)
{
    if (text.startsWith(u'#'))
        text = text.mid(1);
    bool negative = false;
    if (text.startsWith(u'+') || text.startsWith(u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (QChar c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | std::uint64_t(digit);
        if (value > 0xFFFFFFFFULL)
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return std::uint32_t(value);
}

} // namespace

QColor liveColorFromHex(const QString& hex)
{
    // No short form and no alpha: the colour is the number's last six digits.
    const std::uint32_t rgb = hexNumber(hex).value_or(0xFFFFFF);
    return QColor::fromRgb(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

QString liveHexString(const QColor& colour)
{
    const QColor rgb = colour.convertTo(QColor::Rgb).isValid() ? colour.convertTo(QColor::Rgb) : colour;
    const auto step = [](float component) { return int(std::lround(std::clamp(component, 0.0F, 1.0F) * 255)); };
    return QString::asprintf("#%02X%02X%02X", step(rgb.redF()), step(rgb.greenF()), step(rgb.blueF()));
}

} // namespace olvo
