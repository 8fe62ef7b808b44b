// The MCP endpoint over real loopback HTTP, with a small tool table: the
// guards, the JSON-RPC rules and the tool calls.
#include "automation/OlvoMcp.h"

#include "automation/AutomationTestSupport.h"
#include "automation/HttpTestClient.h"
#include "automation/LoopbackHttpServer.h"
#include "automation/PluginHost.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUuid>

namespace olvo {
namespace {

using Json = McpJson::Json;
using test::HttpExchange;

// The letters a to f matter here: the guard test sends token.toUpper() and expects 401, which
// proves something only because upper case changes this value.
const QByteArray token = "0123456789abcdef0123456789abcdef0123456789abcdef";
const std::map<QByteArray, QByteArray> bearer{{"Authorization", "Bearer " + token}};

// Gives each test its own host, endpoint and server on a free port, so activity, settings and the
// last client start empty. Requests go over a real socket from another thread. Tools run on the
// main thread, so a test that blocked there on its own request would keep a tool call from
// finishing.
class OlvoMcpTest : public testing::Test {
protected:
    // Runs once, before any host is built. The hosts here need no keyring, since the server is
    // handed the constant token directly.
    static void SetUpTestSuite() { test::makeKeyringUnreachable(); }

    void SetUp() override
    {
        // Comes before the host is built, because a host takes its port and switches from the
        // stored settings as it is constructed.
        test::useFreshSettings();
        host = std::make_unique<PluginHost>();
        mcp = std::make_unique<OlvoMcp>(nullptr, *host, test::fakeToolTable());
        port = test::freeLoopbackPort();
        server = std::make_unique<LoopbackHttpServer>(port, mcp->requestHandler(QString::fromLatin1(token)));
        // The spy has to be connected before start(). A signal sent earlier would be missed, and
        // the wait below would run out its five seconds.
        QSignalSpy ready(server.get(), &LoopbackHttpServer::listenerReady);
        server->start();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test sends requests
        // to a server that never opened.
        ASSERT_TRUE(ready.wait(5000));
    }

    HttpExchange send(const QByteArray& request)
    {
        // The port is copied so that the lambda, which runs on another thread, holds its own
        // values and does not reach into the fixture.
        const quint16 p = port;
        return test::runOffMainThread([p, request] { return test::exchange(p, request); });
    }

    // Sends the valid token unless the caller passes other headers. An empty map therefore means a
    // request without Authorization, not the default.
    HttpExchange post(const QByteArray& body, const std::map<QByteArray, QByteArray>& headers = bearer,
                      const QByteArray& target = "/mcp")
    {
        return send(test::postRequest(body, headers, target));
    }

    // Posts one message and returns the reply object.
    Json rpc(const Json& message)
    {
        const HttpExchange answer = post(QByteArray::fromStdString(message.dump()));
        EXPECT_EQ(answer.status(), 200);
        // With exceptions switched off, a body that is no JSON gives a discarded value instead of
        // throwing here, after the status has already been checked.
        return Json::parse(answer.body().toStdString(), nullptr, false);
    }

