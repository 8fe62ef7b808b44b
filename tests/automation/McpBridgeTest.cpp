// The stdio bridge relaying lines to servers in this process: replies,
// silence, its own error lines, starting the application, and the two rules
// that protect the user: a request that timed out is never sent again, and
// the kBridgeToken goes only to a listener of the same user.
#include "automation/McpBridge.h"

#include "automation/AutomationTestSupport.h"
#include "automation/HttpTestClient.h"
#include "automation/LoopbackHttpServer.h"
#include "automation/McpSettings.h"
#include "automation/OlvoMcp.h"
#include "automation/PluginHost.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

#include <atomic>
#include <sstream>
#include <unistd.h>

namespace olvo {
namespace {

using namespace std::chrono_literals;
using Json = McpJson::Json;

// Runs McpBridge against a loopback HTTP server in the same process and checks three things: the
// lines it writes, the requests that arrive and the launches it asks for. A test calls serve()
// when something should be listening, then bridge() feeds input text through run() on another
// thread while the main thread stays free. The two sides meet through the port that SetUp stores
// in the settings. The counters are atomic because callbacks can raise them while the test body is
// waiting.
const QString kBridgeToken = QStringLiteral("bridge-test-token");

// Splits on line feeds, so a final newline adds no entry: "a\nb\n" gives two. An empty line in the
// middle stays as an empty string, so a stray blank line in the output would change the counts the
// tests assert.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

class McpBridgeTest : public testing::Test {
protected:
    // Runs once, before the first SetUp. The tests pass their token in through readToken and
    // requestHandler, so they need no keyring.
    static void SetUpTestSuite() { test::makeKeyringUnreachable(); }

    void SetUp() override
    {
        // Must come first: the switch and the port written below belong in the fresh settings.
        // sync() then writes them out before the bridge looks for them.
        test::useFreshSettings();
        port = test::freeLoopbackPort();
        QSettings settings;
        settings.setValue(McpSettings::enabledKey, true);
        settings.setValue(McpSettings::portKey, int(port));
        settings.sync();
        host = std::make_unique<PluginHost>();
        mcp = std::make_unique<OlvoMcp>(nullptr, *host, test::fakeToolTable());
    }

    // Serves the real endpoint (or the given handler), counting requests.
    void serve(HttpHandler handler = {})
    {
        // An empty handler tests false, which selects the real endpoint with the token that
        // options() also supplies.
        HttpHandler inner = handler ? std::move(handler) : mcp->requestHandler(kBridgeToken);
        // The handler is captured by value because the server goes on calling it after serve() has
        // returned. Counting happens before the handler runs, so requests that end in 401 or 404
        // count too.
        server = std::make_unique<LoopbackHttpServer>(port, [this, inner](HttpRequest request, HttpResponder responder) {
            ++requests;
            inner(std::move(request), std::move(responder));
        });
        // The spy is attached before start(), so the signal cannot slip by between starting and
        // waiting.
        QSignalSpy ready(server.get(), &LoopbackHttpServer::listenerReady);
        server->start();
        ASSERT_TRUE(ready.wait(5000));
    }

    // Defaults that keep failures quick: three retries of 20 ms add up to 60 ms of pauses for a
    // line. Tests change their own copy where they need other values.
    McpBridgeOptions options()
    {
        McpBridgeOptions o;
        o.readToken = [] { return kBridgeToken; };
        o.launchApplication = [this] { ++launches; };
        o.retries = 3;
        o.retryPause = 20ms;
        o.requestTimeout = 5s;
        return o;
    }

    // Runs the bridge over the input on a thread of its own, while the main
    // thread serves tool calls; returns what it wrote.
    static std::string bridge(const std::string& input, const McpBridgeOptions& options)
    {
        // Capturing by reference works because the call hands back the lambda's result, so the
        // lambda has finished before input and options go out of scope.
        return test::runOffMainThread([&] {
            std::istringstream in(input);
            std::ostringstream out;
            McpBridge(options).run(in, out);
            return out.str();
        });
    }

