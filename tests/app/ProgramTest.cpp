// The program itself: it opens the launch project, autosaves it, and quits
// cleanly on SIGTERM.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

namespace olvo {
namespace {

QStringList projectDocuments(const QString& root)
{
    QStringList found;
    QDirIterator it(root, {QStringLiteral("project.json")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

TEST(ProgramTest, StartsWithTheLaunchProjectOnDiskAndQuitsOnSigterm)
{
    test::TempDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath("no-bus"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(OLVO_STUDIO_EXE), {});
    ASSERT_TRUE(program.waitForStarted(5000));

    QElapsedTimer clock;
    clock.start();
    while (projectDocuments(home.path()).isEmpty() && clock.elapsed() < 10000)
        QThread::msleep(50);
    EXPECT_EQ(projectDocuments(home.path()).size(), 1);

    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

} // namespace
} // namespace olvo
