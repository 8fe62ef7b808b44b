// The lenient argument readers of the tools.
#include "automation/ToolArgs.h"

#include "ToolFixture.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <clocale>
#include <cmath>

namespace olvo {
namespace {

using Json = McpJson::Json;

TEST(ToolArgsTest, NumbersFromJsonNumbersAndWholeTexts)
{
    struct Case {
        Json value;
        std::optional<double> number;
    };
    const Case cases[] = {
        {12.5, 12.5},
        {"12.5", 12.5},
        {"-3", -3},
        {"1e2", 100},
        {"+4", 4},
        {"12,5", std::nullopt},
        {"12s", std::nullopt},
        {" 3", std::nullopt},
        {"3 ", std::nullopt},
        {"", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"1e999", std::nullopt},
        {true, std::nullopt},
        {Json::array({1}), std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolArgs(Json{{"n", c.value}}).number("n"), c.number) << c.value.dump();
    EXPECT_EQ(ToolArgs(Json::object()).number("n"), std::nullopt);
}

TEST(ToolArgsTest, NumbersReadTheSameInACommaLocale)
{
    // The application sets the user's locale for the C library at start.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    EXPECT_EQ(ToolArgs(Json{{"n", "2.5"}}).number("n"), 2.5);
    EXPECT_EQ(ToolArgs(Json{{"n", "2,5"}}).number("n"), std::nullopt);
    EXPECT_EQ(ToolArgs(Json{{"n", 1.5}}).string("n"), "1.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ToolArgsTest, WholeNumbersTruncateTowardZero)
{
    struct Case {
        Json value;
        std::optional<qint64> whole;
    };
    const Case cases[] = {
        {2.9, 2}, {-1.5, -1}, {"7", 7}, {"1e300", std::nullopt}, {"-1e300", std::nullopt}, {"inf", std::nullopt},
        {9.2233720368547758e18, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolArgs(Json{{"n", c.value}}).wholeNumber("n"), c.whole) << c.value.dump();
}

TEST(ToolArgsTest, StringsBooleansAndLists)
{
    const ToolArgs args(Json{{"s", "text"}, {"two", 2}, {"half", 1.5}, {"whole", 3.0}, {"flag", true},
                             {"objects", {{{"a", 1}}, {{"b", 2}}}}, {"mixed", {{{"a", 1}}, 3}},
                             {"names", {"a", 1, "b"}}});
    EXPECT_EQ(args.string("s"), "text");
    EXPECT_EQ(args.string("two"), "2");
    EXPECT_EQ(args.string("half"), "1.5");
    EXPECT_EQ(args.string("whole"), "3");
    EXPECT_EQ(args.string("flag"), std::nullopt);
    EXPECT_EQ(args.boolean("flag"), true);
    EXPECT_EQ(args.boolean("s"), std::nullopt);
    EXPECT_EQ(args.objects("objects").size(), 2);
    EXPECT_EQ(args.objects("objects")[1].number("b"), 2);
    EXPECT_TRUE(args.objects("mixed").isEmpty());
    EXPECT_TRUE(args.objects("s").isEmpty());
    EXPECT_EQ(args.strings("names"), QStringList({"a", "b"}));
    EXPECT_EQ(args.strings("s"), std::nullopt);
}

TEST(ToolArgsTest, RequiredReadersNameTheKey)
{
    const ToolArgs args(Json{{"empty", ""}, {"time", "3,5"}});
    try {
        args.requiredSeconds("time");
        ADD_FAILURE() << "no error";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.message(), "time is required (seconds).");
    }
    try {
        args.requiredString("empty");
        ADD_FAILURE() << "no error";
    } catch (const ToolError& error) {
        EXPECT_EQ(error.message(), "empty is required.");
    }
    EXPECT_EQ(ToolArgs(Json{{"time", "3.5"}}).requiredSeconds("time"), 3.5);
}

TEST(ToolArgsTest, UuidsInEitherCaseOnly)
{
    const QUuid id = QUuid::createUuid();
    const QString canonical = id.toString(QUuid::WithoutBraces);
    EXPECT_EQ(ToolArgs::parseUuid(canonical.toUpper()), id);
    EXPECT_EQ(ToolArgs::parseUuid(canonical.toLower()), id);
    EXPECT_EQ(ToolArgs::parseUuid(id.toString()), std::nullopt); // braces
    EXPECT_EQ(ToolArgs::parseUuid(canonical.left(35)), std::nullopt);
    EXPECT_EQ(ToolArgs::parseUuid("0"), std::nullopt);
}

} // namespace
} // namespace olvo