    // Returns only the "result" member. If the reply holds a JSON-RPC error instead, the lookup
    // gives null, so callers that compare a field of it fail. A tool that fails still arrives here
    // as a result, with isError set.
    Json call(const std::string& tool, const Json& arguments = Json::object())
    {
        return rpc({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", arguments}}}})["result"];
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // server goes before the endpoint whose handler it uses, and the endpoint before the host it
    // was built on.
    std::unique_ptr<PluginHost> host;
    std::unique_ptr<OlvoMcp> mcp;
    std::unique_ptr<LoopbackHttpServer> server;
    quint16 port = 0;
};

// A valid request that changes nothing, so the status in the guard cases depends on the headers,
// path and method alone.
const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// Runs a table of raw requests, each differing from a good one in one or two points. The expected
// codes also fix the order of the guards: a request without a token to an unknown path gets 401,
// not 404, so paths are not revealed to callers without the token.
TEST_F(OlvoMcpTest, GuardsOriginTokenPathAndMethod)
{
    struct Case {
        const char* name;
        QByteArray request;
        int status;
        // Left empty where the body is not compared, so an empty value here does not mean that the
        // reply is expected to be empty.
        QByteArray body;
    };
    const QByteArray notAllowed = R"({"error":"Origin not allowed"})";
    const QByteArray wrongToken =
        QString(R"({"error":"Missing or wrong token. Copy it from Olvo Studio › Settings › Plugins."})").toUtf8();
    const QByteArray notFound = QString(R"({"error":"Not found — the MCP endpoint is /mcp"})").toUtf8();
    // Starts from the valid bearer header, so a 403 can come only from the origin.
    auto withOrigin = [](const char* origin) {
        auto headers = bearer;
        headers["Origin"] = origin;
        return headers;
    };
    // The token is accepted from the header, with or without "Bearer ", or from the query, and one
    // good copy is enough even when the other is wrong. An origin must be loopback on any port;
    // the literal "null" counts as foreign. One trailing slash on the path is tolerated, a further
    // segment is not.
    const Case cases[] = {
        {"trailing slash", test::postRequest(ping, bearer, "/mcp/"), 200, {}},
        {"token in the query", test::postRequest(ping, {}, "/mcp?token=" + token), 200, {}},
        {"wrong header, right query",
         test::postRequest(ping, {{"Authorization", "Bearer nope"}}, "/mcp?token=" + token), 200, {}},
        {"bare token header", test::postRequest(ping, {{"Authorization", token}}), 200, {}},
        {"localhost origin", test::postRequest(ping, withOrigin("http://localhost:6274")), 200, {}},
        {"IPv6 loopback origin", test::postRequest(ping, withOrigin("http://[::1]:8080")), 200, {}},
        {"null origin", test::postRequest(ping, withOrigin("null")), 403, notAllowed},
        {"foreign origin", test::postRequest(ping, withOrigin("https://example.com")), 403, notAllowed},
        {"no token", test::postRequest(ping, {}), 401, wrongToken},
        {"token in other case", test::postRequest(ping, {{"Authorization", "Bearer " + token.toUpper()}}), 401, wrongToken},
        {"wrong token to another path", test::postRequest(ping, {}, "/other"), 401, wrongToken},
        {"another path", test::postRequest(ping, bearer, "/other"), 404, notFound},
        {"a longer path", test::postRequest(ping, bearer, "/mcp/x"), 404, notFound},
        {"GET", "GET /mcp HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n", 405, {}},
        {"DELETE", "DELETE /mcp HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n", 204, {}},
    };
    for (const Case& c : cases) {
        const HttpExchange answer = send(c.request);
        EXPECT_EQ(answer.status(), c.status) << c.name;
        if (!c.body.isEmpty()) {
            EXPECT_EQ(answer.body(), c.body) << c.name;
            EXPECT_EQ(answer.headers()["Content-Type"], "application/json") << c.name;
        }
    }
    // The table skips empty bodies, so the emptiness of the 405 and 204 replies and the Allow
    // header are checked separately here.
    const HttpExchange get = send("GET /mcp HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
    EXPECT_EQ(get.headers()["Allow"], "POST, DELETE");
    EXPECT_TRUE(get.body().isEmpty());
    EXPECT_TRUE(send("DELETE /mcp HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n").body().isEmpty());
}

// Sends bodies at and just past each limit, plus JSON that is no request. Apart from the empty
// batch, each gets HTTP 200, with errors reported inside the JSON-RPC reply and an id of null, as
// there is no single id to return.
TEST_F(OlvoMcpTest, BodiesThatAreNoMessages)
{
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        QByteArray reply;
    };
    // Replies are compared byte for byte, so the key order counts: error, id, jsonrpc, in
    // alphabetical order and without spaces.
    const QByteArray parseError = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";
    const QByteArray invalid = R"({"error":{"code":-32600,"message":"Invalid request"},"id":null,"jsonrpc":"2.0"})";
    // The message and its params are two levels; the arrays make up the rest.
    const std::string deep = std::string(254, '[') + std::string(254, ']');
    // One bracket more: 2 + 255 = 257 levels, one past the deepest accepted. The reply is a parse
    // error, not the one for size.
    const std::string deeper = std::string(255, '[') + std::string(255, ']');
    const QByteArray tooLarge = R"({"error":{"code":-32600,"message":"Request too large: send at most 100 messages )"
                                R"(in a batch and at most 100000 values in all."},"id":null,"jsonrpc":"2.0"})";
    // Joins copies of one message into an array; a count of 3 gives [m,m,m]. It builds the
    // expected replies too, so 100 pings must come back as exactly 100 pongs in one array.
    auto batch = [](const QByteArray& message, int count) {
        QByteArrayList messages;
        for (int i = 0; i < count; ++i)
            messages.append(message);
        return '[' + messages.join(',') + ']';
    };
    const QByteArray ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const QByteArray pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
    // Four values besides the list: the message, its params and their commas.
    auto pingWithList = [](int values) {
        // Starts with one zero and adds the rest with commas, so values must be at least 1; 3
        // gives 0,0,0.
        QByteArray list = "0";
        for (int i = 1; i < values; ++i)
            list += ",0";
        return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":[)" + list + "]}}";
    };
    // The list itself counts as a value: 99,995 numbers + 1 list + 4 others = 100,000, which
    // passes, and one number more is refused. Notifications count towards the 100 messages
    // although they get no reply. One element that is no object spoils a whole batch, so the valid
    // ping beside the 3 is not answered.
    const Case cases[] = {
        {"100 messages", batch(ping, 100), 200, batch(pong, 100)},
        {"101 messages", batch(ping, 101), 200, tooLarge},
        {"101 notifications", batch(R"({"method":"ping"})", 101), 200, tooLarge},
        {"100,000 values", pingWithList(100000 - 5), 200, pong},
        {"100,001 values", pingWithList(100000 - 4), 200, tooLarge},
        {"lone brace", "{", 200, parseError},
        {"bare number", "42", 200, parseError},
        {"bare string", "\"ping\"", 200, parseError},
        {"empty body", "", 200, parseError},
        {"array of numbers", "[1,2]", 200, invalid},
        {"array with one non-object", R"([{"jsonrpc":"2.0","id":1,"method":"ping"},3])", 200, invalid},
        {"empty batch", "[]", 202, ""},
        {"257 levels", QByteArray::fromStdString(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" +
                                                deeper + "}}"), 200, parseError},
        {"256 levels", QByteArray::fromStdString(R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" +
                                                deep + "}}"), 200,
         R"({"id":1,"jsonrpc":"2.0","result":{}})"},
    };
    for (const Case& c : cases) {
        const HttpExchange answer = post(c.body);
        EXPECT_EQ(answer.status(), c.status) << c.name;
        EXPECT_EQ(answer.body(), c.reply) << c.name;
        // Content-Type appears exactly when there is a body to describe: once with 200, not at all
        // with the 202 of the empty batch.
        EXPECT_EQ(answer.headers().count("Content-Type"), c.status == 200 ? 1u : 0u) << c.name;
    }
}

TEST_F(OlvoMcpTest, MessagesWithoutAReply)
{
    // In order: a plain notification, a tool call without an id, a response rather than a request,
    // and a method that is not a string. The last two do carry an id and still get no reply. The
    // tool call names a real tool, so the log would show it if it had run.
    for (const char* body : {R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                             R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"edit"}})",
                             R"({"jsonrpc":"2.0","id":3,"result":{}})",
                             R"({"jsonrpc":"2.0","id":3,"method":7})"}) {
        const HttpExchange answer = post(body);
        EXPECT_EQ(answer.status(), 202) << body;
        EXPECT_TRUE(answer.body().isEmpty()) << body;
    }
    // The notification ran nothing.
    EXPECT_TRUE(host->activity().isEmpty());
}

