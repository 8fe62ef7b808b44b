#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace olvo {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread, so
// that the application can quit through its ordinary path (which saves the
// open project). The handler only writes a byte to a socket pair. One
// instance per process.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPending();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace olvo
