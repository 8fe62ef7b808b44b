/*
 * Checks on a real file system that temporary files come out private to the user, that a folder
 * which is a link or a file is refused, and that names cannot lead outside the folder. Tests build
 * a TemporaryFiles on a path inside a TempDir, call createFile, and then read modes through modeOf
 * or the kind of the thrown error through failureOf. The last test uses the shared instance
 * instead, so it works in the user's cache folder.
 */
#include "platform/system/TemporaryFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace olvo {
namespace {

mode_t modeOf(const QString& path)
{
    // Zeroed, so a failed lstat yields mode 0, which matches neither a folder nor the expected
    // permissions.
    struct stat info {};
    // lstat does not follow links, so a link put in place of a folder would show as a link and
    // fail S_ISDIR.
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode;
}

// Runs the action and gives the kind of error it threw. An exception of another type passes
// through and fails the test.
TemporaryFileError::Kind failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const TemporaryFileError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no TemporaryFileError";
    // Only there to return something: the failure is already recorded, so even a caller expecting
    // createFailed cannot pass.
    return TemporaryFileError::Kind::createFailed;
}

TEST(TemporaryFilesTest, MakesAPrivateFolderAndNewFilesUnderUnpredictableNames)
{
    test::TempDir dir;
    // The test makes none of these three levels, so creating a file has to work when the parents
    // are absent too.
    const TemporaryFiles files(dir.filePath(QStringLiteral("cache/olvo/tmp")));

    QSet<QString> made;
    for (int i = 0; i < 20; ++i) {
        const QString path = files.createFile(QStringLiteral("extracted"), QStringLiteral("m4a"));
        EXPECT_FALSE(made.contains(path));
        made.insert(path);
        EXPECT_TRUE(files.contains(path));
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(QFileInfo(path).size(), 0);
        EXPECT_EQ(modeOf(path) & 0777, 0600u);
        // Prefix, a UUID in upper-case hexadecimal (8-4-4-4-12 digits), then the extension.
        // Static, so the pattern is built once for the 20 rounds.
        static const QRegularExpression name(QStringLiteral("^extracted-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.m4a$"));
        EXPECT_TRUE(name.match(QFileInfo(path).fileName()).hasMatch()) << path.toStdString();
    }
    const mode_t folderMode = modeOf(files.folder());
    EXPECT_TRUE(S_ISDIR(folderMode));
    EXPECT_EQ(folderMode & 0777, 0700u);
    // A path two levels above the folder, sharing only its beginning; the file need not exist for
    // the question.
    EXPECT_FALSE(files.contains(dir.filePath(QStringLiteral("cache/elsewhere.m4a"))));
}

TEST(TemporaryFilesTest, TightensAnOpenFolderOfItsOwn)
{
    test::TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Set explicitly, because the mode mkpath leaves depends on the process's umask.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);

    const TemporaryFiles files(folder);
    const QString path = files.createFile(QStringLiteral("still"), QStringLiteral("mp4"));
    // With the slash, a sibling such as "tmp2" would not count as inside.
    EXPECT_TRUE(path.startsWith(folder + u'/'));
    EXPECT_EQ(modeOf(folder) & 0777, 0700u);
}

TEST(TemporaryFilesTest, RefusesAFolderThatIsALinkOrAFile)
{
    test::TempDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(target));
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    const QString plainFile = dir.filePath(QStringLiteral("file"));
    QFile(plainFile).open(QIODevice::WriteOnly);

    // Built outside failureOf: the constructor accepts the path, and the refusal comes from
    // createFile.
    const TemporaryFiles throughLink(link);
    EXPECT_EQ(failureOf([&] { throughLink.createFile(QStringLiteral("x"), QStringLiteral("m4a")); }),
        TemporaryFileError::Kind::folderNotPrivate);
    // The refusal must come before anything is written through the link.
    EXPECT_TRUE(QDir(target).isEmpty());

    const TemporaryFiles onFile(plainFile);
    EXPECT_EQ(failureOf([&] { onFile.createFile(QStringLiteral("x"), QStringLiteral("m4a")); }),
        TemporaryFileError::Kind::folderNotPrivate);
}

TEST(TemporaryFilesTest, RefusesNamesThatLeaveTheFolder)
{
    test::TempDir dir;
    const TemporaryFiles files(dir.filePath(QStringLiteral("tmp")));
    // A separator in either part, an empty part, or a lone dot as extension; the other part is
    // valid in each row, so it cannot be the cause.
    const std::vector<std::pair<QString, QString>> bad{
        {QStringLiteral("../x"), QStringLiteral("m4a")},
        {QStringLiteral("a/b"), QStringLiteral("m4a")},
        {QStringLiteral(""), QStringLiteral("m4a")},
        {QStringLiteral("voiceover"), QStringLiteral("m4a/x")},
        {QStringLiteral("voiceover"), QStringLiteral("")},
        {QStringLiteral("voiceover"), QStringLiteral(".")},
    };
    for (const auto& [prefix, extension] : bad) {
        EXPECT_EQ(failureOf([&] { files.createFile(prefix, extension); }), TemporaryFileError::Kind::invalidName)
            << prefix.toStdString() << " " << extension.toStdString();
    }
}

TEST(TemporaryFilesTest, SharedFolderLiesInTheUsersCache)
{
    const QString folder = TemporaryFiles::defaultFolder();
    EXPECT_EQ(folder, QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                          + QStringLiteral("/olvo-studio/tmp"));
    const QString path = TemporaryFiles::shared().createFile(QStringLiteral("voiceover"), QStringLiteral("m4a"));
    // No TempDir cleans up here, so the test removes its own file; success also shows that the
    // file existed.
    EXPECT_TRUE(QFile::remove(path));
}

} // namespace
} // namespace olvo
