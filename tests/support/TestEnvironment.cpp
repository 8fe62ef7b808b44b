#include "support/TestEnvironment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>

namespace olvo::test {

namespace {

void loadEnvFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        qputenv(line.left(eq).constData(), line.mid(eq + 1));
    }
}

QString makePrivateDir(const QString& parent, const char* templateName)
{
    QDir().mkpath(parent);
    QByteArray pattern = (parent + "/" + templateName + "XXXXXX").toLocal8Bit();
    char* made = ::mkdtemp(pattern.data());
    if (!made)
        return {};
    ::chmod(made, 0700);
    return QString::fromLocal8Bit(made);
}

} // namespace

void prepareTestEnvironment()
{
    const QByteArray servicesDir = qgetenv("OLVO_TEST_SERVICES_DIR");
    const QString base = servicesDir.isEmpty() ? QDir::tempPath() + "/olvo-tests"
                                               : QString::fromLocal8Bit(servicesDir) + "/processes";

    // Each test process gets its own HOME and runtime folder; they stay behind
    // under the build tree for inspection and are cleared by the next configure.
    const QString home = makePrivateDir(base, "home-");
    if (!home.isEmpty()) {
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home + "/.config").toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home + "/.local/share").toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (home + "/.cache").toLocal8Bit());
        const QString runtime = makePrivateDir(home, "runtime-");
        if (!runtime.isEmpty())
            qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    // Only the services this test asked for: a test that needs none must not
    // silently lean on one that another test happened to start.
    if (!servicesDir.isEmpty()) {
        const QDir dir(QString::fromLocal8Bit(servicesDir));
        const QStringList wanted = qEnvironmentVariable("OLVO_TEST_SERVICES").split(',', Qt::SkipEmptyParts);
        for (const QString& service : wanted)
            loadEnvFile(dir.filePath(service + ".env"));
    }
}

} // namespace olvo::test
