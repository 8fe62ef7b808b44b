// The loopback HTTP server with real sockets: one request per connection, the
// 400 rules, the answer it writes, its limits and its life cycle.
#include "automation/LoopbackHttpServer.h"

#include "automation/HttpTestClient.h"
#include "automation/HttpWire.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <sys/resource.h>

#include <atomic>
#include <iostream>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace olvo {
namespace {

using namespace std::chrono_literals;
using test::exchange;
using test::HttpExchange;
using test::ExchangeOptions;

// Records every request and answers with a description of it, after an
// optional pause; a few targets behave differently.
class RecordingHandler {
public:
    HttpHandler handler()
    {
        return [this](HttpRequest request, HttpResponder responder) {
            {
                const std::lock_guard lock(mutex);
                requests.push_back(request);
                threadNames.push_back(QThread::currentThread()->objectName());
            }
            if (request.path == "/slow")
                std::this_thread::sleep_for(600ms);
            if (request.path == "/throw")
                throw std::runtime_error("handler failed");
            if (request.path == "/teapot") {
                responder.respond({.status = 418, .headers = {{"Connection", "keep-alive"}, {"X-Kind", "tea"}}, .body = "short and stout"});
                return;
            }
            responder.respond({.status = 200, .headers = {}, .body = request.method.toUtf8() + " " + request.path.toUtf8() + " " + request.body});
        };
    }

    std::size_t count()
    {
        const std::lock_guard lock(mutex);
        return requests.size();
    }

    std::mutex mutex;
    std::vector<HttpRequest> requests;
    std::vector<QString> threadNames;
};

class LoopbackHttpServerTest : public testing::Test {
protected:
    // Starts a server and waits until it listens.
    std::unique_ptr<LoopbackHttpServer> startServer(const LoopbackHttpServer::Options& options = {})
    {
        port = test::freeLoopbackPort();
        auto server = std::make_unique<LoopbackHttpServer>(port, recorder.handler(), options);
        QSignalSpy ready(server.get(), &LoopbackHttpServer::listenerReady);
        server->start();
        EXPECT_TRUE(ready.wait(5000));
        return server;
    }

    RecordingHandler recorder;
    quint16 port = 0;
};

TEST_F(LoopbackHttpServerTest, AnswersOneRequestAndCloses)
{
    const auto server = startServer();
    const auto result = exchange(port, test::postRequest("{\"a\":1}"));
    EXPECT_TRUE(result.closedByServer);
    EXPECT_EQ(result.status(), 200);
    EXPECT_EQ(result.body(), "POST /mcp {\"a\":1}");
    EXPECT_EQ(result.headers().at("Connection"), "close");
    EXPECT_EQ(result.headers().at("Content-Length"), "17");
    ASSERT_EQ(recorder.count(), 1u);
    // The handler runs on the shared pool, not on the server's own thread.
    EXPECT_NE(recorder.threadNames[0], LoopbackHttpServer::threadLabel);
}

TEST_F(LoopbackHttpServerTest, ARequestInSeveralChunksIsAnsweredOnceComplete)
{
    const auto server = startServer();
    const auto socket = test::openConnection(port);
    ASSERT_EQ(socket->state(), QAbstractSocket::ConnectedState);
    const QByteArray request = test::postRequest("0123456789");
    const qsizetype cuts[] = {0, 7, 30, request.size() - 4, request.size()};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
        socket->write(request.mid(cuts[i], cuts[i + 1] - cuts[i]));
        socket->waitForBytesWritten(1000);
        if (i + 2 < std::size(cuts)) {
            // Nothing is answered before the last byte.
            EXPECT_FALSE(socket->waitForReadyRead(150));
        }
    }
    QByteArray answer;
    while (socket->waitForReadyRead(5000))
        answer += socket->readAll();
    answer += socket->readAll();
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(answer.endsWith("POST /mcp 0123456789"));
    EXPECT_EQ(recorder.count(), 1u);
}

TEST_F(LoopbackHttpServerTest, OnlyTheFirstOfTwoRequestsIsAnswered)
{
    const auto server = startServer();
    const auto result = exchange(port, test::postRequest("first") + test::postRequest("second"));
    EXPECT_TRUE(result.closedByServer);
    EXPECT_EQ(result.body(), "POST /mcp first");
    EXPECT_EQ(recorder.count(), 1u);
}

