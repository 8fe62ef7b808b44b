// The program itself: it opens the launch project, autosaves it, and quits
// cleanly on SIGTERM, also while it is still reading the stored projects.
#include "document/Project.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <unistd.h>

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

// Starts the program with `home` as its home folder.
void startProgram(QProcess& program, const test::TempDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + home.filePath("no-bus"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(OLVO_STUDIO_EXE), {});
}

// The processor time the pooled worker threads of process `pid` have used.
double workerSeconds(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double seconds = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + u'/' + task + QStringLiteral("/comm"));
        QFile stat(tasks + u'/' + task + QStringLiteral("/stat"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "Thread (pooled)"
            || !stat.open(QIODevice::ReadOnly))
            continue;
        // After the name in parentheses: state, then 10 fields, then user
        // and system time in clock ticks.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            seconds += double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// A document close to the reader's limits: clips whose volume has as many
// keyframes as a value may hold, nine tenths of the largest document in all.
QByteArray heavyDocument()
{
    Project project = Project::makeNew();
    VideoClip clip;
    for (qsizetype k = 0; k < Project::maxKeyframes; ++k)
        clip.volume.keyframes.append({QUuid::createUuid(), k * 0.001, 0.5, Easing::linear});
    const qint64 clipBytes = [&] {
        Project one = project;
        one.videoClips = {clip};
        return qint64(one.encodeJSON().size());
    }();
    for (qint64 c = 0; c < Project::maxDocumentBytes * 9 / 10 / clipBytes; ++c) {
        clip.id = QUuid::createUuid();
        clip.assetID = QStringLiteral("file:///nowhere/clip-%1.mp4").arg(c);
        clip.timelineRange = {double(c), 1};
        project.videoClips.append(clip);
    }
    return project.encodeJSON();
}

TEST(ProgramTest, StartsWithTheLaunchProjectOnDiskAndQuitsOnSigterm)
{
    test::TempDir home;
    QProcess program;
    startProgram(program, home);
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

// Reading the stored projects at start takes many seconds here (forty
// documents near the reader's limits); a termination signal still ends the
// program at once, with the read stopped after the document in hand.
TEST(ProgramTest, QuitsOnSigtermWhileReadingTheStoredProjects)
{
    test::TempDir home;
    const QString root = home.filePath(QStringLiteral(".local/share/Olvo/Olvo Studio/Projects"));
    const QString first = root + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(QDir().mkpath(first));
    {
        QFile document(first + QStringLiteral("/project.json"));
        ASSERT_TRUE(document.open(QIODevice::WriteOnly));
        const QByteArray bytes = heavyDocument();
        ASSERT_LT(bytes.size(), Project::maxDocumentBytes);
        ASSERT_GT(bytes.size(), Project::maxDocumentBytes / 2);
        document.write(bytes);
    }
    // The same document again in other project folders, as links.
    for (int i = 1; i < 40; ++i) {
        const QString folder = root + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::link(first + QStringLiteral("/project.json"), folder + QStringLiteral("/project.json")));
    }

    QProcess program;
    startProgram(program, home);
    ASSERT_TRUE(program.waitForStarted(5000));
    // The read runs on a worker of the shared pool once the program is up
    // (its signal handler in place): wait until it has worked a little.
    QElapsedTimer waited;
    waited.start();
    while (workerSeconds(program.processId()) < 0.2 && waited.elapsed() < 30000)
        QThread::msleep(20);
    ASSERT_GE(workerSeconds(program.processId()), 0.2) << "the stored projects are not being read";

    QElapsedTimer clock;
    clock.start();
    program.terminate(); // SIGTERM
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    // Allowing for a loaded machine; reading all forty documents takes far longer.
    EXPECT_LT(clock.elapsed(), 5000);
}

} // namespace
} // namespace olvo
