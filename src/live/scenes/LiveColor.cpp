/*
 * Turns a hex string into an opaque colour, white when unparsable; 0xFF8000 gives 255, 128, 0.
 */
#include "live/scenes/LiveColor.h"

#include "engine/Theme.h"

namespace olvo {

QColor liveColorFromHex(const QString& hex)
{
    const std::optional<std::uint32_t> rgb = rgbFromHex(hex);
    if (!rgb)
        return QColor::fromRgb(255, 255, 255);
    return QColor::fromRgb(int((*rgb >> 16) & 0xFF), int((*rgb >> 8) & 0xFF), int(*rgb & 0xFF));
}

} // namespace olvo
