#include "streaming/scenes/LiveColor.h"

#include "engine/Theme.h"

#include <algorithm>
#include <cmath>

namespace olvo {

QColor liveColorFromHex(const QString& hex)
{
    const std::optional<std::uint32_t> rgb = rgbFromHex(hex);
    if (!rgb)
        return QColor::fromRgb(255, 255, 255);
    return QColor::fromRgb(int((*rgb >> 16) & 0xFF), int((*rgb >> 8) & 0xFF), int(*rgb & 0xFF));
}

QString liveHexString(const QColor& colour)
{
    const QColor rgb = colour.convertTo(QColor::Rgb).isValid() ? colour.convertTo(QColor::Rgb) : colour;
    const auto step = [](float component) { return int(std::lround(std::clamp(component, 0.0F, 1.0F) * 255)); };
    return QString::asprintf("#%02X%02X%02X", step(rgb.redF()), step(rgb.greenF()), step(rgb.blueF()));
}

} // namespace olvo
