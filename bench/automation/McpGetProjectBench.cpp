// Requests per second and latency of the MCP endpoint over loopback: 8
// clients at once, each posting one JSON-RPC message per connection as an
// assistant does, to the studio model's own endpoint with a 500-item project
// open. The reference is "ping" on the same server in the same run: the
// loopback HTTP server and the JSON-RPC path without a tool and without the
// main thread, and get_project on an empty project: the tool call's way
// to the main thread and back without the work of 500 items.
//
//   olvo-bench-mcp-get-project [seconds per row, default 4]
//
// The program runs in a private HOME and reaches no keyring: its server is
// the endpoint's request handler behind a token of its own.
#include "McpBenchSupport.h"
#include "document/ReferenceProject.h"

#include "automation/LoopbackHttpServer.h"
#include "automation/PluginHost.h"
#include "studio/StudioModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kItems = 500;
constexpr int kClients = 8;
const char* const kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

class Socket {
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

struct Reply {
    int status = 0;
    size_t bodyBytes = 0;
    std::string body;
};

// One request on a connection of its own, read to the server's close.
Reply post(quint16 port, const std::string& request, bool keepBody)
{
    Reply reply;
    Socket socket;
    if (socket.fd() < 0)
        return reply;
    const int one = 1;
    ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return reply;
    for (size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return reply;
        sent += size_t(n);
    }
    std::string answer;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, size_t(n));
    }
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12)
        return reply;
    reply.status = std::atoi(answer.c_str() + 9);
    const size_t head = answer.find("\r\n\r\n");
    if (head != std::string::npos) {
        reply.bodyBytes = answer.size() - head - 4;
        if (keepBody)
            reply.body = answer.substr(head + 4);
    }
    return reply;
}

std::string httpRequest(quint16 port, const std::string& body)
{
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
           "Authorization: Bearer " + kToken + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

struct Row {
    double requestsPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    size_t requests = 0;
    size_t failures = 0;
    size_t replyBytes = 0;
};

double percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t index = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

// `clients` threads post `request` back to back for `seconds`, while the main
// thread serves the tool calls.
Row measure(quint16 port, const std::string& request, int clients, double seconds)
{
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::atomic<size_t> failures{0};
    std::atomic<size_t> replyBytes{0};
    std::atomic<int> running{clients};
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    const Clock::time_point begin = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            while (Clock::now() < end) {
                const Clock::time_point sent = Clock::now();
                const Reply reply = post(port, request, false);
                latencies[size_t(c)].push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                if (reply.status != 200)
                    ++failures;
                replyBytes = reply.bodyBytes;
            }
            --running;
        });
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (running == 0)
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    for (std::thread& thread : threads)
        thread.join();

    std::vector<double> all;
    for (const auto& list : latencies)
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    Row row;
    row.requests = all.size();
    row.failures = failures;
    row.replyBytes = replyBytes;
    row.requestsPerSecond = double(all.size()) / elapsed;
    row.p50Ms = percentile(all, 0.50);
    row.p99Ms = percentile(all, 0.99);
    return row;
}

void print(const char* what, int clients, const Row& row)
{
    std::printf("%-34s %2d clients  %8.0f req/s   p50 %7.3f ms   p99 %7.3f ms   (%zu requests, %zu failed, reply %zu bytes)\n",
        what, clients, row.requestsPerSecond, row.p50Ms, row.p99Ms, row.requests, row.failures, row.replyBytes);
}

// Runs one request from a client thread while the main thread serves it.
Reply postServed(quint16 port, const std::string& request)
{
    Reply reply;
    std::atomic<bool> done{false};
    std::thread client([&] {
        reply = post(port, request, true);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    client.join();
    return reply;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 4.0;

    // A private world: no stored settings or projects of the user, no keyring.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    olvo::bench::usePrivateHome(home);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Olvo");
    QCoreApplication::setApplicationName("Olvo Studio Bench");

    // The application's own model, preview player included; the project's
    // media do not exist, so the preview stays empty.
    const std::unique_ptr<olvo::StudioModel> studio = olvo::bench::makeStudioModel();
    olvo::StudioModel& model = *studio;
    model.store().loadProject(olvo::bench::makeReferenceProject(kItems));
    olvo::OlvoMcp* endpoint = &olvo::bench::endpointOrExit(model);

    const quint16 port = olvo::bench::freeLoopbackPort();
    olvo::LoopbackHttpServer server(port, endpoint->requestHandler(QString::fromLatin1(kToken)));
    olvo::bench::listenOrExit(server);

    const std::string ping = httpRequest(port, R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    const std::string getProject = httpRequest(
        port, R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"get_project","arguments":{}}})");

    const Reply probe = postServed(port, getProject);
    if (probe.status != 200 || probe.body.find("\"isError\":false") == std::string::npos) {
        std::fprintf(stderr, "get_project does not answer here (status %d): %s\n", probe.status,
            probe.body.substr(0, 300).c_str());
        return 1;
    }

    const olvo::Project& project = model.store().project();
    std::printf("MCP endpoint over loopback, one request per connection, %.1f s per row\n", seconds);
    std::printf("project: %d items (%lld clips, %lld overlays, %lld texts, %lld stickers, %lld audio)\n", kItems,
        qlonglong(project.videoClips.size()), qlonglong(project.overlays.size()),
        qlonglong(project.textOverlays.size()), qlonglong(project.stickers.size()),
        qlonglong(project.audioClips.size()));

    measure(port, getProject, kClients, std::min(1.0, seconds)); // warm-up
    print("reference: ping (no tool)", kClients, measure(port, ping, kClients, seconds));
    const olvo::Project reference = model.store().project();
    model.store().loadProject(olvo::Project::makeNew());
    print("reference: get_project, empty", kClients, measure(port, getProject, kClients, seconds));
    model.store().loadProject(reference);
    print("get_project, 500 items", kClients, measure(port, getProject, kClients, seconds));
    print("get_project, 500 items", 1, measure(port, getProject, 1, seconds));

    server.stop();
    return 0;
}
