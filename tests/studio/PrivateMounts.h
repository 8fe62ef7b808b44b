#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <unistd.h>

namespace olvo::test {

// A test that mounts file systems (a small tmpfs, a read-only bind) that no
// one else sees and that vanish with it runs again, alone, in a child
// process with a mount namespace of its own (`unshare --mount`), and does
// its work there:
//
//     OLVO_RUN_IN_PRIVATE_MOUNTS();
//     ... mounts and the test's work ...
//
// The calling process runs that child and expects it to pass; the test is
// skipped where no mount namespace can be made (not root, no unshare).
#define OLVO_RUN_IN_PRIVATE_MOUNTS()                                                  \
    if (!::olvo::test::isInPrivateMounts()) {                                          \
        if (!::olvo::test::canMakePrivateMounts())                                     \
            GTEST_SKIP() << "no mount namespace can be made here";                     \
        ::olvo::test::runInPrivateMounts();                                            \
        return;                                                                        \
    }

inline constexpr char privateMountsMarker[] = "OLVO_TEST_PRIVATE_MOUNTS";

inline bool isInPrivateMounts()
{
    return qEnvironmentVariableIsSet(privateMountsMarker);
}

inline bool canMakePrivateMounts()
{
    return ::geteuid() == 0
        && QProcess::execute(QStringLiteral("unshare"), {"--mount", "--propagation", "private", "true"}) == 0;
}

inline void runInPrivateMounts()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(privateMountsMarker), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("unshare"),
                {"--mount", "--propagation", "private", "--", QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(child.waitForFinished(300000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << "the test failed in its own mount namespace (its output is above)";
}

// Mounts a tmpfs of `megabytes` on `folder`; for a test in private mounts.
inline void mountSmallDisk(const QString& folder, int megabytes)
{
    const QByteArray options = "size=" + QByteArray::number(megabytes) + "m";
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()), 0);
}

} // namespace olvo::test
