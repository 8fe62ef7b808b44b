// Memory of the automation server across rounds of hostile clients, and how
// long a legitimate ping waits while they attack. Each round runs, against
// the studio model's own endpoint over loopback:
//   idle      200 connections that send nothing, held for a while
//   slow      40 clients that send their request a byte at a time
//   junk      6 bodies of 16 MiB that are no JSON, at once
//   batch     3 batches of 16 MiB of pings, at once
//   cut       8 uploads of 16 MiB that stop halfway and close
//   amplify   4 small batches of 2,000 tools/list, answers read
//   unread    8 such batches whose answers are never read
//   tools     add_text with texts of 4 KiB, initialize with a client name of
//             1 MiB, get_project, undo
// After each round, once every connection has closed, it prints the heap in
// use (what the program holds), the heap the allocator keeps, the resident
// set, and what the endpoint keeps of the clients: the activity log and the
// last client's name. Flat figures across rounds mean nothing is held.
//
//   olvo-bench-mcp-hostile-rounds [rounds, default 5] [attacks, e.g. idle,batch; all by default]
//   olvo-bench-mcp-hostile-rounds --burst [times, default 5]
//
// --burst: bursts of 50, 100 and 200 whole tools/call requests, each on a
// connection of its own, arriving together (all opened at once, each writing
// its request the moment it stands, as a client writing in its connect
// callback does; or all opened first and standing idle until every one is):
// how many got 200, 503 (with Retry-After) and 408, the longest from a
// request written to its answer, the longest the main thread (which serves
// them) went without its events, and the peak memory (VmHWM). Run it pinned
// to two processors (taskset -c 0,1) and on all of them.
//
// The program runs in a private HOME and reaches no keyring: its server is
// the endpoint's request handler behind a token of its own.
#include "McpBenchSupport.h"
#include "automation/HttpTestClient.h"
#include "support/AttackFigures.h"
#include "document/ReferenceProject.h"

#include "automation/LoopbackHttpServer.h"
#include "automation/PluginHost.h"
#include "document/EditorStore.h"
#include "studio/StudioModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr std::size_t kLargeBody = 16u * 1024 * 1024;

