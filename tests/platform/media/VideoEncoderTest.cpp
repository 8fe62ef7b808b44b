// The H.264 encoder's key frames as the live streams ask for them: by the
// pictures' own times and by count, with libx264's presets of the live
// encodes, every one asked for comes out as a key frame libx264 kept.
#include "platform/media/VideoEncoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace olvo {
namespace {

constexpr int64_t kMicros = 1'000'000;

// A picture of `size` with a soft pattern that moves a little with `index`,
// which libx264 codes as P pictures (no scene cut of its own).
VideoFrame movingPicture(QSize size, int index)
{
    VideoFrame picture = VideoFrame::allocate(size);
    for (int y = 0; y < size.height(); ++y) {
        uint8_t* row = picture.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const auto shade = uint8_t((x * 2 + y + index * 2) & 0xff);
            row[4 * x] = shade;
            row[4 * x + 1] = uint8_t(255 - shade);
            row[4 * x + 2] = uint8_t((y * 3) & 0xff);
            row[4 * x + 3] = 255;
        }
    }
    return picture;
}

struct Timing {
    const char* name;
    // Picture times in microseconds, and the pictures asked to be key frames
    // (by index).
    std::vector<int64_t> times;
    std::set<std::size_t> asked;
};

// 30 pictures a second for `seconds`, minus the pictures a mixer that falls
// behind drops (`dropEvery` > 0: every dropEvery-th and the one after).
std::vector<int64_t> picturesAt30(int seconds, int dropEvery = 0)
{
    std::vector<int64_t> times;
    for (int i = 0; i < 30 * seconds; ++i) {
        if (dropEvery > 0 && (i % dropEvery == 0 || i % dropEvery == 1) && i > 1)
            continue;
        times.push_back(int64_t(i) * kMicros / 30);
    }
    return times;
}

struct Encoded {
    std::vector<int64_t> keyTimes;
    std::set<int64_t> keys;
    int packets = 0;
    std::string printed;
};

Encoded encode(const QString& preset, const Timing& timing)
{
    // As a live stream's encoder: a 2 s key-frame limit by time and by
    // count at 30 frames/s, a constrained bit rate, no reordering.
    VideoEncoder::Settings settings;
    settings.size = QSize(320, 180);
    settings.timeBase = AVRational{1, int(kMicros)};
    settings.frameRate = 30;
    settings.bitRate = 600'000;
    settings.constrainedBitRate = true;
    settings.keyFrameInterval = 60;
    settings.keyFrameSeconds = 2;
    settings.noReordering = true;
    settings.globalHeader = true;
    settings.preset = preset;
    settings.threads = 2;
    Encoded out;
    testing::internal::CaptureStdout();
    {
        VideoEncoder encoder(settings, [&](AVPacket& packet) {
            ++out.packets;
            if (packet.flags & AV_PKT_FLAG_KEY) {
                out.keyTimes.push_back(packet.pts);
                out.keys.insert(packet.pts);
            }
        });
        for (std::size_t i = 0; i < timing.times.size(); ++i)
            encoder.encode(movingPicture(settings.size, int(i)), timing.times[i], timing.asked.count(i) > 0);
        encoder.flush();
    }
    out.printed = testing::internal::GetCapturedStdout();
    return out;
}

TEST(VideoEncoder, EveryKeyFrameAskedForIsOneLibx264Keeps)
{
    std::vector<Timing> timings;
    // Steady pictures: the time limit falls on libx264's own count limit.
    timings.push_back({"steady", picturesAt30(9), {}});
    // A mixer that drops pictures: the time limit comes first.
    timings.push_back({"dropping", picturesAt30(9, 7), {}});
    // Key frames asked for by the caller: at the count limit after the
    // first, two in a row, and one right before a periodic one.
    timings.push_back({"asked", picturesAt30(9), {60, 100, 101, 179, 180}});

    for (const char* preset : {"veryfast", "superfast", "ultrafast"}) {
        for (const Timing& timing : timings) {
            SCOPED_TRACE(std::string(preset) + ", " + timing.name);
            const Encoded out = encode(QString::fromLatin1(preset), timing);
            EXPECT_EQ(out.packets, int(timing.times.size()));
            EXPECT_EQ(out.printed.find("forced frame type"), std::string::npos) << out.printed;
            for (const std::size_t index : timing.asked)
                EXPECT_TRUE(out.keys.count(timing.times[index])) << "picture " << index << " was asked to be a key frame";
            ASSERT_FALSE(out.keyTimes.empty());
            EXPECT_EQ(out.keyTimes.front(), 0);
            for (std::size_t i = 1; i < out.keyTimes.size(); ++i)
                EXPECT_LE(out.keyTimes[i] - out.keyTimes[i - 1], 2 * kMicros) << "key frame " << i;
            EXPECT_GE(timing.times.back() - out.keyTimes.back(), 0);
            EXPECT_LT(timing.times.back() - out.keyTimes.back(), 2 * kMicros);
        }
    }
}

} // namespace
} // namespace olvo
