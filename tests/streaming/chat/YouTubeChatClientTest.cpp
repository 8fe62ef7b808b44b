// The YouTube chat client: decoding the Data API's answers, the waits
// between pages, and whole sessions against an HTTP server of the test's own
// on loopback: the look-up, paging with the page token, what is delivered,
// and how it backs off when the service refuses.
#include "streaming/chat/YouTubeChatClient.h"
#include "streaming/chat/YouTubeBodyReader.h"

#include "ChatTestServers.h"

#include <gtest/gtest.h>

#include <QTest>

#include <nlohmann/json.hpp>

#include <limits>

namespace olvo {
namespace {

using test::DataApiTestServer;
using Answer = DataApiTestServer::Answer;
using Request = DataApiTestServer::Request;

// The answering functions below tell the two kinds of request apart by path: one look-up of the
// video comes first, then pages of its chat. A path other than videosPath is answered as a page.
const QString videosPath = QStringLiteral("/youtube/v3/videos");
const QString messagesPath = QStringLiteral("/youtube/v3/liveChat/messages");

TEST(YouTubeChatPacing, TheWaitAfterAPage)
{
    // The service names its interval in milliseconds and the wait comes out in seconds, held
    // between 2 and 60: 5000 becomes 5, 500 is raised to 2, and an hour (3'600'000) is lowered to
    // 60. Zero and negative intervals also give the shortest wait, so a bad answer cannot make the
    // client poll without pause. Only an absent interval gives 8.
    const youtube::Pacing pacing;
    const std::vector<std::pair<std::optional<qint64>, double>> cases{
        {500, 2},   {5000, 5},  {2000, 2},      {0, 2},
        {-9000, 2}, {std::nullopt, 8}, {3'600'000, 60}, {std::numeric_limits<qint64>::max(), 60},
    };
    for (const auto& [interval, wait] : cases) {
        SCOPED_TRACE(interval ? std::to_string(*interval) : "none");
        EXPECT_DOUBLE_EQ(pacing.afterPage(interval), wait);
    }
}

TEST(YouTubeChatPacing, RefusalsInARowWaitLongerAndLonger)
{
    // The first refusal waits 10 s and each further one doubles it: 10, 20, 40, up to 320 for the
    // sixth. The seventh would give 640 and is held at 600, as is everything after it.
    const youtube::Pacing pacing;
    const std::vector<double> waits{10, 20, 40, 80, 160, 320, 600, 600};
    for (std::size_t i = 0; i < waits.size(); ++i)
        EXPECT_DOUBLE_EQ(pacing.afterRefusals(int(i) + 1), waits[i]) << "refusal " << i + 1;
    // Doubling a million times would leave the range of any number type, so the limit has to hold
    // however long the row of refusals grows. A count of zero, below the first refusal, waits as
    // the first does.
    EXPECT_DOUBLE_EQ(pacing.afterRefusals(1'000'000), 600);
    EXPECT_DOUBLE_EQ(pacing.afterRefusals(0), 10);
}

TEST(YouTubeChatDecoding, TheLiveChatOfAVideo)
{
    // The second value is what must be found, and nullopt means the decoding gives no id. An empty
    // id is still an id and differs from a missing one. The whole answer has to have the right
    // shape: a second item that is an empty object does no harm, while a bare 5 in its place
    // spoils the good id before it.
    const std::vector<std::pair<const char*, std::optional<const char*>>> cases{
        {R"({"items":[{"liveStreamingDetails":{"activeLiveChatId":"Cg0KC2FiYw"}}]})", "Cg0KC2FiYw"},
        {R"({"kind":"x","items":[{"id":"v","liveStreamingDetails":{"activeLiveChatId":"","other":1}},{}]})", ""},
        {R"({"items":[]})", std::nullopt},
        {R"({"items":[{}]})", std::nullopt},
        {R"({"items":[{"liveStreamingDetails":{}}]})", std::nullopt},
        {R"({"items":[{"liveStreamingDetails":null}]})", std::nullopt},
        {R"({"items":[{"liveStreamingDetails":{"activeLiveChatId":7}}]})", std::nullopt},
        {R"({"items":[{"liveStreamingDetails":"details"}]})", std::nullopt},
        {R"({"items":[{"liveStreamingDetails":{"activeLiveChatId":"a"}}, 5]})", std::nullopt},
        {R"({"error":{"code":403,"message":"API key not valid"}})", std::nullopt},
        {R"({"items":{}})", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, id] : cases) {
        SCOPED_TRACE(body);
        const std::optional<QString> found = youtube::liveChatID(QByteArray(body));
        // This has to stop the test on a mismatch, because the comparison below reads the expected
        // id whenever one was found.
        ASSERT_EQ(found.has_value(), id.has_value());
        if (found) {
            EXPECT_EQ(*found, QString::fromUtf8(*id));
        }
    }
}

TEST(YouTubeChatDecoding, APageOfChatMessages)
{
    // Absent and null parts leave the matching field without a value, and the item itself stays in
    // the page, so all five come back in their order. Dropping the incomplete ones is left to the
    // client. An empty displayMessage is a text with nothing in it, not a missing one.
    const auto page = youtube::chatPage(R"({
        "nextPageToken": "tok2", "pollingIntervalMillis": 5000, "offlineAt": null,
        "items": [
            {"snippet": {"displayMessage": "hi"}, "authorDetails": {"displayName": "Bea"}},
            {"snippet": {"displayMessage": ""}, "authorDetails": {"displayName": "Cy", "isChatOwner": false}},
            {"snippet": {"displayMessage": "no author"}},
            {"authorDetails": {"displayName": "no text"}},
            {"snippet": null, "authorDetails": null}
        ]})");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->nextPageToken, QString("tok2"));
    EXPECT_EQ(page->pollingIntervalMillis, 5000);
    ASSERT_EQ(page->items.size(), 5);
    EXPECT_EQ(page->items[0].author, QString("Bea"));
    EXPECT_EQ(page->items[0].text, QString("hi"));
    EXPECT_EQ(page->items[1].text, QString(""));
    EXPECT_FALSE(page->items[2].author);
    EXPECT_FALSE(page->items[3].text);
    EXPECT_FALSE(page->items[4].author);

