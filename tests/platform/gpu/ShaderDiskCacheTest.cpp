#include "platform/gpu/ShaderDiskCache.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <string>

namespace olvo {
namespace {

// Mesa maps its cache index into memory; on a full disk a write to a page of
// it that has no disk block yet kills the process with SIGBUS. Each case runs
// a child that mounts a small tmpfs of its own where Mesa keeps the cache.
TEST(ShaderDiskCacheTest, AFullDiskNeverKillsTheProgram)
{
    struct Case {
        const char* mode;
        QString said; // what the child says of the cache
    };
    const Case cases[] = {
        // Too little room from the start: the cache is off for the run.
        {"full-at-start", QStringLiteral("is off for this run: 0 MB free\ncache off\nno index\n")},
        // Room at the start, none a moment later: the index has every block.
        {"fills-later", QStringLiteral("cache on\nindex whole\n")},
    };
    for (const Case& c : cases) {
        test::TempDir mountPoint;
        QProcess child;
        child.start(QStringLiteral(OLVO_SHADER_CACHE_CHILD), {QString::fromLatin1(c.mode), mountPoint.path()});
        ASSERT_TRUE(child.waitForFinished(120000)) << c.mode;
        const std::string out = child.readAllStandardOutput().toStdString();
        const std::string err = child.readAllStandardError().toStdString();
        if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 77)
            GTEST_SKIP() << "this machine lets a test mount no file system of its own";
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << c.mode << " died\n" << out << err;
        ASSERT_EQ(child.exitCode(), 0) << c.mode << "\n" << out << err;
        EXPECT_NE(out.find(c.said.toStdString()), std::string::npos) << c.mode << "\n" << out;
    }
}

} // namespace
} // namespace olvo