TEST_F(LoopbackHttpServerTest, RefusesBadRequestsWith400)
{
    const auto server = startServer();
    struct Case {
        const char* name;
        QByteArray bytes;
        bool finishSending;
    };
    const Case cases[] = {
        {"request line and then the end", "GET /mcp HTTP/1.1\r\n", true},
        {"one word", "GET\r\n\r\n", false},
        {"head not UTF-8", "GET /\xFF HTTP/1.1\r\n\r\n", false},
        {"negative length", "POST /mcp HTTP/1.1\r\nContent-Length: -1\r\n\r\n", false},
        {"length past the limit", "POST /mcp HTTP/1.1\r\nContent-Length: 16777217\r\n\r\n", false},
        {"length not a number", "POST /mcp HTTP/1.1\r\nContent-Length: five\r\n\r\nhello", false},
        {"two lengths in one line", "POST /mcp HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\nhello", false},
        {"two lengths in two lines", "POST /mcp HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 4\r\n\r\nhello", false},
        {"length past 64 bits", "POST /mcp HTTP/1.1\r\nContent-Length: 18446744073709551621\r\n\r\nhello", false},
        {"body cut short", "POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", true},
    };
    for (const Case& c : cases) {
        const auto result = exchange(port, c.bytes, ExchangeOptions{.finishSending = c.finishSending});
        EXPECT_EQ(result.bytes.left(26), "HTTP/1.1 400 Bad Request\r\n") << c.name;
        const std::map<QByteArray, QByteArray> headers{{"Connection", "close"}, {"Content-Length", "0"}};
        EXPECT_EQ(result.headers(), headers) << c.name;
        EXPECT_TRUE(result.body().isEmpty()) << c.name;
        EXPECT_TRUE(result.closedByServer) << c.name;
    }
    EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(LoopbackHttpServerTest, AChunkedBodyIsRefusedWith411)
{
    const auto server = startServer();
    const auto result = exchange(port, "POST /mcp HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                       "7\r\n{\"a\":1}\r\n0\r\n\r\n");
    EXPECT_TRUE(result.bytes.startsWith("HTTP/1.1 411 Length Required\r\n"));
    EXPECT_TRUE(result.body().isEmpty());
    EXPECT_TRUE(result.closedByServer);
    EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(LoopbackHttpServerTest, AHeadThatNeverEndsIsRefusedPastTheLimit)
{
    const auto server = startServer();
    QByteArray endless = "POST /mcp HTTP/1.1\r\nX-Filler: ";
    endless.append(HttpWire::maxRequestBytes + 1, 'x');
    const auto result = exchange(port, endless);
    EXPECT_EQ(result.status(), 400);
    EXPECT_EQ(recorder.count(), 0u);
}

TEST_F(LoopbackHttpServerTest, WritesTheHandlersStatusHeadersAndBody)
{
    const auto server = startServer();
    const auto result = exchange(port, "GET /teapot HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(result.bytes.startsWith("HTTP/1.1 418 Error\r\n"));
    const std::map<QByteArray, QByteArray> headers{
        {"Connection", "close"}, {"Content-Length", "15"}, {"X-Kind", "tea"}};
    EXPECT_EQ(result.headers(), headers);
    EXPECT_EQ(result.body(), "short and stout");
}

TEST_F(LoopbackHttpServerTest, AFailingHandlerClosesWithoutAnswerAndTheServerGoesOn)
{
    const auto server = startServer();
    const auto failed = exchange(port, "GET /throw HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(failed.closedByServer);
    EXPECT_TRUE(failed.bytes.isEmpty());
    EXPECT_EQ(exchange(port, "GET /next HTTP/1.1\r\n\r\n").status(), 200);
}

TEST_F(LoopbackHttpServerTest, ListensOn127001Only)
{
    const auto server = startServer();
    EXPECT_FALSE(exchange(port, "GET / HTTP/1.1\r\n\r\n", ExchangeOptions{.address = QHostAddress("127.0.0.2")}).connected);
    EXPECT_TRUE(exchange(port, "GET / HTTP/1.1\r\n\r\n").connected);
}

TEST_F(LoopbackHttpServerTest, PortZeroIsAnInvalidArgument)
{
    LoopbackHttpServer server(0, recorder.handler());
    try {
        server.start();
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::invalid_argument);
    }
}

TEST_F(LoopbackHttpServerTest, ATakenPortIsReportedAsAddressInUse)
{
    const auto first = startServer();
    LoopbackHttpServer second(port, recorder.handler());
    QSignalSpy failed(&second, &LoopbackHttpServer::listenerFailed);
    second.start();
    ASSERT_TRUE(failed.wait(5000));
    const auto failure = failed.first().first().value<ListenerFailure>();
    EXPECT_EQ(failure.code, std::errc::address_in_use);
    EXPECT_FALSE(failure.description.isEmpty());
}

// Limits far beyond what the attack tests below take, so that a place can
// only have come free by giving way, never by a time-out.
LoopbackHttpServer::Options patientOptions()
{
    LoopbackHttpServer::Options options;
    options.connection.headTimeout = 60s;
    options.connection.requestTimeout = 60s;
    return options;
}

// The same with a small number of places, for the rules of who gives way.
LoopbackHttpServer::Options patientOptionsWithPlaces(int places)
{
    LoopbackHttpServer::Options options = patientOptions();
    options.maxConnections = places;
    return options;
}

TEST_F(LoopbackHttpServerTest, ANewConnectionTakesThePlaceOfTheOldestIdleOne)
{
    const auto server = startServer(patientOptionsWithPlaces(32));
    std::vector<std::unique_ptr<test::RawClient>> idle;
    for (int i = 0; i < 32; ++i) {
        idle.push_back(std::make_unique<test::RawClient>(port));
        ASSERT_TRUE(idle.back()->isConnected());
    }
    // The oldest has sent half a head: it is still waiting for its request
    // all the same.
    idle[0]->send("POST /mcp HTTP/1.1\r\nContent-Le");
    QTest::qWait(200);

    EXPECT_EQ(exchange(port, "GET /first HTTP/1.1\r\n\r\n").body(), "GET /first ");
    const QByteArray given = idle[0]->readUntilClosed(5s);
    EXPECT_TRUE(given.startsWith("HTTP/1.1 408 Request Timeout\r\n")) << given.constData();
    EXPECT_TRUE(idle[0]->closedByServer());

    for (std::size_t i = 1; i < idle.size(); ++i)
        EXPECT_FALSE(idle[i]->closedByServer()) << i;
    EXPECT_EQ(recorder.count(), 1u);
}

TEST_F(LoopbackHttpServerTest, AWholeRequestTakesThePlaceOfOneThatHasNotSentItsOwn)
{
    // Every place is held by a connection that has sent nothing, half a
    // head, or a head and part of its body, none of them late: a request that
    // arrives whole is answered all the same, and one of them gives way.
    struct Case {
        const char* name;
        QByteArray sent;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"half a head", "POST /mcp HTTP/1.1\r\nContent-Le"},
        {"part of a body", "POST /mcp HTTP/1.1\r\nContent-Length: 100\r\n\r\n{\"jsonrpc\":"},
    };
    std::size_t answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer::Options options = patientOptionsWithPlaces(8);
        options.lateHead = 1s;
        const auto server = startServer(options);
        std::vector<std::unique_ptr<test::RawClient>> held;
        for (int i = 0; i < 8; ++i) {
            held.push_back(std::make_unique<test::RawClient>(port));
            ASSERT_TRUE(held.back()->isConnected());
            if (!c.sent.isEmpty())
                held.back()->send(c.sent);
        }
        const auto ping = exchange(port, "GET /ping HTTP/1.1\r\n\r\n", ExchangeOptions{.wait = 20s});
        EXPECT_EQ(ping.status(), 200) << ping.bytes.constData();
        int gaveWay = 0;
        for (const auto& client : held) {
            if (client->closedByServer()) {
                ++gaveWay;
                EXPECT_TRUE(client->readUntilClosed(0ms).startsWith("HTTP/1.1 408 Request Timeout\r\n"));
            }
        }
        EXPECT_EQ(gaveWay, 1);
        EXPECT_EQ(recorder.count(), answered + 1);
        answered = recorder.count();
    }
}

TEST_F(LoopbackHttpServerTest, AWholeRequestThatStoodInTheQueuePastItsLimitIsAnswered)
{
    // One place, held by a connection that sends nothing; behind it in the
    // queue one more that sends nothing, then a whole request. The second
    // may not hold up the request behind it: it is told to retry. By the time
    // the place comes free the request has stood longer than its head's
    // limit: it has arrived all the same, and is answered.
    LoopbackHttpServer::Options options;
    options.maxConnections = 1;
    options.lateHead = 60s;
    options.connection.headTimeout = 1s;
    const auto server = startServer(options);
    test::RawClient first(port);
    test::RawClient second(port);
    test::RawClient whole(port);
    ASSERT_TRUE(first.isConnected() && second.isConnected() && whole.isConnected());
    whole.send("GET /ping HTTP/1.1\r\n\r\n");

    EXPECT_TRUE(first.readUntilClosed(30s).startsWith("HTTP/1.1 408 Request Timeout\r\n"));
    EXPECT_TRUE(second.readUntilClosed(30s).startsWith("HTTP/1.1 503 Service Unavailable\r\n"));
    const QByteArray answer = whole.readUntilClosed(30s);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << answer.constData();
    EXPECT_EQ(recorder.count(), 1u);
}

TEST_F(LoopbackHttpServerTest, WhenEveryPlaceHasARequestInHandANewConnectionGets503)
{
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<int> holding = 0;
    HttpHandler holder = [&](HttpRequest request, HttpResponder responder) {
        if (request.path == "/hold") {
            ++holding;
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return release; });
        }
        responder.respond({.status = 200, .headers = {}, .body = request.path.toUtf8()});
    };
    port = test::freeLoopbackPort();
    LoopbackHttpServer::Options options;
    options.maxConnections = 32;
    LoopbackHttpServer server(port, holder, options);
    QSignalSpy ready(&server, &LoopbackHttpServer::listenerReady);
    server.start();
    ASSERT_TRUE(ready.wait(5000));

    std::vector<std::unique_ptr<test::RawClient>> held;
    for (int i = 0; i < 32; ++i) {
        held.push_back(std::make_unique<test::RawClient>(port));
        held.back()->send("GET /hold HTTP/1.1\r\n\r\n");
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return holding > 0; }, 5000));
    QTest::qWait(200);

    const auto refused = exchange(port, "GET /more HTTP/1.1\r\n\r\n", ExchangeOptions{.wait = 5s});
    EXPECT_TRUE(refused.bytes.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) << refused.bytes.constData();
    EXPECT_TRUE(refused.closedByServer);

    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    for (const auto& client : held)
        EXPECT_TRUE(client->readUntilClosed(10s).endsWith("\r\n\r\n/hold"));
    EXPECT_EQ(exchange(port, "GET /after HTTP/1.1\r\n\r\n").body(), "/after");
}