    // A null token counts the same as no token, unlike a token of a wrong type, which fails the
    // page below.
    const auto bare = youtube::chatPage(R"({"items":[],"nextPageToken":null})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->nextPageToken);
    EXPECT_FALSE(bare->pollingIntervalMillis);

    // One value of a wrong type fails the whole page, even deep inside a single item: nothing is
    // converted, so neither the string "5000" nor the fraction 1500.5 passes for an interval. An
    // object without items and a bare array are no pages either.
    for (const char* body : {R"({"error":{"code":403}})", R"({"items":[],"nextPageToken":5})",
                             R"({"items":[],"pollingIntervalMillis":"5000"})",
                             R"({"items":[],"pollingIntervalMillis":1500.5})",
                             R"({"items":[{"snippet":{"displayMessage":3}}]})",
                             R"({"items":[{"authorDetails":"Bea"}]})", R"({"items":["x"]})", "[]", "<html>"}) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(youtube::chatPage(QByteArray(body)));
    }
}

// Answers built to swell the reader: nesting beyond the bound fails before
// anything is decoded, and so does an id or a page token beyond its bound.
TEST(YouTubeChatDecoding, DeepNestingAndLongTokensFail)
{
    const auto nested = [](int depth, const QByteArray& inside = {}) {
        return QByteArray(depth, '[') + inside + QByteArray(depth, ']');
    };
    const int limit = youtube::maxNesting;
    const QByteArray items = "{\"items\":[{\"snippet\":{\"displayMessage\":\"a\"}}],\"x\":";
    // The answer's object is the first level.
    EXPECT_TRUE(youtube::chatPage(items + nested(limit - 1) + "}"));
    // The enclosing object takes one level, so limit - 1 arrays inside it just fit and limit
    // arrays make one level too many. The items before them are well formed, which shows that the
    // depth alone fails the page, even under a name the decoder has no use for.
    EXPECT_FALSE(youtube::chatPage(items + nested(limit) + "}"));
    EXPECT_FALSE(youtube::chatPage(nested(10'000'000)));
    EXPECT_FALSE(youtube::liveChatID(nested(1 << 20)));
    // Brackets in strings are text, escaped quotes included.
    EXPECT_TRUE(youtube::chatPage("{\"items\":[],\"nextPageToken\":\"[[[[\\\"[[[[" + QByteArray(2 * limit, '[') + "\"}"));
    // The bound itself is still allowed. There is no object around the arrays here, so the full
    // limit goes into brackets.
    EXPECT_TRUE(youtube::nestsAtMost(nested(limit), limit));
    EXPECT_FALSE(youtube::nestsAtMost(nested(limit + 1), limit));

    const qsizetype bound = youtube::maxTokenLength;
    const auto withToken = [](qsizetype length) {
        return "{\"items\":[],\"nextPageToken\":\"" + QByteArray(length, 't') + "\"}";
    };
    // A token of exactly the bound comes back uncut, and one character more fails the page.
    // Shortening it instead would send the service a token it never gave out.
    ASSERT_TRUE(youtube::chatPage(withToken(bound)));
    EXPECT_EQ(youtube::chatPage(withToken(bound))->nextPageToken->size(), bound);
    EXPECT_FALSE(youtube::chatPage(withToken(bound + 1)));
    EXPECT_FALSE(youtube::chatPage(withToken(1 << 20)));
    const auto withChat = [](qsizetype length) {
        return R"({"items":[{"liveStreamingDetails":{"activeLiveChatId":")" + QByteArray(length, 'c') + "\"}}]}";
    };
    EXPECT_TRUE(youtube::liveChatID(withChat(bound)));
    EXPECT_FALSE(youtube::liveChatID(withChat(1 << 20)));
}

