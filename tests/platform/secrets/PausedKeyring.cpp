#include "platform/secrets/PausedKeyring.h"

#include "services/ToolRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <csignal>

namespace olvo::test {

namespace {

QString servicesScript()
{
    return QStringLiteral(OLVO_SOURCE_DIR "/scripts/test-services.sh");
}

// The value of NAME=VALUE in a file of such lines.
QByteArray valueIn(const QString& path, const QByteArray& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(name + ' ') || line.startsWith(name + '='))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

} // namespace

QString PausedKeyring::start()
{
    if (!m_state.isValid())
        return QStringLiteral("no temporary folder");
    const ToolRun run = runTool(servicesScript(), {"start", "secrets", m_state.path()}, {.timeoutMs = 60000});
    if (!run.succeeded())
        return QString::fromStdString(run.describe());
    m_started = true;
    const QByteArray address = valueIn(m_state.filePath("secrets.env"), "DBUS_SESSION_BUS_ADDRESS");
    m_keyring = pid_t(valueIn(m_state.filePath("secrets/pids"), "gnome-keyring-daemon").toLong());
    if (address.isEmpty() || m_keyring <= 0)
        return QStringLiteral("the test services wrote no bus address or keyring process");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    return {};
}

void PausedKeyring::pause()
{
    if (m_keyring > 0)
        ::kill(m_keyring, SIGSTOP);
}

void PausedKeyring::resume()
{
    if (m_keyring > 0)
        ::kill(m_keyring, SIGCONT);
}

// The bus outlives this process: the session bus connection of the keyring
// library ends the process (SIGTERM) when the bus goes away under it. A
// detached shell stops the services once this process has exited.
PausedKeyring::~PausedKeyring()
{
    resume();
    if (!m_started)
        return;
    m_state.setAutoRemove(false);
    const QString script = QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 0.1; done; \"%2\" stop secrets "
                                          "\"%3\"; rm -rf \"%3\"")
                               .arg(QCoreApplication::applicationPid())
                               .arg(servicesScript(), m_state.path());
    QProcess stopper;
    stopper.setProgram(QStringLiteral("/bin/sh"));
    stopper.setArguments({QStringLiteral("-c"), script});
    stopper.setStandardInputFile(QProcess::nullDevice());
    stopper.setStandardOutputFile(QProcess::nullDevice());
    stopper.setStandardErrorFile(QProcess::nullDevice());
    stopper.startDetached();
}

} // namespace olvo::test