TEST_F(OlvoMcpTest, RepliesCarryTheIdBack)
{
    // The id comes back unchanged whatever its JSON type, even an object. An id of null still
    // makes a request that is answered; only a missing id makes a notification.
    const std::pair<Json, std::string> methods[] = {
        {7, "no/such"}, {"abc", "no/such"}, {nullptr, "no/such"}, {Json{{"deep", {1, 2}}}, "no/such"}};
    for (const auto& [id, method] : methods) {
        const Json reply = rpc({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}});
        EXPECT_EQ(reply["id"], id);
        EXPECT_EQ(reply["error"]["code"], -32601);
        EXPECT_EQ(reply["error"]["message"], "Method not found: no/such");
        EXPECT_FALSE(reply["error"].contains("data"));
    }
    // These messages leave out "jsonrpc" and are answered all the same.
    EXPECT_EQ(rpc({{"id", 2}, {"method", "ping"}})["result"], Json::object());
    // Method names are matched with their case, so "Ping" is unknown.
    EXPECT_EQ(rpc({{"id", 2}, {"method", "Ping"}})["error"]["code"], -32601);
    // Resources and prompts are answered with empty lists rather than "Method not found", although
    // initialize announces only tools.
    EXPECT_EQ(rpc({{"id", 2}, {"method", "resources/list"}})["result"], (Json{{"resources", Json::array()}}));
    EXPECT_EQ(rpc({{"id", 2}, {"method", "resources/templates/list"}})["result"],
              (Json{{"resourceTemplates", Json::array()}}));
    EXPECT_EQ(rpc({{"id", 2}, {"method", "prompts/list"}})["result"], (Json{{"prompts", Json::array()}}));
}

