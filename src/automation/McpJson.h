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

    // Deeper nesting than this is refused as a parse error.
    static constexpr int maxDepth = 256;

    // The value of the text, or none when it is not JSON or nests deeper
    // than maxDepth arrays and objects.
    static std::optional<Json> parse(std::string_view text);

    // Whether arrays and objects in the text nest deeper than `depth`
    // (brackets inside strings do not count).
    static bool nestsDeeperThan(std::string_view text, int depth);

    // Compact UTF-8 text with slashes unescaped; a fractional number with a
    // whole value is written as an integer (2.0 as 2). Empty when the value
    // cannot be written (a string that is not UTF-8).
    static std::string serialize(const Json& value);
};

} // namespace olvo