TEST(YouTubeChatAddresses, TheKeyTravelsOnlyOverTlsOrOnLoopback)
{
    for (const char* allowed : {"https://www.googleapis.com", "https://example.com:8443/base", "http://127.0.0.1:9000",
                                "http://localhost:9000", "http://[::1]:9000", "HTTPS://www.googleapis.com"})
        EXPECT_TRUE(YouTubeChatClient::isAllowedApiBase(QUrl(allowed))) << allowed;
    for (const char* refused : {"http://www.googleapis.com", "http://192.168.1.2", "ftp://127.0.0.1", "", "https://",
                                "file:///tmp/x"})
        EXPECT_FALSE(YouTubeChatClient::isAllowedApiBase(QUrl(refused))) << refused;
    EXPECT_EQ(YouTubeChatClient::Settings().apiBase, QUrl("https://www.googleapis.com"));
}

nlohmann::json item(const char* author, const char* text)
{
    return {{"snippet", {{"displayMessage", text}}}, {"authorDetails", {{"displayName", author}}}};
}

// An argument of nullopt leaves the field out of the JSON altogether rather than writing null. The
// default interval of 10 ms lies below the shortest wait of fastSettings, so pages follow one
// another at that shortest wait.
QByteArray pageBody(const nlohmann::json& items, std::optional<std::string> token, std::optional<int> interval = 10)
{
    nlohmann::json body{{"items", items}};
    if (token)
        body["nextPageToken"] = *token;
    if (interval)
        body["pollingIntervalMillis"] = *interval;
    return QByteArray::fromStdString(body.dump());
}

const QByteArray liveVideo = R"({"items":[{"liveStreamingDetails":{"activeLiveChatId":"chat-1"}}]})";

// Waits fit for a test: the same rules, in hundredths of the real ones.
YouTubeChatClient::Settings fastSettings(const DataApiTestServer& server)
{
    YouTubeChatClient::Settings settings;
    settings.apiBase = server.url();
    // The last two values drive the refusal test: 0.1 s after the first refusal, doubling to at
    // most 0.4 s, which is reached at the third.
    settings.pacing = {0.02, 0.5, 0.08, 0.1, 0.4};
    return settings;
}