TEST_F(OlvoMcpTest, BatchesAnswerInOrderAndLeaveOutNotifications)
{
    // Four messages, three replies: the notification leaves no gap or null in the array. Clients
    // can match by position as well as by id, since a tool call in the middle does not let "c"
    // overtake "b".
    const HttpExchange answer = post(R"([{"jsonrpc":"2.0","id":"a","method":"ping"},)"
                                     R"({"jsonrpc":"2.0","method":"notifications/initialized"},)"
                                     R"({"jsonrpc":"2.0","id":"b","method":"tools/call","params":{"name":"wait"}},)"
                                     R"({"jsonrpc":"2.0","id":"c","method":"nope"}])");
    ASSERT_EQ(answer.status(), 200);
    const Json replies = Json::parse(answer.body().toStdString());
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0]["id"], "a");
    EXPECT_EQ(replies[1]["id"], "b");
    EXPECT_EQ(replies[1]["result"]["content"][0]["text"], "waited");
    EXPECT_EQ(replies[2]["id"], "c");

    // With nothing to answer, the reply is 202 without a body, not an empty array.
    const HttpExchange quiet = post(R"([{"jsonrpc":"2.0","method":"a"},{"jsonrpc":"2.0","method":"b"}])");
    EXPECT_EQ(quiet.status(), 202);
    EXPECT_TRUE(quiet.body().isEmpty());
}

