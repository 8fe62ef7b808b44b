// The colours of scene sources: "#RRGGBB" text read as a base-16 number,
// white when unreadable.
#include "streaming/scenes/LiveColor.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

TEST(LiveColorTest, HexTextAndItsWhiteFallback)
{
    // The value sets the limit, not the number of digits: 00000000FD2959 still fits 32 bits, while
    // 1FFFFFFFF does not. Of a value that fits, the low 24 bits are the colour, so FFF is 0x000FFF
    // with no red. One leading # is dropped before the number is read, so a second one makes the
    // text unreadable.
    struct Case {
        const char* text;
        QRgb expected;
    };
    for (const Case& c : {
             Case{"#FD2959", qRgb(0xFD, 0x29, 0x59)},
             Case{"fd2959", qRgb(0xFD, 0x29, 0x59)},
             Case{"#fd2959", qRgb(0xFD, 0x29, 0x59)},
             Case{"#000000", qRgb(0, 0, 0)},
             Case{"#102030", qRgb(0x10, 0x20, 0x30)},
             // Read as a number: no short form, no alpha.
             Case{"#FFF", qRgb(0, 0x0F, 0xFF)},
             Case{"#12345", qRgb(0x01, 0x23, 0x45)},
             Case{"#1234567", qRgb(0x23, 0x45, 0x67)},
             Case{"#80FD2959", qRgb(0xFD, 0x29, 0x59)},
             Case{"#00000000FD2959", qRgb(0xFD, 0x29, 0x59)},
             Case{"+FD2959", qRgb(0xFD, 0x29, 0x59)},
             Case{"#+102030", qRgb(0x10, 0x20, 0x30)},
             Case{"-0", qRgb(0, 0, 0)},
             // Unreadable: white.
             Case{"-102030", qRgb(255, 255, 255)},
             Case{"", qRgb(255, 255, 255)},
             Case{"#", qRgb(255, 255, 255)},
             Case{"+", qRgb(255, 255, 255)},
             Case{"#1FFFFFFFF", qRgb(255, 255, 255)},
             Case{"#GG0000", qRgb(255, 255, 255)},
             Case{" #000000 ", qRgb(255, 255, 255)},
             Case{"red", qRgb(255, 255, 255)},
             Case{"##000000", qRgb(255, 255, 255)},
         }) {
        const QColor colour = liveColorFromHex(QString::fromUtf8(c.text));
        EXPECT_EQ(colour.rgba(), c.expected) << c.text;
        // The 80 in #80FD2959 must be dropped, not taken as an alpha of 128.
        EXPECT_EQ(colour.alpha(), 255) << c.text;
        // rgba() gives the same number whatever the spec, but QColor's equality compares the spec
        // too, so it is checked separately.
        EXPECT_EQ(colour.spec(), QColor::Rgb) << c.text;
    }
}

} // namespace
} // namespace olvo
