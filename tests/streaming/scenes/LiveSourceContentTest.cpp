// The pictures of sources: image files read through their bookmark, text
// tiles sized by the canvas, and colours written back as text.
#include "streaming/scenes/LiveColor.h"
#include "streaming/scenes/LiveSource.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace olvo {
namespace {

LiveSource textSource(const QString& text, double fontSize)
{
    LiveSource source;
    source.kind = LiveSource::Kind::text;
    source.text = text;
    source.fontSize = fontSize;
    return source;
}

TEST(LiveSourceContentTest, ColoursRoundTripAsUpperCaseHex)
{
    EXPECT_EQ(liveHexString(liveColorFromHex(QStringLiteral("#fd2959"))), QStringLiteral("#FD2959"));
    EXPECT_EQ(liveHexString(QColor::fromRgbF(0.5F, 0, 1)), QStringLiteral("#8000FF")) << "halves round away from zero";
    EXPECT_EQ(liveHexString(QColor::fromHsv(0, 255, 255)), QStringLiteral("#FF0000")) << "converted to RGB first";
}

TEST(LiveSourceContentTest, ImagesAreReadThroughTheBookmarkOrNotAtAll)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString picture = folder.filePath(QStringLiteral("logo.png"));
    QImage made(40, 10, QImage::Format_RGB32);
    made.fill(Qt::green);
    ASSERT_TRUE(made.save(picture));
    const QString tooLarge = folder.filePath(QStringLiteral("wide.png"));
    QImage wide(LiveSource::maxPictureSide + 1, 2, QImage::Format_RGB32);
    wide.fill(Qt::black);
    ASSERT_TRUE(wide.save(tooLarge));
    const QString notAnImage = folder.filePath(QStringLiteral("notes.png"));
    QFile text(notAnImage);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    LiveSource source;
    source.kind = LiveSource::Kind::image;
    EXPECT_FALSE(source.loadImage()) << "no bookmark";

    source.imageBookmark = LiveSource::bookmarkFor(picture);
    const std::optional<QImage> image = source.loadImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(40, 10));

    for (const QByteArray& bookmark : {LiveSource::bookmarkFor(tooLarge), LiveSource::bookmarkFor(notAnImage),
                                       folder.path().toUtf8(), QByteArray("relative/logo.png")}) {
        source.imageBookmark = bookmark;
        EXPECT_FALSE(source.loadImage()) << bookmark.toStdString();
    }
    source.imageBookmark = LiveSource::bookmarkFor(picture);
    QFile::remove(picture);
    EXPECT_FALSE(source.loadImage()) << "the file was deleted";
}

TEST(LiveSourceContentTest, TextTilesScaleWithTheCanvasHeight)
{
    const LiveSource source = textSource(QStringLiteral("Your text"), 64);
    const std::optional<QImage> full = source.renderText(1080);
    const std::optional<QImage> small = source.renderText(720);
    ASSERT_TRUE(full);
    ASSERT_TRUE(small);
    // 22.4 pixels of margin on each side at 1080.
    EXPECT_GT(full->width(), full->height());
    EXPECT_GE(full->height(), 64 + 2 * 22);
    EXPECT_NEAR(double(small->width()) / full->width(), 720.0 / 1080, 0.03);
    EXPECT_NEAR(double(small->height()) / full->height(), 720.0 / 1080, 0.03);

    // The letters are drawn in the text colour, the corners left clear.
    LiveSource yellow = source;
    yellow.textColorHex = QStringLiteral("#FFFF00");
    const QImage letters = *yellow.renderText(1080);
    bool sawYellow = false;
    for (int y = 0; y < letters.height() && !sawYellow; ++y)
        for (int x = 0; x < letters.width() && !sawYellow; ++x)
            sawYellow = letters.pixel(x, y) == qRgb(255, 255, 0);
    EXPECT_TRUE(sawYellow);
    EXPECT_EQ(qAlpha(letters.pixel(0, 0)), 0);

    // With a background the box covers the tile, its corners rounded.
    LiveSource boxed = source;
    boxed.textBackgroundHex = QStringLiteral("#102030");
    const QImage tile = *boxed.renderText(1080);
    EXPECT_EQ(tile.pixel(tile.width() / 2, 3), qRgb(0x10, 0x20, 0x30));
    EXPECT_EQ(qAlpha(tile.pixel(0, 0)), 0);
}

TEST(LiveSourceContentTest, EdgeTextsStillGiveTilesUnlessTooLarge)
{
    // An empty text is drawn as a space, with its box.
    LiveSource empty = textSource(QString(), 64);
    empty.textBackgroundHex = QStringLiteral("#000000");
    const std::optional<QImage> blank = empty.renderText(1080);
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->pixel(blank->width() / 2, blank->height() / 2), qRgb(0, 0, 0));

    // A tiny size keeps a 6-pixel font but a margin of s × 0.35.
    const std::optional<QImage> tiny = textSource(QStringLiteral("Hi"), 4).renderText(720);
    ASSERT_TRUE(tiny);
    EXPECT_LT(tiny->height(), 12);

    // A tile beyond the largest picture side is not allocated.
    EXPECT_FALSE(textSource(QStringLiteral("Far too wide a line of text"), 1000).renderText(8192));
    EXPECT_FALSE(textSource(QStringLiteral("x"), 64).renderText(std::numeric_limits<double>::infinity()));
}

} // namespace
} // namespace olvo
