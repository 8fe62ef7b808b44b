#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace olvo {

// The JSON reading and writing of the automation server and the stdio
// bridge. Numbers are read and written the same whatever the user's locale.
class McpJson {
public:
    using Json = nlohmann::json;

    // Deeper nesting than this is refused as a parse error, and so is a text
    // whose arrays and objects hold more values than maxElements in all: the
    // value built from a text costs many times the text, and no message of
    // the endpoint comes near either limit.
    static constexpr int maxDepth = 256;
    static constexpr std::size_t maxElements = 100000;

    // The value of the text, or none when it is not JSON or goes past one
    // of the limits above.
    static std::optional<Json> parse(std::string_view text);

    // Whether arrays and objects in the text nest deeper than `depth`
    // (brackets inside strings do not count).
    static bool nestsDeeperThan(std::string_view text, int depth);
    // Whether the arrays and objects of the text hold more than `elements`
    // values and members in all, counted by the brackets that open them and
    // the commas between them (those inside strings do not count).
    static bool holdsMoreThan(std::string_view text, std::size_t elements);

    // Compact UTF-8 text with slashes unescaped; a fractional number with a
    // whole value is written as an integer (2.0 as 2). Empty when the value
    // cannot be written (a string that is not UTF-8).
    static std::string serialize(const Json& value);

    // The named member of an object; null when absent or not an object.
    static const Json* member(const Json& object, const char* name);
};

} // namespace olvo
