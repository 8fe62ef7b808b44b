#pragma once

// What the attack benchmarks measure: the peak memory of a process (its
// VmHWM, so each attack runs in a process of its own), the longest the GUI
// thread went without running its event loop (the longest gap between the
// ticks of a 10 ms timer on it), and a driver that runs every attack of a
// program in a child of its own and prints their lines as one table.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <sys/types.h>

namespace olvo::bench {

// The highest resident set of process `pid` (0: this one) so far, in MB;
// -1 when it cannot be read (the process is gone).
inline double peakResidentMegabytes(pid_t pid = 0)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return -1;
}

// Ticks every 10 ms on the thread that makes it (the GUI thread): the
// longest gap between two ticks, less the 10 ms, is the longest the thread
// was kept from its events.
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longestGapMs = std::max(m_longestGapMs, m_sinceTick.restart() - 10);
        });
        m_sinceTick.start();
        m_timer.start();
    }
    qint64 longestBlockMs() const { return std::max<qint64>(0, std::max(m_longestGapMs, m_sinceTick.elapsed() - 10)); }
    void reset()
    {
        m_longestGapMs = 0;
        m_sinceTick.restart();
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longestGapMs = 0;
};

// Runs `program` once per attack, as `program --attack NAME extra...`, and
// passes on what each prints (one line of the table), after `header`.
inline void runEachAttack(const QString& program, const QStringList& attacks, const QString& header,
                          const QStringList& extra = {})
{
    std::printf("%s\n", qPrintable(header));
    std::fflush(stdout);
    for (const QString& name : attacks) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(program, QStringList{QStringLiteral("--attack"), name} + extra);
        child.waitForFinished(-1);
        const QByteArray line = child.readAllStandardOutput();
        if (line.trimmed().isEmpty())
            std::printf("%-28s (no figures: exit %d)\n", qPrintable(name), child.exitCode());
        else
            std::printf("%s", line.constData());
        std::fflush(stdout);
    }
}

} // namespace olvo::bench