    quint16 port = 0;
    // Members are destroyed in reverse order: the server goes before the OlvoMcp whose handler it
    // calls, and that goes before the PluginHost it was built on. Keep this order when adding
    // members.
    std::unique_ptr<PluginHost> host;
    std::unique_ptr<OlvoMcp> mcp;
    std::unique_ptr<LoopbackHttpServer> server;
    std::atomic<int> requests = 0;
    std::atomic<int> launches = 0;
};

// Five lines go in, four are posted and three come back. The whitespace line is not sent, and the
// notification is sent but has no reply. The lone "{" is posted as it stands; its -32700 is the
// server's answer, as the bridge's own error lines carry -32000.
TEST_F(McpBridgeTest, RelaysEachLineAndWritesEachReplyAsOneLine)
{
    serve();
    const std::string input = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
                              "   \t  \n"
                              "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                              "  {\"jsonrpc\":\"2.0\",\"id\":\"e\",\"method\":\"tools/call\",\"params\":{\"name\":\"echo\",\"arguments\":{\"a\":\"x/y\"}}}  \r\n"
                              "{\n";
    const auto out = lines(bridge(input, options()));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    // The arguments come back as text with the slash unescaped, and the spaces and carriage return
    // around the input line do no harm.
    EXPECT_EQ(Json::parse(out[1])["result"]["content"][0]["text"], R"({"a":"x/y"})");
    EXPECT_EQ(out[2], R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(requests, 4);
    EXPECT_EQ(launches, 0);
}

// A line holding only a tab and a carriage return counts as blank as well. The server is up, so
// zero requests means that nothing was sent.
TEST_F(McpBridgeTest, BlankInputGivesNothingAndSendsNothing)
{
    serve();
    EXPECT_EQ(bridge("\n   \n\t\r\n", options()), "");
    EXPECT_EQ(requests, 0);
}

TEST_F(McpBridgeTest, SwitchedOffAnswersRequestsItselfAndContactsNoOne)
{
    // The server listens on purpose: without it, zero requests would not show that the bridge held
    // back.
    serve();
    QSettings settings;
    settings.setValue(McpSettings::enabledKey, false);
    settings.sync();
    const std::string input = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"ping\"}\n"
                              "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
                              "{\"jsonrpc\":\"2.0\",\"id\":\"seven\",\"method\":\"ping\"}\n"
                              "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}\n"
                              "not json at all\n"
                              "[{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"ping\"}]\n";
    const auto out = lines(bridge(input, options()));
    const std::string message = McpBridge::switchedOffText.toStdString();
    // Six lines give three answers. The notification has no id, and neither the plain text nor the
    // array yields one, so those three stay silent.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], R"({"error":{"code":-32000,"message":")" + message + R"("},"id":7,"jsonrpc":"2.0"})");
    EXPECT_EQ(Json::parse(out[1])["id"], "seven");
    // An id that is present but null still gets an answer, unlike a missing id.
    EXPECT_EQ(Json::parse(out[2])["id"], nullptr);
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(launches, 0);
}

TEST_F(McpBridgeTest, AnswersOtherThan200BecomeErrorLinesOrSilence)
{
    // The method name picks the answer. The input below uses the same word as the id, so an output
    // line can be traced back to its case.
    serve([](HttpRequest request, HttpResponder responder) {
        const Json message = Json::parse(request.body.toStdString());
        const std::string what = message["method"];
        if (what == "empty")
            responder.respond({.status = 200, .headers = {}, .body = {}});
        else if (what == "garbled")
            responder.respond({.status = 200, .headers = {}, .body = "\xFF\xFE"});
        else if (what == "accepted")
            responder.respond({.status = 202, .headers = {}, .body = {}});
        else if (what == "denied")
            responder.respond({.status = 401, .headers = {}, .body = "{}"});
        else
            responder.respond({.status = 404, .headers = {}, .body = {}});
    });
    std::string input;
    for (const char* method : {"empty", "garbled", "accepted", "denied", "missing"})
        input += "{\"jsonrpc\":\"2.0\",\"id\":\"" + std::string(method) + "\",\"method\":\"" + method + "\"}\n";
    const auto out = lines(bridge(input, options()));
    // Only 401 and 404 produce lines. The empty 200, the 200 whose bytes are not UTF-8 and the 202
    // are dropped without a word, even though those requests carried ids.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(Json::parse(out[0])["id"], "denied");
    EXPECT_EQ(Json::parse(out[0])["error"]["message"], McpBridge::tokenText.toStdString());
    EXPECT_EQ(Json::parse(out[1])["error"]["message"], "Olvo Studio answered 404.");
    // One request for each line: an answer of whatever status is final and is not retried.
    EXPECT_EQ(requests, 5);
}

// Here the real endpoint does the refusing, and the user sees the same text as for the canned 401
// above.
TEST_F(McpBridgeTest, AWrongTokenIsRefused)
{
    serve();
    McpBridgeOptions o = options();
    o.readToken = [] { return QStringLiteral("not-the-token"); };
    const auto out = lines(bridge("{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}\n", o));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Json::parse(out[0])["error"]["message"], McpBridge::tokenText.toStdString());
}

TEST_F(McpBridgeTest, StartsTheApplicationWhenNothingListensAndPostsAgain)
{
    McpBridgeOptions o = options();
    // Allows 40 pauses of 20 ms, about 800 ms, for the server to come up; the default 60 ms could
    // be too short.
    o.retries = 40;
    // The call is queued, so it returns at once and the bridge goes on to its retries while the
    // main thread starts the server.
    o.launchApplication = [this] {
        ++launches;
        // The "application" comes up a moment later, on the main thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this] { serve(); }, Qt::QueuedConnection);
    };
    const auto out = lines(bridge("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n", o));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], R"({"id":1,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(launches, 1);
    // Attempts made before the port was open never reached a handler, so only the successful post
    // is counted.
    EXPECT_EQ(requests, 1);
}

TEST_F(McpBridgeTest, GivesUpAfterTheRetries)
{
    const auto started = std::chrono::steady_clock::now();
    const auto out = lines(bridge("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
                                  "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n",
                                  options()));
    // The notification fails too, but without an id there is nobody to answer.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Json::parse(out[0])["error"]["message"], McpBridge::notAnsweringText.toStdString());
    EXPECT_EQ(Json::parse(out[0])["error"]["code"], -32000);
    // One launch for each line: the failed first line does not stop the second from trying again.
    EXPECT_EQ(launches, 2);
    // Three pauses of 20 ms for each of the two lines.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 120ms);
}

TEST_F(McpBridgeTest, ARequestThatTimedOutIsNeverPostedAgain)
{
    // The server holds the request until the bridge has given up on it and
    // ended, so a second post would find it still listening.
    std::atomic<bool> bridgeEnded = false;
    serve([&bridgeEnded](HttpRequest, HttpResponder responder) {
        // The limit of 60000 ms ends the wait even if the bridge never finishes.
        for (int waited = 0; !bridgeEnded && waited < 60000; waited += 10)
            std::this_thread::sleep_for(10ms);
        responder.respond({.status = 200, .headers = {}, .body = "{}"});
    });
    McpBridgeOptions o = options();
    o.requestTimeout = 2s;
    // Calls run() directly instead of bridge(), because the flag has to be set right after run()
    // returns, on the same thread.
    const auto out = lines(test::runOffMainThread([&] {
        std::istringstream in("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\"}\n");
        std::ostringstream written;
        McpBridge(o).run(in, written);
        bridgeEnded = true;
        return written.str();
    }));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Json::parse(out[0])["error"]["message"], McpBridge::notAnsweringText.toStdString());
    QTest::qWait(300); // a second post, had there been one, is taken in
    // The options still allow three retries, so a timeout handled like a refused connection would
    // show up here as a further request.
    EXPECT_EQ(requests, 1);
    // A timeout means something is listening, so the application is not started.
    EXPECT_EQ(launches, 0);
}

TEST_F(McpBridgeTest, TheTokenGoesOnlyToAListenerOfTheSameUser)
{
    std::atomic<bool> tokenSeen = false;
    serve([&](HttpRequest request, HttpResponder responder) {
        tokenSeen = request.headers["authorization"].contains(kBridgeToken);
        responder.respond({.status = 200, .headers = {}, .body = "{}"});
    });
    McpBridgeOptions o = options();
    // The server runs in this process under the current user id, so an expected owner one higher
    // cannot match it.
    o.listenerOwner = ::getuid() + 1;
    const auto out = lines(bridge("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n", o));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(Json::parse(out[0])["error"]["message"], McpBridge::notAnsweringText.toStdString());
    // The port is taken, though by the wrong owner, so this does not count as an application that
    // needs starting.
    EXPECT_EQ(launches, 0);
    QTest::qWait(100);
    // The owner is checked before posting: the whole request is held back, not just its
    // authorization header.
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(tokenSeen);

    // The same listener, owned by this user, gets it.
    EXPECT_EQ(lines(bridge("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n", options())).size(), 1u);
    // Shows that the handler does notice the token, which gives the earlier false its meaning.
    EXPECT_TRUE(tokenSeen);
}

// An id is returned as it stands, whatever its JSON type. No value means there is nothing to
// answer: the id is missing, the text is an array or it does not parse.
TEST(McpBridge, RequestIds)
{
    EXPECT_EQ(McpBridge::requestId(R"({"id":7})"), Json(7));
    EXPECT_EQ(McpBridge::requestId(R"({"id":"x","method":"m"})"), Json("x"));
    // A null id is a value holding JSON null, which is not the same as nullopt.
    EXPECT_EQ(McpBridge::requestId(R"({"id":null})"), Json(nullptr));
    EXPECT_EQ(McpBridge::requestId(R"({"id":{"a":[1]}})"), (Json{{"a", {1}}}));
    EXPECT_EQ(McpBridge::requestId(R"({"method":"m"})"), std::nullopt);
    EXPECT_EQ(McpBridge::requestId(R"([{"id":1}])"), std::nullopt);
    EXPECT_EQ(McpBridge::requestId("{"), std::nullopt);
    // The object plus 256 arrays nest 257 deep, one past the parser's limit, so even the readable
    // id is not returned.
    const std::string deep = R"({"id":1,"x":)" + std::string(256, '[') + std::string(256, ']') + "}";
    EXPECT_EQ(McpBridge::requestId(deep), std::nullopt);
    // Without an id the error line is empty, which is how notifications stay silent.
    EXPECT_EQ(McpBridge::errorLine(std::nullopt, "x"), "");
    EXPECT_EQ(McpBridge::errorLine(Json("a/b"), QStringLiteral("x \u203A y")),
              "{\"error\":{\"code\":-32000,\"message\":\"x \u203A y\"},\"id\":\"a/b\",\"jsonrpc\":\"2.0\"}\n");
}

} // namespace
} // namespace olvo