TEST_F(LoopbackHttpServerTest, ABurstOfWholeRequestsIsServedOrToldToRetryNeverTimedOut)
{
    // Whole requests arriving together, more of them than the server serves
    // at once, each written the moment its connection stands: each is
    // answered 200, or 503 with a time to retry after; none of them is told
    // it arrived too late, however far behind its bytes are read.
    const auto server = startServer(patientOptionsWithPlaces(32));
    for (const int burst : {50, 100, 200}) {
        SCOPED_TRACE(burst);
        const std::vector<test::BurstAnswer> answers = test::burstOfRequests(
            port, burst, [](int i) { return "GET /burst/" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n"; }, 30s);
        int served = 0;
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const QByteArray& answer = answers[i].bytes;
            EXPECT_TRUE(answers[i].connected) << i;
            if (answer.startsWith("HTTP/1.1 200 ")) {
                ++served;
                EXPECT_TRUE(answer.endsWith("GET /burst/" + QByteArray::number(qsizetype(i)) + " ")) << answer.constData();
            } else {
                EXPECT_TRUE(answer.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) << i << ": " << answer.constData();
                EXPECT_TRUE(answer.contains("\r\nRetry-After: 1\r\n")) << answer.constData();
            }
        }
        EXPECT_GE(served, 32);
    }
}

TEST_F(LoopbackHttpServerTest, ARequestMustArriveInTimeCountedFromConnect)
{
    LoopbackHttpServer::Options options;
    options.connection.headTimeout = 400ms;
    options.connection.requestTimeout = 1200ms;
    const auto server = startServer(options);

    // Nothing at all, a head that keeps coming a byte at a time, and a body
    // that keeps coming a byte at a time: each is answered 408 once its
    // limit has passed, however recently it sent something.
    const auto started = std::chrono::steady_clock::now();
    test::RawClient silent(port);
    test::RawClient slowHead(port);
    test::RawClient slowBody(port);
    slowBody.send("POST /mcp HTTP/1.1\r\nContent-Length: 100\r\n\r\n");
    std::chrono::steady_clock::duration headRefused{}, bodyRefused{};
    while (std::chrono::steady_clock::now() - started < 5s) {
        if (headRefused == headRefused.zero() && !slowHead.closedByServer())
            slowHead.send("X");
        else if (headRefused == headRefused.zero())
            headRefused = std::chrono::steady_clock::now() - started;
        if (bodyRefused == bodyRefused.zero() && !slowBody.closedByServer())
            slowBody.send("x");
        else if (bodyRefused == bodyRefused.zero())
            bodyRefused = std::chrono::steady_clock::now() - started;
        if (headRefused != headRefused.zero() && bodyRefused != bodyRefused.zero())
            break;
        QTest::qWait(50);
    }
    for (test::RawClient* client : {&silent, &slowHead, &slowBody}) {
        const QByteArray answer = client->readUntilClosed(5s);
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 408 Request Timeout\r\n")) << answer.constData();
        EXPECT_TRUE(client->closedByServer());
    }
    // The head's limit came first; the whole request's limit holds even for
    // a head that was in time (the bounds allow for a coarse timer).
    EXPECT_GT(headRefused, 300ms);
    EXPECT_GT(bodyRefused, 1000ms);
    EXPECT_LT(headRefused, bodyRefused);
    EXPECT_EQ(recorder.count(), 0u);

    // A request that arrived in time is answered, however long its handler takes.
    const auto slow = exchange(port, "GET /slow HTTP/1.1\r\n\r\n");
    EXPECT_EQ(slow.status(), 200);
    EXPECT_EQ(recorder.count(), 1u);
}

TEST_F(LoopbackHttpServerTest, AConnectionThatWaitedForAPlaceHasItsLimitCountedFromConnect)
{
    // One place, held by a connection that sends nothing: the second waits
    // for it. Once the first is answered 408, the second, which has stood
    // as long, is answered 408 at once rather than a whole limit later.
    LoopbackHttpServer::Options options;
    options.maxConnections = 1;
    options.lateHead = 60s;
    options.connection.headTimeout = 4s;
    const auto server = startServer(options);
    test::RawClient first(port);
    test::RawClient second(port);
    ASSERT_TRUE(first.isConnected() && second.isConnected());

    const QByteArray firstAnswer = first.readUntilClosed(30s);
    EXPECT_TRUE(firstAnswer.startsWith("HTTP/1.1 408 Request Timeout\r\n")) << firstAnswer.constData();
    const auto firstGone = std::chrono::steady_clock::now();
    const QByteArray secondAnswer = second.readUntilClosed(30s);
    EXPECT_TRUE(secondAnswer.startsWith("HTTP/1.1 408 Request Timeout\r\n")) << secondAnswer.constData();
    // Well within the 4 s its limit would have given it counted from accept.
    EXPECT_LT(std::chrono::steady_clock::now() - firstGone, 2500ms);
    EXPECT_EQ(recorder.count(), 0u);
}

// The attacks that once kept the server from answering for seconds: while
// they hold, a request is still answered, without any of them having had to
// give its place away.
TEST_F(LoopbackHttpServerTest, ARequestIsAnsweredWhileHundredsOfIdleConnectionsHold)
{
    const auto server = startServer(patientOptions());
    std::vector<std::unique_ptr<test::RawClient>> idle;
    for (int i = 0; i < 400; ++i) {
        idle.push_back(std::make_unique<test::RawClient>(port));
        ASSERT_TRUE(idle.back()->isConnected()) << i;
    }

    const auto ping = exchange(port, "GET /ping HTTP/1.1\r\n\r\n", ExchangeOptions{.wait = 60s});
    EXPECT_EQ(ping.status(), 200);
    for (std::size_t i = 0; i < idle.size(); ++i)
        ASSERT_FALSE(idle[i]->closedByServer()) << i;
}

TEST_F(LoopbackHttpServerTest, ABurstOfWholeRequestsIsServedWhole)
{
    const auto server = startServer();
    const std::vector<test::BurstAnswer> answers = test::burstOfRequests(
        port, 200, [](int i) { return "GET /burst/" + QByteArray::number(i) + " HTTP/1.1\r\n\r\n"; }, 60s);
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_TRUE(answers[i].bytes.startsWith("HTTP/1.1 200 ")) << i << ": " << answers[i].bytes.constData();
}

TEST_F(LoopbackHttpServerTest, ARequestIsAnsweredWhileSlowClientsTrickleTheirRequests)
{
    const auto server = startServer(patientOptions());
    std::atomic<bool> done = false;
    std::atomic<int> stillTrickling = 0;
    const quint16 p = port;
    std::thread attack([&] {
        std::vector<std::unique_ptr<test::RawClient>> slow;
        for (int i = 0; i < 40; ++i)
            slow.push_back(std::make_unique<test::RawClient>(p));
        const QByteArray request = test::postRequest(QByteArray(200, 'x'));
        for (qsizetype sent = 0; !done && sent < request.size(); ++sent) {
            int alive = 0;
            for (const auto& client : slow)
                alive += !client->closedByServer() && client->send(request.sliced(sent, 1));
            stillTrickling = alive;
            std::this_thread::sleep_for(100ms);
        }
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return stillTrickling > 0; }, 5000));

    const auto ping = exchange(port, "GET /ping HTTP/1.1\r\n\r\n", ExchangeOptions{.wait = 60s});
    EXPECT_EQ(ping.status(), 200);
    // None of them had to give its place away.
    EXPECT_EQ(stillTrickling, 40);
    done = true;
    attack.join();
}