TEST(YouTubeChatClientTest, ReadsOnlyMessagesWrittenAfterTheStartAndKeepsItsPlace)
{
    // The pages the chat answers, in turn; then empty pages that keep no token.
    std::vector<QByteArray> pages{
        pageBody(nlohmann::json::array({item("Old", "before the start")}), "t1"),
        pageBody(nlohmann::json::array({item("Bea", "hello"), {{"snippet", {{"displayMessage", "anonymous"}}}},
                                        item("Cy", "")}),
                 "t2"),
        pageBody(nlohmann::json::array({item("Dee", "no token on this page")}), std::nullopt),
    };
    // Pages go out by count and not by the token asked for, so the tokens the client sends can be
    // checked on their own afterwards. The counter stops at the end of the list, and from then on
    // the empty page is answered.
    std::size_t served = 0;
    DataApiTestServer server([&](const Request& request) -> Answer {
        if (request.path == videosPath)
            return {200, liveVideo};
        return {200, served < pages.size() ? pages[served++] : pageBody(nlohmann::json::array(), std::nullopt)};
    });
    // Locals are destroyed in reverse order, so the client goes first, before the inbox it
    // delivers to and the server it asks.
    test::Inbox inbox;
    // Blanks around the key and the video id are trimmed, while the one inside the key stays: the
    // query below has to carry "my key" and "video-1".
    YouTubeChatClient client(" my key ", "\tvideo-1\n", fastSettings(server));
    client.setOnMessage(inbox.handler());
    client.start();
    client.start(); // already polling: nothing more
    ASSERT_TRUE(inbox.waitFor(3));
    // Three requests fetch the prepared pages. Two more are needed to see the token kept after the
    // page without one, and again after an empty page without one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(messagesPath).size() >= 5; }, 10000));

    const auto videos = server.requestsTo(videosPath);
    ASSERT_EQ(videos.size(), 1u);
    EXPECT_EQ(videos[0].query, (std::vector<std::pair<QString, QString>>{
                                   {"part", "liveStreamingDetails"}, {"id", "video-1"}, {"key", "my key"}}));
    const auto chat = server.requestsTo(messagesPath);
    // Comparing the whole list also proves that the first page is asked for without any pageToken,
    // and not with an empty one.
    EXPECT_EQ(chat[0].query, (std::vector<std::pair<QString, QString>>{
                                 {"liveChatId", "chat-1"}, {"part", "snippet,authorDetails"}, {"key", "my key"}}));
    EXPECT_EQ(chat[1].query.back(), (std::pair<QString, QString>{"pageToken", "t1"}));
    EXPECT_EQ(chat[2].value("pageToken"), QString("t2"));
    // A page without a token keeps the one before: no replay from the start.
    EXPECT_EQ(chat[3].value("pageToken"), QString("t2"));
    EXPECT_EQ(chat[4].value("pageToken"), QString("t2"));

    const QList<ChatMessage> messages = inbox.messages();
    // Of the five messages served, "Old" belongs to the first page, which only sets the place, and
    // the anonymous one has no author. Cy's is delivered because its text is present, though
    // empty.
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[0].author, "Bea");
    EXPECT_EQ(messages[0].text, "hello");
    EXPECT_EQ(messages[1].author, "Cy");
    EXPECT_EQ(messages[1].text, "");
    EXPECT_EQ(messages[2].author, "Dee");
    for (const ChatMessage& message : messages)
        EXPECT_EQ(message.platform, StreamDestination::Platform::youtube);
}

