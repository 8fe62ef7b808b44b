#include "studio/import/VideoFile.h"

#include "platform/media/MediaFixtures.h"
#include "platform/system/TemporaryFiles.h"
#include "studio/import/FileCopy.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace olvo {
namespace {

class VideoFileTest : public ::testing::Test {
protected:
    QByteArray contents(const QString& path) const
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    test::TempDir dir;
    TemporaryFiles files{dir.filePath(QStringLiteral("tmp"))};
};

TEST_F(VideoFileTest, ReceivedFileIsACopyNamedByAUuidWithItsExtensionAsItWas)
{
    const QString source = dir.filePath(QStringLiteral("Holiday Clip.MOV"));
    ASSERT_TRUE(QFile::copy(test::countingVideo({}), source));

    const VideoFile received = VideoFile::receive(QUrl::fromLocalFile(source), files);
    const QString copy = received.url.toLocalFile();
    EXPECT_TRUE(files.contains(copy));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.MOV$"))
                    .match(QFileInfo(copy).fileName())
                    .hasMatch())
        << copy.toStdString();
    EXPECT_EQ(contents(copy), contents(source));
    EXPECT_NE(VideoFile::receive(QUrl::fromLocalFile(source), files).url, received.url);

    EXPECT_EQ(VideoFile::copyName(QStringLiteral("noextension"), QStringLiteral("ABC")), QStringLiteral("ABC"));
}

TEST_F(VideoFileTest, FileThatCannotBeCopiedFailsWithTheSystemsWords)
{
    try {
        VideoFile::receive(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.mp4"))), files);
        ADD_FAILURE() << "received a missing file";
    } catch (const FileCopy::CopyError& error) {
        EXPECT_EQ(error.kind(), FileCopy::CopyError::Kind::failed);
        EXPECT_FALSE(error.detail().isEmpty());
    }
    try {
        VideoFile::receive(QUrl::fromLocalFile(QStringLiteral("/dev/zero")), files);
        ADD_FAILURE() << "received a device";
    } catch (const FileCopy::CopyError& error) {
        EXPECT_EQ(error.kind(), FileCopy::CopyError::Kind::notRegularFile);
    }
}

TEST_F(VideoFileTest, DragDataCarriesTheFileAndOnlyMoviesAreReceived)
{
    const QString movie = test::countingVideo({});
    const std::unique_ptr<QMimeData> sent(VideoFile{QUrl::fromLocalFile(movie)}.toMimeData());
    EXPECT_EQ(sent->urls(), QList<QUrl>{QUrl::fromLocalFile(movie)});

    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("words");
    file.close();

    QMimeData mixed;
    mixed.setUrls({QUrl(QStringLiteral("https://example.com/a.mp4")), QUrl::fromLocalFile(notes),
                   QUrl::fromLocalFile(movie)});
    const std::optional<VideoFile> received = VideoFile::receive(&mixed, files);
    ASSERT_TRUE(received);
    EXPECT_EQ(contents(received->url.toLocalFile()), contents(movie));

    QMimeData onlyText;
    onlyText.setUrls({QUrl::fromLocalFile(notes)});
    EXPECT_FALSE(VideoFile::receive(&onlyText, files).has_value());
    EXPECT_FALSE(VideoFile::receive(nullptr, files).has_value());
}

} // namespace
} // namespace olvo
