#pragma once

#include <QColor>
#include <QString>

namespace olvo {

// The opaque sRGB colour of "#RRGGBB" text: the text after an optional "#"
// read as an unsigned 32-bit base-16 number (either case, an optional "+";
// "-" only before zero), its last six digits red, green and blue. There is
// no short form and no alpha: "#FFF" is (0, 15, 255), eight digits give the
// colour of the last six. Empty text, any other character or a value beyond
// 32 bits gives white. Pure; safe on any thread.
QColor liveColorFromHex(const QString& hex);

// "#RRGGBB" with upper-case digits of a colour's sRGB components, each
// rounded to the nearest step (halves away from zero).
QString liveHexString(const QColor& colour);

} // namespace olvo
