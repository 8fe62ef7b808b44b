/*
 * Encodes still images into short H.264 clips and reads the files back to check them. Packet times
 * come from ffprobe, while size, length and pixels come through MediaAsset and AssetFrameReader.
 * The fixture gives each test a temporary folder of its own, and leftovers() lists it to show
 * whether a failed encoding left a file behind. Most encodings run directly through encodeNow();
 * the last one goes through encode() and its future.
 */
#include "engine/StillClipEncoder.h"
#include "engine/MediaHelperTestSupport.h"
#include "platform/media/AssetFrameReader.h"
#include "platform/media/MediaFixtures.h"
#include "platform/system/TemporaryFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>

#include <cmath>
#include <functional>
#include <limits>

namespace olvo {
namespace {

using EncodeKind = StillClipEncoder::EncodeError::Kind;

// The presentation times of a file's video packets, as ffprobe reads them.
std::vector<double> pictureTimes(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v", "-show_entries", "packet=pts_time", "-of", "csv=p=0", path});
    // If ffprobe cannot run, there is no output and the list stays empty. The callers assert the
    // count before they index the list, so that shows as a failed test and not as a bad read.
    probe.waitForFinished(30000);
    std::vector<double> times;
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            times.push_back(line.trimmed().toDouble());
    }
    // Packets are listed in the order they are stored, which need not be the order they are shown
    // in.
    std::sort(times.begin(), times.end());
    return times;
}

// Red on the left half, blue on the right.
QImage halves(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the image is returned.
    QPainter(&image).fillRect(QRect(0, 0, size.width() / 2, size.height()), Qt::red);
    return image;
}

EncodeKind encodeFailureOf(const std::function<void()>& action)
{
    return test::failureKind<StillClipEncoder::EncodeError>(action);
}

class StillClipEncoderTest : public testing::Test {
protected:
    QStringList leftovers() const { return QDir(dir.filePath(QStringLiteral("tmp"))).entryList(QDir::Files); }
    VideoFrame pictureAt(const QUrl& url, double seconds) const
    {
        AssetFrameReader reader(std::make_shared<MediaAsset>(url), 1);
        return reader.frameAt(MediaTime::fromSeconds(seconds));
    }

    test::TempDir dir;
    // Must stay below dir: members are built in order, and this one takes its folder from dir.
    TemporaryFiles files{dir.filePath(QStringLiteral("tmp"))};
};

TEST_F(StillClipEncoderTest, FrameSizeHasEvenSidesAndTheLongerAtMost1080)
{
    // A longer side above 1080 is scaled to 1080, then sides go down to an even number, but not
    // below 2. So 1920 × 1080 gives 1080 × 607.5 and ends at 606, and 2161 × 10 gives a height of
    // 4.998 and ends at 4.
    const std::pair<QSizeF, QSize> cases[] = {
        {{4032, 3024}, {1080, 810}},
        {{3024, 4032}, {810, 1080}},
        {{1920, 1080}, {1080, 606}},
        {{600, 400}, {600, 400}},
        {{500, 333}, {500, 332}},
        {{1, 1}, {2, 2}},
        {{1080, 1080}, {1080, 1080}},
        {{2161, 10}, {1080, 4}},
        {{640.5, 360.7}, {640, 360}},
    };
    for (const auto& [image, frame] : cases)
        EXPECT_EQ(StillClipEncoder::frameSize(image), frame) << image.width() << "×" << image.height();
}

TEST_F(StillClipEncoderTest, MakesAClipOfTwoPicturesAtTheStatedSizeAndLength)
{
    const QUrl url = StillClipEncoder::encodeNow(halves(QSize(500, 333)), 3, 30, files);
    const QString path = url.toLocalFile();
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("still-")));
    EXPECT_EQ(QFileInfo(path).suffix(), QStringLiteral("mp4"));
    EXPECT_TRUE(files.contains(path));

    const std::vector<double> times = pictureTimes(path);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[0], 0.0, 1e-6);
    EXPECT_NEAR(times[1], 3.0, 1e-6);
    MediaAsset asset(url);
    const MediaTrack track = asset.tracks(MediaType::video).front();
    EXPECT_EQ(track.codecName, QStringLiteral("h264"));
    EXPECT_EQ(track.naturalSize, QSize(500, 332));
    EXPECT_NEAR(asset.duration().seconds(), 3.0 + 1.0 / 30, 0.002); // the last picture lasts a frame

    // The image stretched over the frame, in its colours.
    for (double at : {0.0, 1.5, 3.0}) {
        const VideoFrame frame = pictureAt(url, at);
        // Row 166 is the middle of 332. Pixels take four bytes with blue first and red third, and
        // x = 100 and x = 400 lie well inside the two halves of a 500-wide frame.
        const uint8_t* left = frame.scanLine(166) + 4 * 100;
        const uint8_t* right = frame.scanLine(166) + 4 * 400;
        EXPECT_GT(left[2], 220);
        EXPECT_LT(left[0], 40);
        EXPECT_GT(right[0], 220);
        EXPECT_LT(right[2], 40);
    }
}

