#include "app/TerminationSignals.h"

#include "engine/Exporter.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace olvo {

namespace {

int g_fds[2] = {-1, -1};
// The write end of the running watchdog's pipe.
std::atomic<int> g_watchdogFd{-1};
// Whether a deadline was asked for (by a signal or a quit).
std::atomic<bool> g_deadlineAsked{false};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the watchdog's pipe carries: a signal's number starts the deadline,
// so does quitByte; stopByte ends a watchdog that has none running.
constexpr unsigned char stopByte = 0;
constexpr unsigned char quitByte = 255;

void onSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_fds[0], &byte, 1);
    g_deadlineAsked.store(true, std::memory_order_relaxed);
    [[maybe_unused]] const ssize_t started = ::write(g_watchdogFd.load(std::memory_order_relaxed), &byte, 1);
}

void endProcess(int signalNumber)
{
    std::fprintf(stderr, "Olvo: quitting took too long; the program ends now\n");
    std::fflush(stderr);
    ::_exit(signalNumber == 0 ? 0 : 128 + signalNumber);
}

} // namespace

struct TerminationSignals::Watchdog {
    int pipe[2] = {-1, -1};
    std::chrono::milliseconds deadline;
    std::function<void(int)> onDeadline;
    std::thread thread;

    ~Watchdog()
    {
        for (int fd : pipe) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    void send(unsigned char byte) const { [[maybe_unused]] const ssize_t written = ::write(pipe[1], &byte, 1); }

    // On the watchdog's thread: waits for a start (or a stop), then for the
    // deadline.
    void run()
    {
        unsigned char byte = stopByte;
        for (;;) {
            pollfd waiting{pipe[0], POLLIN, 0};
            if (::poll(&waiting, 1, -1) < 0)
                continue; // interrupted
            if (::read(pipe[0], &byte, 1) == 1)
                break;
        }
        if (byte == stopByte)
            return;
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            std::this_thread::sleep_for(std::max(left, std::chrono::milliseconds(1)));
        }
        // An export still writing never gets to delete its partial file.
        Exporter::removePartialFiles();
        onDeadline(byte == quitByte ? 0 : int(byte));
    }
};

TerminationSignals::TerminationSignals(QObject* parent)
    : TerminationSignals(Options{}, parent)
{
}

TerminationSignals::TerminationSignals(Options options, QObject* parent)
    : QObject(parent)
    , m_watchdog(std::make_shared<Watchdog>())
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0)
        throw std::runtime_error("Olvo: couldn't create the termination signal socket pair");
    if (::pipe2(m_watchdog->pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("Olvo: couldn't create the quit deadline's pipe");
    // A signal never blocks on a full pipe; the watchdog reads one byte.
    ::fcntl(m_watchdog->pipe[1], F_SETFL, O_NONBLOCK);
    m_watchdog->deadline = options.deadline;
    m_watchdog->onDeadline = options.onDeadline ? std::move(options.onDeadline) : endProcess;
    m_watchdog->thread = std::thread([watchdog = m_watchdog] { watchdog->run(); });
    g_deadlineAsked = false;
    g_watchdogFd = m_watchdog->pipe[1];

    m_notifier = std::make_unique<QSocketNotifier>(g_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    if (QCoreApplication* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &TerminationSignals::startDeadline);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    for (int number : kSignals)
        std::signal(number, SIG_DFL);
    g_watchdogFd = -1;
    m_notifier.reset();
    for (int& fd : g_fds) {
        ::close(fd);
        fd = -1;
    }
    // A deadline that runs goes on after this object (the rest of the
    // program is still to be taken down); an idle watchdog ends.
    m_watchdog->send(stopByte);
    if (g_deadlineAsked)
        m_watchdog->thread.detach();
    else
        m_watchdog->thread.join();
}

void TerminationSignals::startDeadline()
{
    g_deadlineAsked = true;
    m_watchdog->send(quitByte);
}

void TerminationSignals::readPending()
{
    unsigned char byte = 0;
    while (::read(g_fds[1], &byte, 1) == 1)
        emit received(byte);
}

} // namespace olvo