TEST_F(OlvoMcpTest, InitializeAnswersAVersionAndRecordsTheClient)
{
    QSignalSpy clientChanged(host.get(), &PluginHost::lastClientChanged);
    // A known version is returned as asked. An unknown one, or a value that is no string, gets
    // 2025-06-18 instead of an error.
    const std::pair<Json, std::string> versions[] = {
        {"2025-03-26", "2025-03-26"}, {"2024-11-05", "2024-11-05"}, {"1999-01-01", "2025-06-18"}, {42, "2025-06-18"}};
    for (const auto& [requested, answered] : versions) {
        const HttpExchange answer = post(QByteArray::fromStdString(
            Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                 {"params", {{"protocolVersion", requested}, {"clientInfo", {{"name", "probe"}}}}}}
                .dump()));
        const Json result = Json::parse(answer.body().toStdString())["result"];
        EXPECT_EQ(result["protocolVersion"], answered);
        const QByteArray session = answer.headers()["Mcp-Session-Id"];
        // 36 characters is a UUID with its hyphens but without the braces that QUuid adds by
        // default, which would make 38. A malformed text would parse to a null UUID below.
        EXPECT_EQ(session.size(), 36);
        EXPECT_EQ(session, session.toUpper());
        EXPECT_FALSE(QUuid::fromString(QString::fromLatin1(session)).isNull());
    }
    EXPECT_EQ(host->lastClient(), QStringLiteral("probe"));
    // Four initialize calls with the same name give one signal: the host announces a change of
    // client, not each connection.
    EXPECT_EQ(clientChanged.size(), 1);

    // Without a protocolVersion the default is answered, and a clientInfo without a name leaves
    // the earlier client in place.
    const Json result = rpc({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"clientInfo", {{"version", "1"}}}}}})["result"];
    EXPECT_EQ(result["protocolVersion"], "2025-06-18");
    // Exactly the four members checked here, so a new one has to be added to this test as well.
    EXPECT_EQ(result.size(), 4u);
    EXPECT_EQ(result["capabilities"], (Json{{"tools", {{"listChanged", false}}}}));
    EXPECT_EQ(result["serverInfo"], (Json{{"name", "olvo-studio"}, {"title", "Olvo Studio"}, {"version", "1.0"}}));
    EXPECT_EQ(QString::fromStdString(result["instructions"].get<std::string>()), McpProtocol::instructions);
    EXPECT_EQ(host->lastClient(), QStringLiteral("probe"));

    // Inside a batch, initialize is answered but opens no session, so no session header is sent.
    const HttpExchange batch = post(R"([{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}])");
    EXPECT_EQ(batch.status(), 200);
    EXPECT_EQ(batch.headers().count("Mcp-Session-Id"), 0u);
}

TEST_F(OlvoMcpTest, ToolsListDescribesEveryToolInTableOrder)
{
    const Json tools = rpc({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}})["result"]["tools"];
    // Must match the names and order of the shared fake tool table; the indexes 0, 1 and 6 below
    // depend on it.
    const std::vector<std::string> names{"echo", "edit", "refuse", "crash", "soft", "wait", "where"};
    ASSERT_EQ(tools.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(tools[i]["name"], names[i]);
        EXPECT_EQ(tools[i].size(), 5u);
        const Json& annotations = tools[i]["annotations"];
        // The endpoint has a single notion of a harmless tool: one that is read-only is also
        // announced as idempotent, and the others as neither.
        EXPECT_EQ(annotations["idempotentHint"], annotations["readOnlyHint"]);
        EXPECT_EQ(annotations["openWorldHint"], false);
        EXPECT_EQ(annotations["title"], tools[i]["title"]);
    }
    // A tool without parameters still gets a complete schema, with empty properties and an empty
    // required list rather than missing members.
    EXPECT_EQ(tools[0]["inputSchema"], (Json{{"type", "object"}, {"properties", Json::object()}, {"required", Json::array()}}));
    EXPECT_EQ(tools[1]["annotations"]["readOnlyHint"], false);
    EXPECT_EQ(tools[6]["inputSchema"]["required"], Json::array({"x"}));
    EXPECT_EQ(tools[6]["inputSchema"]["properties"]["x"]["type"], "number");
}

TEST_F(OlvoMcpTest, ToolCallsRunOnTheMainThreadAndAreLogged)
{
    // The text that comes back shows what the tool received: keys are sorted and the whole number
    // 2.0 is written as 2, while 1.5 keeps its fraction.
    const Json echoed = call("echo", {{"time", 2.0}, {"path", "a/b"}, {"list", {1.5, 3}}});
    EXPECT_EQ(echoed, (Json{{"content", {{{"type", "text"}, {"text", R"({"list":[1.5,3],"path":"a/b","time":2})"}}}},
                            {"isError", false}}));
    // The schema lists x as required, yet this call without it still runs: the endpoint leaves the
    // check of arguments to the tool.
    EXPECT_EQ(call("where")["content"][0]["text"], "main");
    EXPECT_EQ(call("wait")["content"][0]["text"], "waited");

    // The newest entry comes first, so wait is at 0, where at 1 and echo at 2.
    ASSERT_EQ(host->activity().size(), 3);
    EXPECT_EQ(host->activity()[0].tool, "wait");
    EXPECT_EQ(host->activity()[2].tool, "echo");
    EXPECT_EQ(host->activity()[2].summary, "echoed");
    EXPECT_FALSE(host->activity()[2].failed);
}

