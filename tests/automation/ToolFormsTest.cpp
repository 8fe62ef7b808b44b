// The shared forms of the tools: numbers, dates, colours and the text style.
#include "automation/ToolForms.h"

#include "ToolFixture.h"

#include <gtest/gtest.h>

#include <clocale>

namespace olvo {
namespace {

using Json = McpJson::Json;

TEST(ToolFormsTest, TwoDecimalsRoundTheExactValueWithTiesToEven)
{
    struct Case {
        double value;
        double rounded;
        const char* text;
    };
    const Case cases[] = {
        {1.499, 1.5, "1.5"}, {2.004, 2, "2"},   {0.25, 0.25, "0.25"}, {1.005, 1, "1"},
        {0.125, 0.12, "0.12"}, {0.375, 0.38, "0.38"}, {2.5, 2.5, "2.5"}, {3.456, 3.46, "3.46"},
        {-0.001, 0, "0"},     {-2.345, -2.35, "-2.35"}, {NAN, 0, "0"},    {INFINITY, 0, "0"},
        {1e20, 1e20, "100000000000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToolForms::twoDecimals(c.value), c.rounded) << c.value;
        EXPECT_EQ(ToolForms::twoDecimalsText(c.value), c.text) << c.value;
    }
    // JSON: at most two decimals, whole values as integers.
    EXPECT_EQ(McpJson::serialize(Json{ToolForms::twoDecimals(2.004), ToolForms::twoDecimals(0.125)}), "[2,0.12]");
}

TEST(ToolFormsTest, NumbersAreWrittenTheSameInACommaLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(ToolForms::twoDecimalsText(1.25), "1.25");
    EXPECT_EQ(ToolForms::echoNumber(0.75), "0.75");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ToolFormsTest, EchoedNumbersReadBackAndShowAFraction)
{
    EXPECT_EQ(ToolForms::echoNumber(2), "2.0");
    EXPECT_EQ(ToolForms::echoNumber(20), "20.0");
    EXPECT_EQ(ToolForms::echoNumber(0.75), "0.75");
    EXPECT_EQ(ToolForms::echoNumber(0.1), "0.1");
    EXPECT_EQ(ToolForms::echoNumber(1e300).toDouble(), 1e300);
}

TEST(ToolFormsTest, DatesAreUtcWithWholeSeconds)
{
    // 2025-01-31T09:05:00Z is 1738314300 s after 1970, 759 ... after 2001.
    const Date date{1738314300.0 - 978307200.0 + 0.75};
    EXPECT_EQ(ToolForms::internetDate(date), "2025-01-31T09:05:00Z");
}

TEST(ToolFormsTest, ColoursAreSixHexDigits)
{
    EXPECT_EQ(ToolForms::hexColour("ff8800"), "#FF8800");
    EXPECT_EQ(ToolForms::hexColour("#Ff8800"), "#FF8800");
    for (const char* bad : {"#ff880", "#ff8800aa", "#gg8800", "+12345", "", "##ff8800"}) {
        try {
            ToolForms::hexColour(bad);
            ADD_FAILURE() << bad;
        } catch (const ToolError& error) {
            EXPECT_EQ(error.message(), QString("Colours are #RRGGBB, got ") + bad + ".");
        }
    }
}

TEST(ToolFormsTest, TextStyleClampsAndAppliesInOrder)
{
    TextOverlay text = ToolForms::newTitle("Hi", 0, 1);
    text.transform.position.base = {0.1, 0.9};
    text.transform.scale.setKeyframe(2, 0.5);
    ToolForms::applyTextStyle(ToolArgs(Json{{"size", 2}, {"shadow", -1}, {"scale", 0}, {"x", 0.9},
                                            {"background", "#000000"}, {"follows_clips", false}}),
                              text);
    EXPECT_EQ(text.fontSize, 6);
    EXPECT_EQ(text.shadow, 0);
    EXPECT_EQ(text.transform.scale.base, 0.05);
    EXPECT_EQ(text.transform.scale.keyframes.size(), 1); // keyframes stay
    EXPECT_EQ(text.transform.position.base, (Point{0.5, 0.5}));
    EXPECT_EQ(text.backgroundHex, "#000000");
    EXPECT_FALSE(text.followsClips);

    ToolForms::applyTextStyle(ToolArgs(Json{{"size", 500}, {"shadow", 3}, {"scale", 20}, {"background", "None"},
                                            {"y", "-0.7"}, {"font", "Helvetica-Bold"}}),
                              text);
    EXPECT_EQ(text.fontSize, 200);
    EXPECT_EQ(text.shadow, 1);
    EXPECT_EQ(text.transform.scale.base, 8);
    EXPECT_EQ(text.backgroundHex, std::nullopt);
    EXPECT_EQ(text.transform.position.base, (Point{0.5, -0.5}));

    // Values that are not finite count as absent and are never stored.
    ToolForms::applyTextStyle(ToolArgs(Json{{"size", "nan"}, {"x", "inf"}, {"scale", "-inf"}}), text);
    EXPECT_EQ(text.fontSize, 200);
    EXPECT_EQ(text.transform.position.base, (Point{0.5, -0.5}));
    EXPECT_EQ(text.transform.scale.base, 8);
}

TEST(ToolFormsTest, AnUnknownFontStopsTheStyleBeforeLaterArguments)
{
    TextOverlay text = ToolForms::newTitle("Hi", 0, 1);
    try {
        ToolForms::applyTextStyle(ToolArgs(Json{{"font", "Nope"}, {"size", 50}}), text);
        ADD_FAILURE() << "no error";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.message(), "Unknown font Nope. Pick one from list_texts.fonts.");
    }
    EXPECT_EQ(text.fontSize, 32);
    EXPECT_EQ(text.fontName, "Helvetica-Bold");
    // A catalogue name and an installed family are both fonts.
    EXPECT_TRUE(ToolForms::isInstalledFont("Chalkduster"));
    EXPECT_TRUE(ToolForms::isInstalledFont("DejaVu Sans"));
    EXPECT_FALSE(ToolForms::isInstalledFont(""));
}

} // namespace
} // namespace olvo