TEST(YouTubeChatBodyReader, StringsTooLongToKeepStandAsTheCutStringWhereverTheyAreCut)
{
    const qsizetype bound = youtube::BodyReader::maxStringBytes;
    struct Case {
        const char* what;
        QByteArray body;
        QByteArray kept;
    };
    const QByteArray atBound(bound, 'a');
    // Each pair is a backslash and a quote, so this fills the bound in raw bytes but stands for
    // only half as many characters. Its case below must be cut although the decoded text would
    // fit, which shows that the length is counted before unescaping.
    const QByteArray escapes = QByteArray("\\\"").repeated(bound / 2);
    const std::vector<Case> cases{
        {"short strings", R"({"a":"b","c":["d\"e"]})", R"({"a":"b","c":["d\"e"]})"},
        {"a string at the bound", "[\"" + atBound + "\"]", "[\"" + atBound + "\"]"},
        {"one byte beyond", "[\"" + atBound + "b\",1]", R"(["\u0000",1])"},
        {"escaped quotes and backslashes beyond", "[\"" + escapes + "x\\\"\",\"t\"]", R"(["\u0000","t"])"},
        {"two long strings and a short one", "{\"" + atBound + "z\":\"" + atBound + "zz\",\"k\":\"v\"}",
         R"({"\u0000":"\u0000","k":"v"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same whether it comes whole, in pieces of 64 KiB or of 7 bytes.
        for (const qsizetype piece : {c.body.size(), qsizetype(64 * 1024), qsizetype(7)}) {
            // Whether the reader is inside a string, or just behind a backslash, has to survive
            // from one append to the next. With pieces of 7 bytes the first cut in the escapes
            // case falls before byte 7, between the backslash at byte 6 and its quote.
            youtube::BodyReader reader;
            for (qsizetype at = 0; at < c.body.size(); at += piece)
                reader.append(QByteArrayView(c.body).sliced(at, std::min(piece, c.body.size() - at)));
            EXPECT_FALSE(reader.isTooLong());
            // Comparing inside EXPECT_TRUE keeps a failure from printing two very large bodies;
            // the first 80 bytes are enough to tell what went wrong.
            EXPECT_TRUE(reader.body() == c.kept) << piece << ": " << reader.body().left(80).constData();
        }
    }
    // Five pieces of 1 MiB of blanks lie outside any string, so nothing can be cut from them and
    // the body itself passes its bound.
    youtube::BodyReader flood;
    const QByteArray blanks(1 << 20, ' ');
    for (int i = 0; i <= 4; ++i)
        flood.append(blanks);
    EXPECT_TRUE(flood.isTooLong());
}

TEST(YouTubeChatClientTest, AMessageTooLongToReadIsLeftOutWithAWordAndThePageRead)
{
    // A page of 5 MiB for one message, beyond the bound of a whole body.
    const std::string huge(5 << 20, 'x');
    std::vector<QByteArray> pages{
        pageBody(nlohmann::json::array(), "t1"),
        pageBody(nlohmann::json::array({item("Ann", "before"), item("Bo", huge.c_str()), item(huge.c_str(), "hi"),
                                        item("Cy", "after")}),
                 "t2"),
        pageBody(nlohmann::json::array({item("Dee", "next page")}), "t3"),
    };
    DataApiTestServer server([&](const Request& request) -> Answer {
        if (request.path == videosPath)
            return {200, liveVideo};
        const QString token = request.value(QStringLiteral("pageToken")).value_or(QString());
        // The number in the token picks the page: "t1" gives pages[1], and no token gives the
        // first. Asking again with the same token gets the same page, and "t3" lies past the list
        // and gives an empty one.
        const std::size_t page = token.isEmpty() ? 0 : std::size_t(token.mid(1).toInt());
        return {200, page < pages.size() ? pages[page] : pageBody(nlohmann::json::array(), "t3")};
    });
    test::Inbox inbox;
    YouTubeChatClient client("key", "video", fastSettings(server));
    client.setOnMessage(inbox.handler());
    client.start();
    ASSERT_TRUE(inbox.waitFor(5));
    const QList<ChatMessage> messages = inbox.messages();
    ASSERT_EQ(messages.size(), 5);
    EXPECT_EQ(messages[0].text, "before");
    // Either part being too long replaces the whole message by the notice. Bo's name is dropped
    // along with his text, and the short "hi" of the overlong author is not shown either. The
    // messages around them keep their order.
    EXPECT_EQ(messages[1].text, ChatMessage::tooLongText);
    EXPECT_TRUE(messages[1].author.isEmpty());
    EXPECT_EQ(messages[1].platform, StreamDestination::Platform::youtube);
    EXPECT_EQ(messages[2].text, ChatMessage::tooLongText);
    EXPECT_EQ(messages[3].text, "after");
    EXPECT_EQ(messages[4].text, "next page");
}

