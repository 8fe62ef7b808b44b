// JSON reading and writing of the automation server and the bridge.
#include "automation/McpJson.h"

#include <gtest/gtest.h>

#include <string>

namespace olvo {
namespace {

// Checks the limits and the output form of McpJson: nesting depth, number of values, strict
// parsing and compact writing. The helper wraps a value in matching brackets, so a depth of 2
// gives [[0]], and limits are tried exactly at the edge and one past it. Failure shows as an empty
// optional from parse() and as empty text from serialize().
std::string nested(int depth, const std::string& inner = "0")
{
    return std::string(std::size_t(depth), '[') + inner + std::string(std::size_t(depth), ']');
}

TEST(McpJson, NestingDeeperThan256IsAParseError)
{
    EXPECT_TRUE(McpJson::parse(nested(256)).has_value());
    EXPECT_FALSE(McpJson::parse(nested(257)).has_value());
    EXPECT_FALSE(McpJson::parse(nested(100000)).has_value());
    const std::string objects = std::string(257, '{');
    EXPECT_FALSE(McpJson::parse(objects).has_value());
}

TEST(McpJson, BracketsInsideStringsDoNotCount)
{
    // With 1000 brackets, far over the limit of 256, parsing would fail if string contents were
    // counted.
    const std::string brackets(1000, '[');
    EXPECT_TRUE(McpJson::parse("{\"a\":\"" + brackets + "\"}").has_value());
    // An escaped quote does not end the string.
    EXPECT_TRUE(McpJson::parse("[\"\\\"" + brackets + "\"]").has_value());
    // The text is ["\\"]: the two backslashes are one escaped backslash, so the next quote does
    // end the string. In the line after, the inner [] therefore counts and reaches depth 2.
    EXPECT_FALSE(McpJson::nestsDeeperThan("[\"\\\\\"]", 1));
    EXPECT_TRUE(McpJson::nestsDeeperThan("[\"\\\\\",[]]", 1));
}

TEST(McpJson, MoreThanTheLimitOfValuesIsAParseError)
{
    // zeros(3) gives [0,0,0], which counts as one bracket plus two commas, 3 in all.
    auto zeros = [](std::size_t count) {
        std::string text = "[0";
        for (std::size_t i = 1; i < count; ++i)
            text += ",0";
        return text + "]";
    };
    // The bracket and the commas between the values.
    EXPECT_TRUE(McpJson::parse(zeros(McpJson::maxElements)).has_value());
    EXPECT_FALSE(McpJson::parse(zeros(McpJson::maxElements + 1)).has_value());
    struct Case {
        std::string text;
        std::size_t elements;
    };
    // The count is opening brackets plus commas outside strings. The third case has three openers
    // and two commas, giving 5; a bare 42 has neither, giving 0.
    const Case cases[] = {
        {"{}", 1}, {"[1,2,3]", 3}, {R"({"a":[1,2],"b":{}})", 5}, {R"(["a,b,[c]","{"])", 2}, {"42", 0}};
    for (const Case& c : cases) {
        EXPECT_FALSE(McpJson::holdsMoreThan(c.text, c.elements)) << c.text;
        // Zero is left out because subtracting one from an unsigned zero wraps to a huge limit.
        if (c.elements > 0) {
            EXPECT_TRUE(McpJson::holdsMoreThan(c.text, c.elements - 1)) << c.text;
        }
    }
}

TEST(McpJson, ParsesOnlyWholeValidText)
{
    for (const char* bad : {"", "{", "{}x", "{'a':1}", "[1,]", "\"\xFF\""})
        EXPECT_FALSE(McpJson::parse(bad).has_value()) << bad;
    EXPECT_EQ(McpJson::parse(" 42 \n")->get<int>(), 42);
    EXPECT_EQ(McpJson::parse("1.5")->get<double>(), 1.5);
}

TEST(McpJson, WritesCompactlyWithWholeNumbersAsIntegers)
{
    // Doubles without a fraction lose their ".0", inside nested lists too. 1e20 is too large for a
    // 64-bit integer and keeps its exponent. Keys come out in sorted order.
    const McpJson::Json value = {
        {"whole", 2.0},     {"negative", -3.0}, {"fraction", 1.5},        {"tiny", 0.25},
        {"huge", 1e20},     {"path", "a/b"},    {"sign", "Settings \u203A Plugins"},
        {"list", {1.0, 2.5, McpJson::Json::array({4.0})}}, {"integer", 7},
    };
    EXPECT_EQ(McpJson::serialize(value),
              "{\"fraction\":1.5,\"huge\":1e+20,\"integer\":7,\"list\":[1,2.5,[4]],\"negative\":-3,"
              "\"path\":\"a/b\",\"sign\":\"Settings \u203A Plugins\",\"tiny\":0.25,\"whole\":2}");
    EXPECT_EQ(McpJson::serialize(McpJson::Json("line\nbreak")), "\"line\\nbreak\"");
}

TEST(McpJson, AStringThatIsNotUtf8CannotBeWritten)
{
    EXPECT_EQ(McpJson::serialize(McpJson::Json{{"text", std::string("\xFF\xFE")}}), "");
}

} // namespace
} // namespace olvo
