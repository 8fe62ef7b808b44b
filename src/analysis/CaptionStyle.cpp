/*
 * Overwrites a text's font, background, colour and position with the fixed values of one caption
 * look.
 */
#include "analysis/CaptionStyle.h"

namespace olvo {

void applyCaptionStyle(CaptionStyle style, TextOverlay& text)
{
    switch (style) {
    case CaptionStyle::bold:
        text.fontName = QStringLiteral("AvenirNext-Heavy");
        text.fontSize = 30;
        // Clears a box the text may still have from another style.
        text.backgroundHex.reset();
        break;
    case CaptionStyle::boxed:
        text.fontName = QStringLiteral("Helvetica-Bold");
        text.fontSize = 26;
        text.backgroundHex = QStringLiteral("#000000");
        break;
    case CaptionStyle::subtle:
        text.fontName = QStringLiteral("AvenirNext-Medium");
        text.fontSize = 22;
        text.backgroundHex.reset();
        break;
    }
    // Colour and position are the same for all three looks.
    text.colorHex = QStringLiteral("#FFFFFF");
    text.transform.position = AnimatedPoint(Point{0, -0.3});
}

} // namespace olvo