TEST_F(OlvoMcpTest, FailingToolsAreResultsWithIsError)
{
    // What the client sees and what the log records are separate: "soft" returns isError true, but
    // its log entry is not marked as failed.
    struct Case {
        std::string tool;
        std::string text;
        bool loggedFailed;
    };
    const Case cases[] = {
        {"refuse", "Pass a clip instead.", true},
        {"crash", "boom", true},
        {"soft", "not quite", false},
    };
    for (const Case& c : cases) {
        const Json result = call(c.tool);
        EXPECT_EQ(result["isError"], true) << c.tool;
        EXPECT_EQ(result["content"][0]["text"], c.text) << c.tool;
        // Fatal, because the lines below read entry 0, which an empty log does not have.
        ASSERT_FALSE(host->activity().isEmpty());
        EXPECT_EQ(host->activity()[0].tool.toStdString(), c.tool);
        EXPECT_EQ(host->activity()[0].failed, c.loggedFailed) << c.tool;
    }
    // After the loop the log holds soft, crash and refuse, in that order.
    EXPECT_EQ(host->activity()[1].summary, "boom");
    EXPECT_EQ(host->activity()[0].summary, "soft failure");

    // A name no tool has: an error result, and nothing logged.
    const qsizetype logged = host->activity().size();
    const Json unknown = call("no_such_tool");
    EXPECT_EQ(unknown["isError"], true);
    EXPECT_EQ(unknown["content"][0]["text"], "Unknown tool no_such_tool.");
    EXPECT_EQ(host->activity().size(), logged);
}

TEST_F(OlvoMcpTest, EditsOffBlocksOnlyToolsThatAreNotReadOnly)
{
    // The switch acts on the host and is consulted at each call, so the running server needs no
    // restart in either direction.
    host->setAllowsEdits(false);
    const Json blocked = call("edit");
    EXPECT_EQ(blocked["isError"], true);
    EXPECT_EQ(QString::fromStdString(blocked["content"][0]["text"].get<std::string>()),
              QStringLiteral("Editing is turned off in Olvo Studio › Settings › Plugins. Ask the user to allow edits."));
    // A blocked call is still logged, and as failed, so the user can see what was attempted.
    ASSERT_EQ(host->activity().size(), 1);
    EXPECT_EQ(host->activity()[0].summary, QStringLiteral("Blocked — editing is off"));
    EXPECT_TRUE(host->activity()[0].failed);

    EXPECT_EQ(call("echo")["isError"], false);

    host->setAllowsEdits(true);
    EXPECT_EQ(call("edit")["content"][0]["text"], "edited");
}

// Six clients send at once, pings at even indexes and the wait tool at odd ones, so quick replies
// mix with calls that need the main thread. The whole group is run off the main thread to leave
// that thread free for the tools.
TEST_F(OlvoMcpTest, ConcurrentRequestsAreAllAnswered)
{
    const quint16 p = port;
    const auto results = test::runOffMainThread([p] {
        std::vector<std::unique_ptr<QThread>> clients;
        // Sized before any thread starts and not resized afterwards. Each thread writes only its
        // own element, so no lock is needed.
        std::vector<HttpExchange> answers(6);
        for (std::size_t i = 0; i < answers.size(); ++i) {
            // The index is captured by value because the loop changes it while the threads run;
            // the answers are captured by reference.
            clients.emplace_back(QThread::create([&, i] {
                const QByteArray body = i % 2 ? QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait"}})")
                                              : QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
                answers[i] = test::exchange(p, test::postRequest(body, bearer));
            }));
            clients.back()->start();
        }
        // Every thread must have ended before the answers are returned and the thread objects
        // destroyed, since they write into this lambda's locals.
        for (const auto& client : clients)
            client->wait();
        return answers;
    });
    for (const HttpExchange& answer : results)
        EXPECT_EQ(answer.status(), 200);
}

} // namespace
} // namespace olvo
