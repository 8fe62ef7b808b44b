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

#include <atomic>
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

TEST_F(LoopbackHttpServerTest, ServesAtMost32ConnectionsAtOnce)
{
    const auto server = startServer();
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 32; ++i)
        idle.push_back(test::openConnection(port));
    QTest::qWait(200);

    // The 33rd connects (the system queues it) but is not served...
    const auto waiting = test::openConnection(port);
    waiting->write("GET /waiting HTTP/1.1\r\n\r\n");
    waiting->waitForBytesWritten(1000);
    EXPECT_FALSE(waiting->waitForReadyRead(400));
    EXPECT_EQ(recorder.count(), 0u);

    // ...until one of the others has gone.
    idle.front()->disconnectFromHost();
    idle.front().reset();
    ASSERT_TRUE(waiting->waitForReadyRead(5000));
    QByteArray answer = waiting->readAll();
    while (waiting->waitForReadyRead(2000))
        answer += waiting->readAll();
    EXPECT_TRUE(answer.endsWith("GET /waiting "));
}

TEST_F(LoopbackHttpServerTest, ClosesAConnectionWithoutACompleteRequestInTime)
{
    LoopbackHttpServer::Options options;
    options.connection.idleTimeout = 300ms;
    const auto server = startServer(options);

    const auto started = std::chrono::steady_clock::now();
    const auto partial = exchange(port, "POST /mcp HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    EXPECT_TRUE(partial.closedByServer);
    EXPECT_TRUE(partial.bytes.isEmpty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    // A request that arrived in time is answered, however long its handler takes.
    const auto slow = exchange(port, "GET /slow HTTP/1.1\r\n\r\n");
    EXPECT_EQ(slow.status(), 200);
    EXPECT_EQ(recorder.count(), 1u);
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
