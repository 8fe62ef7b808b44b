// How the automation server answers a ping while crowds of connections hold
// it, and when it lets idle connections go. The server (the studio model's
// own endpoint behind a token of its own) runs in this process; the clients
// run in a child process, so that they do not share its descriptor limit.
//
//   olvo-bench-http-crowd [--descriptors SOFT[:HARD]] [rounds, default 3]
//
// --descriptors: the server process's descriptor limits, e.g. 1024 as on a
// desktop session (whose hard limit is far higher), or 1024:1024 where the
// server cannot raise it; by default the limits it was started with. The
// limits are printed before the server starts and once it listens.
//
// Each round prints, for 200, 400 and 800 idle connections that send
// nothing: the time five pings took one after another (median and longest),
// and how many idle connections were answered 408 and how long after their
// connect (median and longest). Then the same pings while 40 clients send
// their requests a byte every 100 ms; then a storm of ten bursts of 200 whole
// tools/call requests, one right after another, with pings sent one after
// another from beside it: each status's share, for the pings and for the
// bursts' requests, and the pings' longest time.
#include "McpBenchSupport.h"
#include "automation/HttpTestClient.h"
#include "document/ReferenceProject.h"

#include "automation/LoopbackHttpServer.h"
#include "automation/OlvoMcp.h"
#include "automation/PluginHost.h"
#include "document/EditorStore.h"
#include "studio/StudioModel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

