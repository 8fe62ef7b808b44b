#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace olvo {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread, so
// that the application can quit through its ordinary path (which saves the
// open project). The handler only writes a byte to a socket pair. One
// instance per process.
//
// Quitting has a deadline: from a termination signal, or from the moment the
// application is about to quit, the process ends within `deadline` whatever
// its threads are doing (a busy main thread that never reads the signal, a
// decoder that will not stop). A watchdog thread of its own keeps the time;
// the ordinary path has saved the project by then or saves nothing (saves
// replace the file whole, so an interrupted one leaves the last). The
// partial files of exports still running are deleted first.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    struct Options {
        std::chrono::milliseconds deadline{1800};
        // What ends the process when the deadline passes, on the watchdog's
        // thread; null: a line on standard error and _exit with 128 + the
        // signal's number (0 after an ordinary quit).
        std::function<void(int signalNumber)> onDeadline;
    };

    explicit TerminationSignals(QObject* parent = nullptr);
    explicit TerminationSignals(Options options, QObject* parent = nullptr);
    // Stops a watchdog that has no deadline running; one that has is left
    // to end the process.
    ~TerminationSignals() override;

    // Starts the deadline now (once; later calls change nothing), as a
    // termination signal and the application's aboutToQuit do.
    void startDeadline();

signals:
    void received(int signalNumber);

private:
    void readPending();

    std::unique_ptr<QSocketNotifier> m_notifier;
    struct Watchdog;
    std::shared_ptr<Watchdog> m_watchdog;
};

} // namespace olvo
