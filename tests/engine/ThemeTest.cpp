/*
 * Checks the helpers that turn text into colours and seconds into clock text, and the fixed
 * palette. The tables lean towards odd input, since both helpers are expected to answer with a
 * plain default (black, or "00:00") where the input makes no sense.
 */
#include "engine/Theme.h"

#include <gtest/gtest.h>

#include <limits>

namespace olvo {
namespace {

struct HexCase {
    const char* text;
    int red;
    int green;
    int blue;
};

TEST(ThemeTest, ColorFromHexReadsTheLow24BitsOfTheLeadingHexDigits)
{
    // Surrounding white space and one "#" are dropped, then hex digits are read up to the first
    // other character. "#12zz56" therefore gives the number 0x12, whose low byte is blue, and
    // "#AABBCCDD" loses its top byte AA.
    const HexCase cases[] = {
        {"#FF0000", 255, 0, 0},
        {"FF0000", 255, 0, 0},
        {" #00ff00\n", 0, 255, 0},
        {"#FFF", 0, 15, 255},           // the number 0xFFF: no short form
        {"#AABBCCDD", 0xBB, 0xCC, 0xDD}, // no alpha from the text
        {"", 0, 0, 0},
        {"#", 0, 0, 0},
        {"#zzzzzz", 0, 0, 0},
        {"##FF0000", 0, 0, 0},          // only one "#" is dropped
        {"#12zz56", 0, 0, 0x12},
        {"FFFFFFFFFFFFFFFFFFFF", 255, 255, 255}, // too long for 64 bits: stays at the largest number
    };
    for (const HexCase& c : cases) {
        const QColor colour = colorFromHex(QString::fromLatin1(c.text), 1);
        EXPECT_EQ(colour.red(), c.red) << c.text;
        EXPECT_EQ(colour.green(), c.green) << c.text;
        EXPECT_EQ(colour.blue(), c.blue) << c.text;
        EXPECT_EQ(colour.alpha(), 255) << c.text;
    }
}

TEST(ThemeTest, ColorFromHexTakesTheOpacityFromItsArgument)
{
    EXPECT_NEAR(colorFromHex(QStringLiteral("#FF0000"), 0.5).alphaF(), 0.5, 1e-3);
    EXPECT_NEAR(colorFromHex(QStringLiteral("#zzzzzz"), 0.25).alphaF(), 0.25, 1e-3);
    EXPECT_EQ(colorFromHex(QStringLiteral("#FF0000"), 0.5).red(), 255);
}

TEST(ThemeTest, FormatClockRoundsHalvesAwayAndNeverSplitsHours)
{
    // Rounding comes before the split into minutes: 59.5 becomes 60 and so "01:00", while 599.4
    // becomes 599 and so "09:59". Minutes grow past two digits, as 6000 s shows.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},      {0.49, "00:00"},  {0.5, "00:01"},   {59.5, "01:00"}, {65.2, "01:05"},
        {3600, "60:00"},   {6000, "100:00"}, {599.4, "09:59"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00"},
        {std::numeric_limits<double>::infinity(), "00:00"},
        {1e300, "00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatClock(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(ThemeTest, PaletteIsOpaqueWithTheNamedComponents)
{
    EXPECT_EQ(Theme::black(), QColor(0, 0, 0));
    EXPECT_EQ(Theme::white(), QColor(255, 255, 255));
    // QColor keeps its components as integers, so a fraction such as 0.11 comes back slightly
    // rounded and needs a tolerance.
    EXPECT_NEAR(Theme::surface().redF(), 0.11, 1e-3);
    EXPECT_NEAR(Theme::raised().greenF(), 0.17, 1e-3);
    EXPECT_NEAR(Theme::secondaryText().blueF(), 0.62, 1e-3);
    EXPECT_NEAR(Theme::accent().redF(), 0.99, 1e-3);
    EXPECT_NEAR(Theme::accent().greenF(), 0.16, 1e-3);
    EXPECT_NEAR(Theme::accent().blueF(), 0.35, 1e-3);
    EXPECT_NEAR(Theme::yellow().greenF(), 0.85, 1e-3);
    // Taking addresses works because the palette functions return references; returning by value
    // would not compile here.
    for (const QColor* colour : {&Theme::black(), &Theme::surface(), &Theme::raised(), &Theme::accent(),
                                 &Theme::white(), &Theme::secondaryText(), &Theme::green(), &Theme::amber(),
                                 &Theme::blue(), &Theme::yellow()}) {
        EXPECT_EQ(colour->alpha(), 255);
    }
}

} // namespace
} // namespace olvo