TEST(YouTubeChatClientTest, StopForgetsThePlaceAndAStartLooksTheChatUpAgain)
{
    // Each page's token names the request it answered.
    int answered = 0;
    // Look-ups are counted too. In the first session request 1 is the look-up, request 2 brings
    // "t2" as the chat's past, and "t3" is the first text delivered.
    DataApiTestServer server([&](const Request& request) -> Answer {
        ++answered;
        if (request.path == videosPath)
            return {200, liveVideo};
        const std::string token = "t" + std::to_string(answered);
        return {200, pageBody(nlohmann::json::array({item("Ann", token.c_str())}), token)};
    });
    test::Inbox inbox;
    YouTubeChatClient client("key", "video", fastSettings(server));
    client.setOnMessage(inbox.handler());
    client.start();
    ASSERT_TRUE(inbox.waitFor(1));
    client.stop();
    EXPECT_FALSE(client.isStarted());
    // Both counts are taken after stop, so whatever arrived before it is included. The 200 ms that
    // follow are several times the wait between pages here, long enough for a poll still running
    // to show.
    const qsizetype delivered = inbox.messages().size();
    const std::size_t before = server.requests().size();
    QTest::qWait(200);
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_EQ(inbox.messages().size(), delivered);

    client.start();
    ASSERT_TRUE(inbox.waitFor(delivered + 1));
    client.stop();
    const auto& requests = server.requests();
    // With before = 3, the fourth request is the look-up, the fifth asks without a token and is
    // answered with "t5", and the sixth sends "t5" and brings "t6", the first text delivered.
    // Indices count from 0 and tokens from 1, hence before + 2 for the token of requests[before +
    // 1].
    EXPECT_EQ(requests[before].path, videosPath);
    EXPECT_FALSE(requests[before + 1].value("pageToken"));
    EXPECT_EQ(requests[before + 2].value("pageToken"), QString("t%1").arg(before + 2));
    // The first page after the new start is the chat's past again: the
    // first message delivered after it comes from the page after.
    EXPECT_EQ(inbox.messages()[delivered].text, QString("t%1").arg(before + 3));
}

TEST(YouTubeChatClientTest, RefusedPagesBackOffAndKeepThePlace)
{
    int chatRequests = 0;
    DataApiTestServer server([&](const Request& request) -> Answer {
        if (request.path == videosPath)
            return {200, liveVideo};
        if (++chatRequests == 1)
            return {200, pageBody(nlohmann::json::array(), "kept")};
        return {403, R"({"error":{"code":403,"message":"The request cannot be completed because you have exceeded your quota."}})"};
    });
    YouTubeChatClient client("revoked", "video", fastSettings(server));
    client.start();
    // The first request succeeds and sets the place, and the second is the first refusal. Four
    // gaps after refusals therefore need six requests, which take a little over a second in all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestsTo(messagesPath).size() >= 6; }, 15000));
    client.stop();
    const auto chat = server.requestsTo(messagesPath);
    // Waits of 0.1, 0.2, 0.4 and 0.4 s (the limit) after refusals 1 to 4.
    const std::vector<qint64> leastGaps{100, 200, 400, 400};
    for (std::size_t i = 0; i < leastGaps.size(); ++i) {
        SCOPED_TRACE(i);
        // Only the shortest gap is checked, since a busy machine can make any of them longer. The
        // first one measured lies between chat[1] and chat[2].
        EXPECT_GE(chat[i + 2].arrivedMs - chat[i + 1].arrivedMs, leastGaps[i]);
        EXPECT_EQ(chat[i + 2].value("pageToken"), QString("kept"));
    }
}