// A local client that holds the server at its limit: as many connections as
// the server's descriptors allow and a few hundred more, each replaced the
// moment the server closes it. Pings are still answered, one after another;
// their times are printed. The limit is the server's own, from the process's
// descriptor limit; the crowd is sized from the hard limit, so that the same
// test holds a server whose hard limit is 1,024 at its limit.
class LoopbackHttpServerHeldAtItsLimit : public LoopbackHttpServerTest {
protected:
    void pingWhileACrowdHolds(bool slow)
    {
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ASSERT_NE(limit.rlim_max, RLIM_INFINITY);
        // The server holds at most 4,096 and always keeps 256 back; the
        // crowd's own process needs a few besides its members.
        const rlim_t most = std::min<rlim_t>(4096, limit.rlim_max - 256);
        const int crowdSize = int(std::min<rlim_t>(most + 300, limit.rlim_max - 24));

        const auto server = startServer();
        test::ClientCrowd crowd(port, crowdSize, slow);
        ASSERT_TRUE(crowd.waitUntilTurnedAway(120s)) << crowdSize << " connections";

        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            const auto started = std::chrono::steady_clock::now();
            const auto ping = exchange(port, "GET /ping HTTP/1.1\r\n\r\n", ExchangeOptions{.wait = 20s});
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
            EXPECT_EQ(ping.status(), 200) << i << ": " << ping.bytes.constData();
        }
        const std::map<int, int> closed = crowd.closedWith();
        std::string figures = std::to_string(crowdSize) + (slow ? " slow" : " idle") + " connections; pings (ms):";
        for (const double time : times)
            figures += " " + std::to_string(int(time));
        figures += "; crowd closed with";
        for (const auto& [status, n] : closed)
            figures += " " + std::to_string(status) + ":" + std::to_string(n);
        std::cout << figures << std::endl;
        RecordProperty("figures", figures);
        EXPECT_EQ(recorder.count(), 5u);
    }
};