QByteArray httpRequest(const QByteArray& body)
{
    return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nAuthorization: Bearer " +
           QByteArray(kToken) + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

const QByteArray& pingRequest()
{
    static const QByteArray request = httpRequest(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    return request;
}

int statusOf(const QByteArray& answer)
{
    return answer.startsWith("HTTP/1.1 ") && answer.size() > 12 ? answer.mid(9, 3).toInt() : 0;
}

double ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double longest(const std::vector<double>& values)
{
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

struct Ping {
    int status = 0;
    double milliseconds = 0;
};

// One ping on a connection of its own, from connect to the server's close.
Ping ping(quint16 port)
{
    const Clock::time_point start = Clock::now();
    olvo::test::RawClient client(port);
    client.send(pingRequest());
    const QByteArray answer = client.readUntilClosed(120s);
    return Ping{statusOf(answer), ms(Clock::now() - start)};
}

std::vector<double> pings(quint16 port, int count)
{
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const Ping answer = ping(port);
        times.push_back(answer.status == 200 ? answer.milliseconds : -1);
    }
    return times;
}

void idleRound(quint16 port, int count)
{
    struct Idle {
        std::unique_ptr<olvo::test::RawClient> client;
        Clock::time_point connected;
        double answeredAfter = -1;
        int status = 0;
    };
    std::vector<Idle> idle(static_cast<std::size_t>(count));
    for (Idle& one : idle) {
        one.client = std::make_unique<olvo::test::RawClient>(port);
        one.connected = Clock::now();
    }
    std::this_thread::sleep_for(200ms);
    const std::vector<double> times = pings(port, 5);

    // Every idle connection until the server has closed it.
    const Clock::time_point end = Clock::now() + 60s;
    for (bool open = true; open && Clock::now() < end;) {
        open = false;
        for (Idle& one : idle) {
            if (one.answeredAfter >= 0)
                continue;
            if (one.client->closedByServer()) {
                one.answeredAfter = ms(Clock::now() - one.connected);
                one.status = statusOf(one.client->readUntilClosed(0ms));
            } else {
                open = true;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    std::vector<double> after;
    int timedOut = 0;
    for (const Idle& one : idle) {
        if (one.status == 408) {
            ++timedOut;
            after.push_back(one.answeredAfter);
        }
    }
    std::printf("%-22s %10.1f %10.1f %8d/%-5d %10.0f %10.0f\n", (std::to_string(count) + " idle").c_str(),
                median(times), longest(times), timedOut, count, median(after), longest(after));
    std::fflush(stdout);
}

void slowRound(quint16 port)
{
    std::atomic<bool> stop{false};
    std::atomic<bool> trickling{false};
    std::thread attack([&] {
        std::vector<std::unique_ptr<olvo::test::RawClient>> slow;
        for (int i = 0; i < 40; ++i)
            slow.push_back(std::make_unique<olvo::test::RawClient>(port));
        const QByteArray& request = pingRequest();
        for (qsizetype sent = 0; !stop && sent < request.size(); ++sent) {
            for (const auto& client : slow)
                client->send(request.sliced(sent, 1));
            trickling = true;
            std::this_thread::sleep_for(100ms);
        }
    });
    while (!trickling)
        std::this_thread::sleep_for(5ms);
    // Past the second after which a late head may give way.
    std::this_thread::sleep_for(1500ms);
    const std::vector<double> times = pings(port, 5);
    stop = true;
    attack.join();
    std::printf("%-22s %10.1f %10.1f\n", "40 slow", median(times), longest(times));
    std::fflush(stdout);
}

void stormRound(quint16 port)
{
    const QByteArray call = httpRequest(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_texts"}})");
    std::atomic<bool> storming{true};
    std::map<int, int> pingStatuses;
    std::vector<double> pingTimes;
    std::thread pinger([&] {
        while (storming) {
            const Ping answer = ping(port);
            ++pingStatuses[answer.status];
            pingTimes.push_back(answer.milliseconds);
        }
    });
    std::map<int, int> burstStatuses;
    int requests = 0;
    for (int burst = 0; burst < 10; ++burst) {
        for (const olvo::test::BurstAnswer& answer :
             olvo::test::burstOfRequests(port, 200, [&](int) { return call; }, 120s)) {
            ++burstStatuses[statusOf(answer.bytes)];
            ++requests;
        }
    }
    storming = false;
    pinger.join();
    int pingCount = 0;
    for (const auto& [status, n] : pingStatuses)
        pingCount += n;
    const auto share = [](std::map<int, int>& statuses, int status, int total) {
        return total == 0 ? 0.0 : 100.0 * statuses[status] / total;
    };
    std::printf("%-22s pings %d: 200 %.1f %%, 503 %.1f %%, longest %.1f ms; requests %d: 200 %.1f %%, 503 %.1f %%, "
                "408 %.1f %%\n",
                "storm of 10 x 200", pingCount, share(pingStatuses, 200, pingCount),
                share(pingStatuses, 503, pingCount), longest(pingTimes), requests,
                share(burstStatuses, 200, requests), share(burstStatuses, 503, requests),
                share(burstStatuses, 408, requests));
    std::fflush(stdout);
}

int runClients(quint16 port, int rounds)
{
    // Until the server listens.
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (olvo::test::RawClient(port).isConnected())
            break;
        std::this_thread::sleep_for(100ms);
    }
    std::printf("%-22s %10s %10s %14s %10s %10s\n", "", "ping ms", "longest", "408", "408 after", "longest");
    std::printf("%-22s %10s %10s %14s %10s %10s\n", "", "(median)", "", "", "connect ms", "");
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d\n", round);
        for (const int count : {200, 400, 800}) {
            idleRound(port, count);
            std::this_thread::sleep_for(1s);
        }
        slowRound(port);
        std::this_thread::sleep_for(1s);
        stormRound(port);
        std::this_thread::sleep_for(2s);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    rlim_t descriptors = 0;
    rlim_t hardDescriptors = 0;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--descriptors" && i + 1 < argc) {
            const std::string limits = argv[++i];
            descriptors = rlim_t(std::atoll(limits.c_str()));
            if (const std::size_t colon = limits.find(':'); colon != std::string::npos)
                hardDescriptors = rlim_t(std::atoll(limits.c_str() + colon + 1));
        } else {
            rounds = std::max(1, std::atoi(argv[i]));
        }
    }

    const quint16 port = olvo::bench::freeLoopbackPort();
    const pid_t clients = ::fork();
    if (clients < 0)
        return 1;
    if (clients == 0)
        ::_exit(runClients(port, rounds));

    if (descriptors > 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        if (hardDescriptors > 0)
            limit.rlim_max = std::min(hardDescriptors, limit.rlim_max);
        limit.rlim_cur = std::min(descriptors, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const auto printLimits = [](const char* when) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        std::printf("server's descriptor limits %s: %llu (hard %llu)\n", when,
                    static_cast<unsigned long long>(limit.rlim_cur), static_cast<unsigned long long>(limit.rlim_max));
        std::fflush(stdout);
    };
    printLimits("before the start");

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
    olvo::PluginHost::of(model)->setAllowsEdits(true);
    model.store().loadProject(olvo::bench::makeReferenceProject(20));

    olvo::LoopbackHttpServer server(port, endpoint->requestHandler(QString::fromLatin1(kToken)));
    olvo::bench::listenOrExit(server);
    printLimits("once it listens");

    int status = 0;
    while (::waitpid(clients, &status, WNOHANG) == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    server.stop();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
