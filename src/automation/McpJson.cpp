/*
 * Wraps the JSON library so that bad input or output shows in the return value: no value from
 * parse, an empty string from serialize. Reading measures the raw text against the limits before a
 * value is built; writing first converts whole floating-point numbers to integers.
 */
#include "automation/McpJson.h"

#include "document/JsonValues.h"

#include <cmath>
#include <limits>

namespace olvo {

namespace {

// Whole numbers up to 2^53 are exact in a double and in an integer alike.
constexpr double largestExactWhole = 9007199254740992.0;

// Builds a converted copy, going down through arrays and objects. 2.0 becomes 2, while 2.5 and
// 1e300 stay as they are.
McpJson::Json withWholeNumbersAsIntegers(const McpJson::Json& value)
{
    using Json = McpJson::Json;
    switch (value.type()) {
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        // The range test must come before the cast, because converting a double that does not fit
        // the integer type is undefined.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= largestExactWhole)
            return Json(static_cast<std::int64_t>(number));
        return value;
    }
    case Json::value_t::array: {
        Json result = Json::array();
        for (const Json& element : value)
            result.push_back(withWholeNumbersAsIntegers(element));
        return result;
    }
    case Json::value_t::object: {
        Json result = Json::object();
        for (const auto& [key, element] : value.items())
            result[key] = withWholeNumbersAsIntegers(element);
        return result;
    }
    default:
        return value;
    }
}

} // namespace

bool McpJson::nestsDeeperThan(std::string_view text, int depth)
{
    return json::textExceeds(text, depth, std::numeric_limits<std::size_t>::max());
}

bool McpJson::holdsMoreThan(std::string_view text, std::size_t elements)
{
    return json::textExceeds(text, std::numeric_limits<int>::max(), elements);
}

std::optional<McpJson::Json> McpJson::parse(std::string_view text)
{
    if (json::textExceeds(text, maxDepth, maxElements))
        return std::nullopt;
    // The last argument turns exceptions off; a syntax error then gives a discarded value.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::string McpJson::serialize(const Json& value)
{
    try {
        // The strict handler throws on a string that is not UTF-8, and the catch below turns that
        // into the empty result.
        return withWholeNumbersAsIntegers(value).dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception&) {
        return {};
    }
}

const McpJson::Json* McpJson::member(const Json& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(name);
    // The pointer leads into the caller's object and is valid while that member exists.
    return found == object.end() ? nullptr : &*found;
}

} // namespace olvo
