#pragma once

#include <QColor>
#include <QString>

namespace olvo {

// The opaque sRGB colour of "#RRGGBB" text (the "#" may be missing, white
// space around it is dropped). Empty or unreadable text gives white. Pure;
// safe on any thread.
QColor liveColorFromHex(const QString& hex);

// "#RRGGBB" with upper-case digits of a colour's sRGB components, each
// rounded to the nearest step (halves away from zero).
QString liveHexString(const QColor& colour);

} // namespace olvo
