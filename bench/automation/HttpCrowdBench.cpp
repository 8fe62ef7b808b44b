// How the automation server answers a ping while crowds of connections hold
// it, and when it lets idle connections go. The server (the studio model's
// own endpoint behind a token of its own) runs in this process; the clients
// run in a child process, so that they do not share its descriptor limit.
//
//   olvo-bench-http-crowd [--descriptors SOFT[:HARD]] [rounds, default 3]
//   olvo-bench-http-crowd [--descriptors SOFT[:HARD]] --held [--slow] [--clients N, default 4500]
//                         [--seconds S, default 120]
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
//
// --held: a crowd of N connections holds the server at its limit, each one
// the server closes replaced at once by a new one; they send nothing, or with
// --slow a byte of a head that never ends every second. Once the server
// turns the crowd away, for S seconds: a ping after another, each allowed
// 20 s, half a second apart, and beside them rounds of the project tools
// list_projects, open_project, get_frame and save, each allowed 120 s. It
// prints how many were answered (pings within a second too), their median
// and longest time, and how the crowd was closed.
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
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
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

// One request on a connection of its own, made without waiting and written
// the moment it stands: the status (0: none within the wait), the time from
// connect to the server's close, and the bytes.
struct Answer {
    int status = 0;
    double milliseconds = 0;
    QByteArray bytes;
};

Answer call(quint16 port, const QByteArray& request, std::chrono::milliseconds wait)
{
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + wait;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const olvo::UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
    Answer answer;
    bool open = fd.isValid() && (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
                                 errno == EINPROGRESS);
    qsizetype sent = 0;
    while (open && Clock::now() < end) {
        const bool writing = sent < request.size();
        pollfd polled{.fd = fd.get(), .events = short(writing ? POLLOUT : POLLIN), .revents = 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (::poll(&polled, 1, int(std::max<qint64>(1, left.count()))) <= 0)
            continue;
        if (writing) {
            const ssize_t count =
                ::send(fd.get(), request.constData() + sent, std::size_t(request.size() - sent), MSG_NOSIGNAL);
            if (count > 0)
                sent += count;
            open = count > 0 || errno == EAGAIN || errno == EINTR;
            continue;
        }
        char chunk[65536];
        const ssize_t count = ::recv(fd.get(), chunk, sizeof chunk, 0);
        if (count > 0)
            answer.bytes.append(chunk, count);
        else if (!(count < 0 && (errno == EAGAIN || errno == EINTR)))
            open = false, answer.status = statusOf(answer.bytes);
    }
    answer.milliseconds = ms(Clock::now() - start);
    return answer;
}

QByteArray toolCall(const char* name, const QByteArray& arguments = "{}")
{
    return httpRequest(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + QByteArray(name) +
                       R"(","arguments":)" + arguments + "}}");
}

void printAnswers(const char* name, const std::vector<Answer>& answers)
{
    std::vector<double> times;
    std::map<int, int> statuses;
    int withinASecond = 0;
    for (const Answer& answer : answers) {
        ++statuses[answer.status];
        if (answer.status == 200) {
            times.push_back(answer.milliseconds);
            withinASecond += answer.milliseconds <= 1000;
        }
    }
    std::printf("%-14s %4zu calls, answered %4zu (within 1 s: %4d), median %8.1f ms, longest %8.1f ms; statuses:",
                name, answers.size(), times.size(), withinASecond, median(times), longest(times));
    for (const auto& [status, n] : statuses)
        std::printf(" %s %d", status == 0 ? "none" : std::to_string(status).c_str(), n);
    std::printf("\n");
}

int runHeld(quint16 port, int count, bool slow, int seconds)
{
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (int attempt = 0; attempt < 600 && call(port, pingRequest(), 1s).status == 0; ++attempt)
        std::this_thread::sleep_for(100ms);
    // A saved project to list and open.
    call(port, toolCall("save"), 60s);
    static const QRegularExpression uuid(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}"));
    const QByteArray project =
        uuid.match(QString::fromUtf8(call(port, toolCall("list_projects"), 60s).bytes)).captured().toUtf8();
    const Answer quiet = call(port, pingRequest(), 20s);
    std::printf("ping before the crowd: %d in %.1f ms; project to open: %s\n", quiet.status, quiet.milliseconds,
                project.isEmpty() ? "none listed" : project.constData());

    olvo::test::ClientCrowd crowd(port, count, slow, 1s, std::chrono::seconds(seconds + 600));
    const Clock::time_point gathering = Clock::now();
    if (!crowd.waitUntilTurnedAway(120s))
        std::printf("the server never turned the crowd away\n");
    std::printf("%s crowd of %d turned away after %.0f ms\n", slow ? "slow" : "idle", count,
                ms(Clock::now() - gathering));
    std::fflush(stdout);

    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<Answer> pings;
    std::thread pinging([&] {
        while (Clock::now() < end) {
            pings.push_back(call(port, pingRequest(), 20s));
            std::this_thread::sleep_for(500ms);
        }
    });
    const std::vector<std::pair<const char*, QByteArray>> round = {
        {"list_projects", toolCall("list_projects")},
        {"open_project", toolCall("open_project", R"({"id":")" + project + R"("})")},
        {"get_frame", toolCall("get_frame", R"({"time":1,"width":320})")},
        {"save", toolCall("save")},
    };
    std::map<std::string, std::vector<Answer>> tools;
    do {
        for (const auto& [name, request] : round) {
            Answer answer = call(port, request, 120s);
            // Answered, but with the tool's own error.
            if (answer.status == 200 && answer.bytes.contains("\"isError\":true"))
                answer.status = -1;
            tools[name].push_back(answer);
        }
    } while (Clock::now() < end);
    pinging.join();

    printAnswers("ping", pings);
    for (const auto& [name, request] : round)
        printAnswers(name, tools[name]);
    std::printf("(status -1: a result with isError; none: no answer within the wait)\n");
    for (const auto& [name, answers] : tools) {
        if (!answers.empty() && answers.front().status == -1)
            std::printf("%s's error: %s\n", name.c_str(),
                        answers.front().bytes.mid(answers.front().bytes.indexOf("\r\n\r\n") + 4, 300).constData());
    }
    std::printf("crowd closed with:");
    for (const auto& [status, n] : crowd.closedWith())
        std::printf(" %s %d", status == 0 ? "no answer" : std::to_string(status).c_str(), n);
    std::printf("\n");
    std::fflush(stdout);
    return 0;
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
    bool held = false;
    bool slow = false;
    int crowd = 4500;
    int seconds = 120;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--descriptors" && i + 1 < argc) {
            const std::string limits = argv[++i];
            descriptors = rlim_t(std::atoll(limits.c_str()));
            if (const std::size_t colon = limits.find(':'); colon != std::string::npos)
                hardDescriptors = rlim_t(std::atoll(limits.c_str() + colon + 1));
        } else if (argument == "--held") {
            held = true;
        } else if (argument == "--slow") {
            slow = true;
        } else if (argument == "--clients" && i + 1 < argc) {
            crowd = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--seconds" && i + 1 < argc) {
            seconds = std::max(1, std::atoi(argv[++i]));
        } else {
            rounds = std::max(1, std::atoi(argv[i]));
        }
    }

    const quint16 port = olvo::bench::freeLoopbackPort();
    const pid_t clients = ::fork();
    if (clients < 0)
        return 1;
    if (clients == 0)
        ::_exit(held ? runHeld(port, crowd, slow, seconds) : runClients(port, rounds));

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
