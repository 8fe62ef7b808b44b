// FFmpeg's own messages: its warnings and errors become our diagnostic lines
// on standard output; nothing of it reaches standard error, and its
// information (an encoder's statistics) is dropped.
#include "platform/media/AssetFrameReader.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaFixtures.h"
#include "platform/media/MediaWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <string>

namespace olvo {
namespace {

// Everything written to standard output and standard error (by any thread,
// any library) from its making to finish().
class CapturedOutput {
public:
    CapturedOutput()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~CapturedOutput() { finish(); }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_out = testing::internal::GetCapturedStdout();
        m_err = testing::internal::GetCapturedStderr();
    }

    const std::string& out() const { return m_out; }
    const std::string& err() const { return m_err; }

private:
    bool m_finished = false;
    std::string m_out;
    std::string m_err;
};

class FfmpegLogTest : public testing::Test {
protected:
    test::TempDir dir;
};

TEST_F(FfmpegLogTest, AnErrorOfTheDemuxerBecomesOneOfOurLines)
{
    // An MP4 cut off before its index: the index comes last in the files the
    // command writes.
    test::CountingVideo video;
    video.seconds = 1;
    QFile whole(test::countingVideo(video));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QString truncated = dir.filePath(QStringLiteral("truncated.mp4"));
    {
        QFile cut(truncated);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(whole.size() / 2));
    }

    CapturedOutput output;
    // Opened twice in a row: a repeat of the same line right away is not
    // printed again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            MediaAsset(test::fileUrl(truncated)).load();
            ADD_FAILURE() << "a truncated file was opened";
        } catch (const MediaError& error) {
            EXPECT_EQ(error.kind(), MediaError::Kind::cannotOpen);
        }
    }
    output.finish();

    EXPECT_EQ(output.err().find("moov atom not found"), std::string::npos) << output.err();
    EXPECT_EQ(output.out(), "Olvo: FFmpeg (mov,mp4,m4a,3gp,3g2,mj2): moov atom not found\n");
}

TEST_F(FfmpegLogTest, AnEncodersStatisticsAreDropped)
{
    // At its end x264 tells how many frames of each kind it made and at
    // which quantiser, and the AAC encoder its average quality: information,
    // not warnings.
    const QString path = dir.filePath(QStringLiteral("out.mp4"));
    const QSize size(64, 48);
    CapturedOutput output;
    {
        MediaWriter::Options options;
        options.video = MediaWriter::VideoSettings{};
        options.video->size = size;
        options.audio = MediaWriter::AudioSettings{};
        MediaWriter writer(path, MediaWriter::FileType::mpeg4, options);
        VideoFrame frame = VideoFrame::allocate(size);
        frame.fill(0, 0, 255, 255);
        for (int i = 0; i < 30; ++i)
            writer.appendVideoFrame(frame, MediaTime(i, 30));
        const std::vector<float> silence(44100 * 2, 0.0f);
        writer.appendAudio(silence.data(), silence.size() / 2);
        writer.finish();
    }
    output.finish();

    EXPECT_EQ(output.err(), "");
    EXPECT_EQ(output.out(), "");
    EXPECT_NEAR(MediaAsset(test::fileUrl(path)).duration().seconds(), 1.0, 0.05) << "the file was written";
}

TEST_F(FfmpegLogTest, FullRangePicturesConvertQuietlyAndKeepTheirRange)
{
    // Full-range ("J") pictures, as many cameras write them: the scaler
    // warns about these formats unless it is handed the range on its own.
    const QString file = test::cachedMedia({"-f", "lavfi", "-i", "color=c=0x202020:s=64x48:r=30:d=1", "-c:v", "libx264",
                                               "-preset", "veryfast", "-qp", "0", "-pix_fmt", "yuvj420p"},
        QStringLiteral("mp4"));
    ASSERT_FALSE(file.isEmpty());
    CapturedOutput output;
    auto asset = std::make_shared<MediaAsset>(test::fileUrl(file));
    AssetFrameReader reader(asset, 1);
    const VideoFrame frame = reader.frameAt(MediaTime(1, 2));
    output.finish();

    ASSERT_FALSE(frame.isNull());
    const uint8_t* middle = frame.scanLine(24) + 4 * 32;
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(middle[channel], 0x20, 3) << "read as limited range it would be about 0x13";
    EXPECT_EQ(output.err(), "");
    EXPECT_EQ(output.out(), "");
}

} // namespace
} // namespace olvo