TEST(YouTubeChatClientTest, UnreadablePagesAndFailedRequestsAreRetriedWithTheSameToken)
{
    int chatRequests = 0;
    DataApiTestServer server([&](const Request& request) -> Answer {
        if (request.path == videosPath)
            return {200, liveVideo};
        switch (++chatRequests) {
        case 1:
            return {200, pageBody(nlohmann::json::array(), "t1")};
        case 2:
            return {200, "not json"};
        case 3:
            return {500, R"({"error":{"code":500}})"};
        case 4:
            return {200, {}, false, true}; // the connection drops
        case 5:
            return {200, {}, true}; // never answered: the request times out
        default:
            return {200, pageBody(nlohmann::json::array({item("Eve", "still here")}), "t2")};
        }
    });
    test::Inbox inbox;
    YouTubeChatClient::Settings settings = fastSettings(server);
    // The request that is never answered ends only by this time limit, so it is kept short for the
    // test.
    settings.requestTimeoutMs = 300;
    YouTubeChatClient client("key", "video", settings);
    client.setOnMessage(inbox.handler());
    client.start();
    ASSERT_TRUE(inbox.waitFor(1));
    client.stop();
    const auto chat = server.requestsTo(messagesPath);
    // The sixth request is the first to get a readable page, so requests 2 to 6 all have to carry
    // "t1". More may follow before stop is called, hence at least six.
    ASSERT_GE(chat.size(), 6u);
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_EQ(chat[i].value("pageToken"), QString("t1")) << "request " << i;
    EXPECT_EQ(inbox.messages()[0].text, "still here");
}

// A body that never ends is dropped at its bound, a redirect (to itself,
// without end) is not followed, and a page with a 1 MB token is refused like
// any page that does not decode: none of them moves the client's place.
TEST(YouTubeChatClientTest, EndlessBodiesRedirectsAndHugeTokensAreRefused)
{
    int chatRequests = 0;
    // The server's address is known only once it runs, so the answering function holds a reference
    // to this and the value is set below, before the client starts.
    QUrl self;
    DataApiTestServer server([&](const Request& request) -> Answer {
        if (request.path == videosPath)
            return {200, liveVideo};
        switch (++chatRequests) {
        case 1:
            return {200, pageBody(nlohmann::json::array(), "t1")};
        case 2: {
            Answer endless{200, "{\"items\":["};
            endless.endless = true;
            return endless;
        }
        case 3: {
            Answer loop{302, {}};
            loop.headers = "Location: " + self.toEncoded() + "\r\n";
            return loop;
        }
        case 4:
            // The message in this page is well formed, but the page fails as a whole for its
            // token, so "huge token" must not be delivered.
            return {200, pageBody(nlohmann::json::array({item("Mal", "huge token")}), std::string(1 << 20, 'T'))};
        default:
            return {200, pageBody(nlohmann::json::array({item("Eve", "still here")}), "t2")};
        }
    });
    self = server.url();
    self.setPath(messagesPath);
    test::Inbox inbox;
    YouTubeChatClient client("key", "video", fastSettings(server));
    client.setOnMessage(inbox.handler());
    client.start();
    ASSERT_TRUE(inbox.waitFor(1));
    client.stop();
    const auto chat = server.requestsTo(messagesPath);
    // One request each: the redirect was not followed.
    ASSERT_EQ(chat.size(), 5u);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(chat[i].value("pageToken"), QString("t1")) << "request " << i;
    // Dropped at the bound, give or take what the system held on the way.
    EXPECT_LT(server.endlessBytesSent(), youtube::maxBodyBytes + (qint64(16) << 20));
    const QList<ChatMessage> messages = inbox.messages();
    // Exactly one message shows that neither the unfinished body nor the page with the huge token
    // handed anything on.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0].text, "still here");
}

