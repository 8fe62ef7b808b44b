#pragma once

#include <QColor>
#include <QString>

#include <cstdint>
#include <optional>

namespace olvo {

// The palette every screen shares. Each colour is opaque, made once on first
// use (safely against concurrent first use) and never changes.
struct Theme {
    static const QColor& black();         // backdrop behind both workspaces
    static const QColor& surface();       // bars, panels, docks, sheets
    static const QColor& raised();        // controls, cards, text fields, the banner
    static const QColor& accent();        // selection, primary buttons, progress
    static const QColor& white();         // primary text on a dark ground
    static const QColor& secondaryText(); // secondary labels and icons
    static const QColor& green();         // good or finished states
    static const QColor& amber();         // warnings
    static const QColor& blue();          // overlay layers, chat sources
    static const QColor& yellow();        // the open moment's tag, notices
};

// An sRGB colour from text of the form "#RRGGBB" with the given opacity.
// Surrounding white space and one leading "#" are dropped; hexadecimal digits
// are read up to the first other character (none gives 0) and only the low 24
// bits count, so "#FFF" is (0, 15, 255) and "#AABBCCDD" is (BB, CC, DD).
// The opacity is never taken from the text. Pure; safe on any thread.
QColor colorFromHex(const QString& hex, double opacity);

// The 0xRRGGBB value of exact "#RRGGBB" text: white space around it and one
// leading "#" allowed, then exactly six hexadecimal digits; none otherwise.
std::optional<std::uint32_t> rgbFromHex(const QString& hex);

// The value of a hexadecimal digit (either case), or −1 for any other character.
int hexDigitValue(QChar c);

// Minutes and seconds as "%02d:%02d", the seconds rounded half away from zero
// first (59.5 gives "01:00"); minutes are not split into hours (3600 gives
// "60:00"). A value that is not finite or beyond a 64-bit count gives "00:00".
QString formatClock(double seconds);

} // namespace olvo