TEST_F(StillClipEncoderTest, BigPicturesAreScaledDownAndTransparencyShowsBlack)
{
    QImage photo(QSize(1620, 1215), QImage::Format_ARGB32_Premultiplied); // 4:3, scaled to 1080 × 810
    photo.fill(Qt::transparent);
    // Scaled by 2/3, this box covers x from 270 to 810 and y from 200 to 610. The point (540, 405)
    // read below is inside it and (20, 20) is in the transparent border.
    QPainter(&photo).fillRect(QRect(405, 300, 810, 615), Qt::green);
    const QUrl url = StillClipEncoder::encodeNow(photo, 1, 25, files);
    EXPECT_EQ(MediaAsset(url).tracks(MediaType::video).front().naturalSize, QSize(1080, 810));
    const VideoFrame frame = pictureAt(url, 0);
    const uint8_t* corner = frame.scanLine(20) + 4 * 20;
    const uint8_t* middle = frame.scanLine(405) + 4 * 540;
    EXPECT_LT(corner[0] + corner[1] + corner[2], 40);
    EXPECT_GT(middle[1], 220);
    EXPECT_LT(middle[2], 40);
    const std::vector<double> times = pictureTimes(url.toLocalFile());
    ASSERT_EQ(times.size(), 2u);
    EXPECT_NEAR(times[1], 1.0, 1e-6);

    // A picture of a high-density screen counts in points.
    QImage retina = halves(QSize(200, 100));
    retina.setDevicePixelRatio(2);
    EXPECT_EQ(MediaAsset(StillClipEncoder::encodeNow(retina, 1, 30, files)).tracks().front().naturalSize, QSize(100, 50));
}

TEST_F(StillClipEncoderTest, EachEncodingMakesANewFileAndFailuresLeaveNone)
{
    const QImage image = halves(QSize(64, 64));
    const QUrl first = StillClipEncoder::encodeNow(image, 1, 30, files);
    const QUrl second = StillClipEncoder::encodeNow(image, 1, 30, files);
    EXPECT_NE(first, second);
    EXPECT_EQ(leftovers().size(), 2);
    // Both files go now, so that whatever leftovers() finds at the end comes from a failed
    // encoding.
    QFile::remove(first.toLocalFile());
    QFile::remove(second.toLocalFile());

    EXPECT_EQ(encodeFailureOf([&] { StillClipEncoder::encodeNow(QImage(), 3, 30, files); }), EncodeKind::pixelBufferFailed);
    // The last pair is a positive length that is still refused: 0.001 s is far less than one frame
    // of 1/30 s.
    for (const auto& [duration, fps] : std::vector<std::pair<double, int>>{
             {0, 30}, {-1, 30}, {std::nan(""), 30}, {std::numeric_limits<double>::infinity(), 30}, {3, 0}, {3, -30}, {0.001, 30}}) {
        EXPECT_EQ(encodeFailureOf([&] { StillClipEncoder::encodeNow(image, duration, fps, files); }), EncodeKind::writerFailed) << duration << " " << fps;
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    // No TemporaryFiles is passed here and the file lands in the shared one, outside the fixture's
    // folder, so the test removes it itself.
    const QUrl viaWorker = StillClipEncoder::encode(image, 1, 30).result();
    EXPECT_TRUE(TemporaryFiles::shared().contains(viaWorker.toLocalFile()));
    QFile::remove(viaWorker.toLocalFile());
}

} // namespace
} // namespace olvo