// A page longer than any reader keeps hands on only its newest messages.
TEST(YouTubeChatClientTest, OfAFloodingPageOnlyTheNewestMessagesAreHandedOn)
{
    const int count = 20'000;
    nlohmann::json flood = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        flood.push_back(item("Fan", std::to_string(i).c_str()));
    int chatRequests = 0;
    DataApiTestServer server([&](const Request& request) -> Answer {
        if (request.path == videosPath)
            return {200, liveVideo};
        if (++chatRequests == 1)
            return {200, pageBody(nlohmann::json::array(), "t1")};
        // The flood has to be the second page: as the first it would count as the chat's past and
        // not be delivered at all.
        if (chatRequests == 2)
            return {200, pageBody(flood, "t2")};
        return {200, pageBody(nlohmann::json::array({item("Last", "end")}), "t3")};
    });
    test::Inbox inbox;
    YouTubeChatClient client("key", "video", fastSettings(server));
    client.setOnMessage(inbox.handler());
    client.start();
    // The wait is for the text of the last page and not for a number of messages, so the flood is
    // complete in the inbox by then, however many of it were let through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !inbox.messages().isEmpty() && inbox.messages().back().text == "end"; },
                                10000));
    client.stop();
    const QList<ChatMessage> messages = inbox.messages();
    // The one beyond newestKept is "end", from its own page. The flood's texts run from 0 to
    // 19999, so the oldest survivor is 20'000 less the number kept, and the newest, just before
    // "end", is 19999.
    ASSERT_EQ(messages.size(), ChatMessage::newestKept + 1);
    EXPECT_EQ(messages.front().text, QString::number(count - ChatMessage::newestKept));
    EXPECT_EQ(messages[messages.size() - 2].text, QString::number(count - 1));
}

TEST(YouTubeChatClientTest, AVideoWithoutALiveChatEndsAfterOneRequest)
{
    const std::vector<Answer> answers{
        {200, R"({"items":[]})"},
        {200, R"({"items":[{"id":"v"}]})"},
        {200, R"({"items":[{"liveStreamingDetails":{"actualStartTime":"2026-01-01T00:00:00Z"}}]})"},
        {400, R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key."}})"},
        {200, {}, false, true}, // dropped: the network layer may send it once more itself
    };
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        DataApiTestServer server([&](const Request&) { return answers[i]; });
        YouTubeChatClient client("key", "video", fastSettings(server));
        client.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().empty(); }, 10000));
        // A retry after a first refusal would come after 0.1 s, so 300 ms without a second request
        // show that the look-up is not repeated, unlike a refused page.
        QTest::qWait(300);
        const std::size_t requests = server.requests().size();
        EXPECT_EQ(requests, answers[i].drop ? requests : 1u);
        EXPECT_TRUE(server.requestsTo(messagesPath).empty());
        // Ending for want of a chat does not clear the started state, so another start is ignored
        // just as during polling.
        EXPECT_TRUE(client.isStarted());
        client.start(); // the ended start still counts
        QTest::qWait(300);
        EXPECT_EQ(server.requests().size(), requests);
    }
}

TEST(YouTubeChatClientTest, NothingStartsWithoutAKeyAVideoOrAnAllowedAddress)
{
    DataApiTestServer server([](const Request&) { return Answer{200, liveVideo}; });
    YouTubeChatClient blankKey(" \n\t", "video", fastSettings(server));
    YouTubeChatClient blankVideo("key", "  ", fastSettings(server));
    YouTubeChatClient::Settings plain = fastSettings(server);
    plain.apiBase = QUrl("http://www.googleapis.com");
    // The third client has a good key and video, and only its address keeps it from starting. That
    // address is not the test server's, so isStarted is what tells for it.
    YouTubeChatClient inTheClear("key", "video", plain);
    for (YouTubeChatClient* client : {&blankKey, &blankVideo, &inTheClear}) {
        client->start();
        EXPECT_FALSE(client->isStarted());
    }
    QTest::qWait(200);
    EXPECT_TRUE(server.requests().empty());
}

// A key or a video id with the query's own characters stays one value.
TEST(YouTubeChatClientTest, TheUsersTextsCannotAddQueryItems)
{
    DataApiTestServer server([](const Request&) { return Answer{200, R"({"items":[]})"}; });
    YouTubeChatClient client("k&part=x y+z", "v&key=other#frag", fastSettings(server));
    client.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().empty(); }, 10000));
    // The server sees the values decoded again. Had "&", "=" or "#" gone out bare, the texts would
    // have split into more items or been cut off, and a bare "+" could have come back as a blank.
    // The list holds exactly three items, each text whole.
    EXPECT_EQ(server.requests()[0].query, (std::vector<std::pair<QString, QString>>{
                                              {"part", "liveStreamingDetails"},
                                              {"id", "v&key=other#frag"},
                                              {"key", "k&part=x y+z"}}));
}

} // namespace
} // namespace olvo