TEST_F(LoopbackHttpServerHeldAtItsLimit, APingIsAnsweredWhileIdleConnectionsHoldEveryPlace)
{
    pingWhileACrowdHolds(false);
}

TEST_F(LoopbackHttpServerHeldAtItsLimit, APingIsAnsweredWhileSlowClientsHoldEveryPlace)
{
    pingWhileACrowdHolds(true);
}

TEST_F(LoopbackHttpServerTest, StopRefusesNewConnectionsButFinishesAcceptedOnes)
{
    auto server = startServer();
    QSignalSpy drained(server.get(), &LoopbackHttpServer::drained);
    HttpExchange slow;
    const std::unique_ptr<QThread> client(QThread::create([&] { slow = exchange(port, "GET /slow HTTP/1.1\r\n\r\n"); }));
    client->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.count() == 1u; }, 5000));

    server->stop();
    QTest::qWait(100);
    EXPECT_FALSE(exchange(port, "GET / HTTP/1.1\r\n\r\n").connected);
    EXPECT_TRUE(drained.isEmpty());
    client->wait();
    EXPECT_EQ(slow.status(), 200);
    EXPECT_TRUE(drained.wait(5000));
}

TEST_F(LoopbackHttpServerTest, DestroyingTheServerDropsAnAnswerStillInFlight)
{
    auto server = startServer();
    HttpExchange slow;
    const std::unique_ptr<QThread> client(QThread::create([&] { slow = exchange(port, "GET /slow HTTP/1.1\r\n\r\n"); }));
    client->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.count() == 1u; }, 5000));
    server.reset();
    client->wait();
    EXPECT_TRUE(slow.closedByServer);
    EXPECT_TRUE(slow.bytes.isEmpty());
    // The handler's late answer finds no connection and is dropped.
    QTest::qWait(800);
}

} // namespace
} // namespace olvo
