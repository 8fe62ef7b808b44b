/*
 * Turns the raw JSON of two answers into a chat id or a page of messages, and works out how long
 * to wait between requests. Both decoders take the same path: the bytes are bounded, parsed
 * without exceptions and searched for the items array, and a failure at any step gives no value.
 * Type errors in optional members are gathered in an ok flag that the decoder passes down, because
 * an empty optional alone cannot tell a missing member from a malformed one.
 */
#include "streaming/chat/YouTubeChatPage.h"

#include "document/JsonValues.h"
#include "streaming/chat/YouTubeBodyReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace olvo::youtube {

namespace {

using json::Json;

// A listed optional member: absent when missing or null; `ok` false when it
// holds a value of another type than the reader takes.
template <typename Reader>
auto optionalMember(const Json& object, const char* name, Reader read, bool& ok) -> decltype(read(nullptr))
{
    const Json* value = json::member(object, name);
    if (!value || value->is_null())
        return std::nullopt;
    auto result = read(value);
    // The flag is only ever cleared, so one flag can serve many calls and be tested once after
    // them.
    if (!result)
        ok = false;
    return result;
}

// An optional member that is an object: null when missing or null; `ok`
// false when it is anything else.
const Json* optionalObject(const Json& object, const char* name, bool& ok)
{
    const Json* value = json::member(object, name);
    if (!value || value->is_null())
        return nullptr;
    if (!value->is_object()) {
        ok = false;
        return nullptr;
    }
    return value;
}

// The required "items" array of an answer, or null.
const Json* itemsOf(const Json& answer)
{
    // A discarded value is not an object, so a body that did not decode also ends here.
    if (!answer.is_object())
        return nullptr;
    const Json* items = json::member(answer, "items");
    return items && items->is_array() ? items : nullptr;
}

// The answer decoded, or a discarded value when it does not decode or nests
// too deep.
Json decoded(const QByteArray& body)
{
    // Both bounds are checked on the raw bytes, before any tree is built from them.
    if (body.size() > maxBodyBytes || !nestsAtMost(body, maxNesting))
        return Json(Json::value_t::discarded);
    return Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

// A listed token: a string of at most maxTokenLength characters.
std::optional<QString> readToken(const Json* value)
{
    std::optional<QString> token = json::readString(value);
    if (token && (token->size() > maxTokenLength || *token == BodyReader::cutString))
        return std::nullopt;
    return token;
}

} // namespace

bool nestsAtMost(const QByteArray& body, int limit)
{
    return !json::textExceeds(std::string_view(body.constData(), std::size_t(body.size())), limit,
                              std::numeric_limits<std::size_t>::max());
}

std::optional<QString> liveChatID(const QByteArray& body)
{
    const Json answer = decoded(body);
    const Json* items = itemsOf(answer);
    if (!items)
        return std::nullopt;
    bool ok = true;
    std::optional<QString> first;
    // Only the first id is returned, but a malformed later item still fails the answer. An empty
    // array gives no id.
    for (std::size_t i = 0; i < items->size(); ++i) {
        const Json& item = (*items)[i];
        if (!item.is_object())
            return std::nullopt;
        const Json* details = optionalObject(item, "liveStreamingDetails", ok);
        const std::optional<QString> id =
            details ? optionalMember(*details, "activeLiveChatId", readToken, ok) : std::nullopt;
        if (!ok)
            return std::nullopt;
        if (i == 0)
            first = id;
    }
    return first;
}

std::optional<ChatPage> chatPage(const QByteArray& body)
{
    const Json answer = decoded(body);
    const Json* items = itemsOf(answer);
    if (!items)
        return std::nullopt;
    bool ok = true;
    ChatPage page;
    page.nextPageToken = optionalMember(answer, "nextPageToken", readToken, ok);
    page.pollingIntervalMillis = optionalMember(answer, "pollingIntervalMillis", json::readInteger, ok);
    for (const Json& entry : *items) {
        if (!entry.is_object())
            return std::nullopt;
        ChatPage::Item item;
        if (const Json* snippet = optionalObject(entry, "snippet", ok))
            item.text = optionalMember(*snippet, "displayMessage", json::readString, ok);
        if (const Json* author = optionalObject(entry, "authorDetails", ok))
            item.author = optionalMember(*author, "displayName", json::readString, ok);
        item.tooLong = item.text == BodyReader::cutString || item.author == BodyReader::cutString;
        page.items.append(std::move(item));
    }
    if (!ok)
        return std::nullopt;
    return page;
}

double Pacing::afterPage(std::optional<qint64> pollingIntervalMillis) const
{
    const double asked = pollingIntervalMillis ? double(*pollingIntervalMillis) / 1000 : unstated;
    // Clamping needs ordered bounds, so the minimum wins over a smaller maximum. By default 500 ms
    // gives 2 s and 90000 ms gives 60 s.
    return std::clamp(asked, minimum, std::max(minimum, maximum));
}

double Pacing::afterRefusals(int count) const
{
    // With the defaults, counts 1, 2 and 7 give 10 s, 20 s and 640 s cut to 600 s. The cap keeps
    // the factor finite however long the run.
    const int doublings = std::clamp(count - 1, 0, 30);
    return std::clamp(failure * std::ldexp(1.0, doublings), minimum, std::max(minimum, refusalLimit));
}

} // namespace olvo::youtube