class Client {
public:
    explicit Client(quint16 port)
        : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool send(const char* data, std::size_t size)
    {
        for (std::size_t sent = 0; sent < size;) {
            const ssize_t n = ::send(m_fd, data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }
    bool send(const std::string& bytes) { return send(bytes.data(), bytes.size()); }

    // Everything until the server closes, or until the wait runs out.
    std::string readAll(std::chrono::milliseconds wait = 60s)
    {
        std::string answer;
        const Clock::time_point end = Clock::now() + wait;
        char buffer[65536];
        while (Clock::now() < end) {
            pollfd readable{m_fd, POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0)
                continue;
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            answer.append(buffer, std::size_t(n));
        }
        return answer;
    }

private:
    int m_fd;
};

int statusOf(const std::string& answer)
{
    return answer.rfind("HTTP/1.1 ", 0) == 0 && answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

std::string httpRequest(const std::string& body)
{
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Authorization: Bearer " + std::string(kToken) + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string batchOf(const std::string& message, std::size_t bytes)
{
    std::string body = "[";
    body.reserve(bytes + message.size() + 2);
    while (body.size() + message.size() + 2 < bytes) {
        if (body.size() > 1)
            body += ',';
        body += message;
    }
    body += ']';
    return body;
}

// Runs the client work on threads of its own while the main thread serves
// the tool calls; returns once every thread has finished.
void runClients(int count, const std::function<void(int)>& work)
{
    std::atomic<int> running{count};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            work(i);
            --running;
        });
    }
    while (running > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (std::thread& thread : threads)
        thread.join();
}

// Keeps the event loop turning for a while.
void serveFor(std::chrono::milliseconds time)
{
    const Clock::time_point end = Clock::now() + time;
    while (Clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The milliseconds a ping takes, sent from a thread of its own while
// `attack` holds its connections.
double pingDuring(quint16 port, const std::function<void(std::atomic<bool>& holding, std::atomic<bool>& stop)>& attack)
{
    std::atomic<bool> holding{false};
    std::atomic<bool> stop{false};
    std::atomic<double> milliseconds{-1};
    std::atomic<int> running{2};
    std::thread attacker([&] {
        attack(holding, stop);
        --running;
    });
    std::thread pinger([&] {
        while (!holding)
            std::this_thread::sleep_for(5ms);
        std::this_thread::sleep_for(200ms);
        const Clock::time_point sent = Clock::now();
        Client client(port);
        client.send(httpRequest(R"({"jsonrpc":"2.0","id":1,"method":"ping"})"));
        const std::string answer = client.readAll(120s);
        if (statusOf(answer) == 200)
            milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        stop = true;
        --running;
    });
    while (running > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    attacker.join();
    pinger.join();
    return milliseconds;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

struct Figures {
    double heapInUseMiB;
    double heapKeptMiB;
    double residentMiB;
};

Figures measure()
{
    const struct mallinfo2 info = mallinfo2();
    return Figures{double(info.uordblks + info.hblkhd) / 1048576.0, double(info.arena + info.hblkhd) / 1048576.0,
                   double(residentKiB()) / 1024.0};
}

struct BurstFigures {
    std::map<int, int> statuses; // how many answers of each status
    double longestMs = 0;        // from a request written to its answer
};

// `count` whole requests sent together, each on a connection of its own
// that sends it as soon as it stands, from a thread while the main thread
// serves.
BurstFigures burstAtOnce(quint16 port, int count, const std::string& request)
{
    BurstFigures figures;
    std::atomic<int> running{1};
    std::thread clients([&] {
        const QByteArray bytes = QByteArray::fromStdString(request);
        for (const olvo::test::BurstAnswer& answer :
             olvo::test::burstOfRequests(port, count, [&](int) { return bytes; }, 60s)) {
            ++figures.statuses[statusOf(answer.bytes.toStdString())];
            figures.longestMs = std::max(figures.longestMs, double(answer.afterWrite.count()) / 1000.0);
        }
        --running;
    });
    while (running > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clients.join();
    return figures;
}

// `count` whole requests, each on a connection of its own: every connection
// is opened before any sends, so that the first ones stand idle when the
// later ones arrive; the answers are read from threads while the main
// thread serves.
BurstFigures burstIdleFirst(quint16 port, int count, const std::string& request)
{
    BurstFigures figures;
    std::mutex lock;
    std::atomic<int> ready{0};
    runClients(count, [&](int) {
        Client client(port);
        // Every thread waits for the others, then they go together.
        ++ready;
        while (ready < count)
            std::this_thread::yield();
        client.send(request);
        const Clock::time_point sent = Clock::now();
        const int status = statusOf(client.readAll(30s));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        std::lock_guard guard(lock);
        ++figures.statuses[status];
        figures.longestMs = std::max(figures.longestMs, ms);
    });
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const bool bursts = argc > 1 && std::string(argv[1]) == "--burst";
    const int rounds = argc > (bursts ? 2 : 1) ? std::max(1, std::atoi(argv[bursts ? 2 : 1])) : 5;

    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    olvo::bench::usePrivateHome(home);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Olvo");
    QCoreApplication::setApplicationName("Olvo Studio Bench");

    const std::unique_ptr<olvo::StudioModel> studio = olvo::bench::makeStudioModel();
    olvo::StudioModel& model = *studio;
    olvo::OlvoMcp* endpoint = &olvo::bench::endpointOrExit(model);
    olvo::PluginHost& plugins = *olvo::PluginHost::of(model);
    plugins.setAllowsEdits(true);
    model.store().loadProject(olvo::bench::makeReferenceProject(20));

    const quint16 port = olvo::bench::freeLoopbackPort();
    olvo::LoopbackHttpServer server(port, endpoint->requestHandler(QString::fromLatin1(kToken)));
    olvo::bench::listenOrExit(server);

    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    if (bursts) {
        const std::string call = httpRequest(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_texts"}})");
        cpu_set_t processors;
        CPU_ZERO(&processors);
        ::sched_getaffinity(0, sizeof processors, &processors);
        std::printf("%d processors\n", CPU_COUNT(&processors));
        std::printf("%-8s %-14s %6s %6s %6s %6s %8s %12s %14s %8s\n", "burst", "connections", "200", "503", "408",
                    "other", "wall ms", "longest ms", "longest GUI ms", "peak MB");
        for (int round = 0; round < rounds; ++round) {
            for (const auto& [count, connectFirst] :
                 {std::pair{50, false}, {100, false}, {200, false}, {50, true}, {100, true}}) {
                olvo::bench::Heartbeat heartbeat;
                const Clock::time_point start = Clock::now();
                BurstFigures figures = connectFirst ? burstIdleFirst(port, count, call) : burstAtOnce(port, count, call);
                std::map<int, int>& statuses = figures.statuses;
                const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                const int other = count - statuses[200] - statuses[503] - statuses[408];
                std::printf("%-8d %-14s %6d %6d %6d %6d %8.0f %12.1f %14lld %8.0f\n", count,
                            connectFirst ? "all idle first" : "send at once", statuses[200], statuses[503],
                            statuses[408], other, wall, figures.longestMs, qlonglong(heartbeat.longestBlockMs()),
                            olvo::bench::peakResidentMegabytes());
                std::fflush(stdout);
                serveFor(1s);
            }
        }
        server.stop();
        return 0;
    }
    const std::string toolsList = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    const std::string junk = httpRequest(std::string(kLargeBody - 1024, 'x'));
    const std::string pingBatch = httpRequest(batchOf(ping, kLargeBody - 1024));
    const std::string amplify = httpRequest(batchOf(toolsList, 2000 * (toolsList.size() + 1)));
    const std::string slowRequest = httpRequest(ping);
    const std::string longName(1u << 20, 'n');
    // Long for a title, and still quick to lay out.
    const std::string longText(4096, 'w');
    std::string cutHead = "POST /mcp HTTP/1.1\r\nAuthorization: Bearer " + std::string(kToken) +
                          "\r\nContent-Length: " + std::to_string(kLargeBody) + "\r\n\r\n";

    std::printf("Automation server under hostile rounds (heap in use, heap kept by the allocator, resident set)\n");
    const Figures start = measure();
    std::printf("%-8s %10s %10s %10s %12s %12s %12s %14s\n", "round", "in use", "kept", "resident", "ping idle",
                "ping slow", "activity", "last client");
    std::printf("%-8s %8.1f M %8.1f M %8.1f M\n", "start", start.heapInUseMiB, start.heapKeptMiB, start.residentMiB);

    const std::string only = argc > 2 ? argv[2] : "";
    auto on = [&only](const char* name) { return only.empty() || only.find(name) != std::string::npos; };
    for (int round = 1; round <= rounds; ++round) {
        const double idlePing = !on("idle") ? -1 : pingDuring(port, [&](std::atomic<bool>& holding, std::atomic<bool>& stop) {
            std::vector<std::unique_ptr<Client>> idle;
            for (int i = 0; i < 200; ++i)
                idle.push_back(std::make_unique<Client>(port));
            holding = true;
            while (!stop)
                std::this_thread::sleep_for(10ms);
            std::this_thread::sleep_for(500ms);
        });
        const double slowPing = !on("slow") ? -1 : pingDuring(port, [&](std::atomic<bool>& holding, std::atomic<bool>& stop) {
            std::vector<std::unique_ptr<Client>> slow;
            for (int i = 0; i < 40; ++i)
                slow.push_back(std::make_unique<Client>(port));
            holding = true;
            for (std::size_t sent = 0; sent < slowRequest.size() && !stop; ++sent) {
                for (const auto& client : slow)
                    client->send(slowRequest.data() + sent, 1);
                std::this_thread::sleep_for(20ms);
            }
            std::this_thread::sleep_for(500ms);
        });
        if (on("junk"))
            runClients(6, [&](int) {
            Client client(port);
            client.send(junk);
            client.readAll();
        });
        if (on("batch"))
            runClients(3, [&](int) {
            Client client(port);
            client.send(pingBatch);
            client.readAll();
        });
        if (on("cut"))
            runClients(8, [&](int) {
            Client client(port);
            client.send(cutHead);
            client.send(junk.data() + 1024, kLargeBody / 2);
        });
        if (on("amplify"))
            runClients(4, [&](int) {
            Client client(port);
            client.send(amplify);
            client.readAll();
        });
        if (on("unread"))
            runClients(8, [&](int) {
            Client client(port);
            client.send(amplify);
            std::this_thread::sleep_for(1s);
        });
        if (on("tools"))
            runClients(1, [&](int) {
            for (int i = 0; i < 10; ++i) {
                Client add(port);
                add.send(httpRequest(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"add_text","arguments":{"text":")" +
                                     longText + std::to_string(round * 100 + i) + R"(","start":0,"end":1}}})"));
                add.readAll();
                Client hello(port);
                hello.send(httpRequest(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"clientInfo":{"name":")" +
                                       longName + std::to_string(i) + R"("}}})"));
                hello.readAll();
                Client read(port);
                read.send(httpRequest(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_project"}})"));
                read.readAll();
                Client undo(port);
                undo.send(httpRequest(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"undo"}})"));
                undo.readAll();
            }
        });
        // Every connection of the round has closed once its last linger or
        // limit has passed.
        serveFor(3s);

        qsizetype activityChars = 0;
        for (const olvo::PluginHost::Activity& entry : plugins.activity())
            activityChars += entry.summary.size() + entry.tool.size();
        const Figures now = measure();
        std::printf("%-8d %8.1f M %8.1f M %8.1f M %9.0f ms %9.0f ms %8lld ch %10lld ch\n", round, now.heapInUseMiB,
                    now.heapKeptMiB, now.residentMiB, idlePing, slowPing, qlonglong(activityChars),
                    qlonglong(plugins.lastClientText().size()));
        std::fflush(stdout);
    }
    std::printf("undo steps held: %lld (limit %d)\n", qlonglong(model.store().undoStack().size()),
                olvo::EditorStore::kUndoLimit);

    server.stop();
    return 0;
}
