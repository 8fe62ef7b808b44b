#include "platform/livekit/LiveKitTestSupport.h"
#include "platform/livekit/LiveStream.h"
#include "platform/livekit/LiveStreamError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace olvo {
namespace {

using test::CollectingTransport;
using test::MixerFeed;

constexpr auto kVideo = EncodedPacket::Kind::video;
constexpr auto kAudio = EncodedPacket::Kind::audio;

LiveVideoSettings smallVideo(QSize size = QSize(320, 180), int64_t bitRate = 800'000)
{
    LiveVideoSettings settings;
    settings.size = size;
    settings.bitRate = bitRate;
    return settings;
}

// Ends the stream's run and so waits for its encoders: they run on their
// own threads after the mixer's calls return, and taking the transport away
// has them hand over all they still hold before it returns. (A pause in the
// packets says nothing: an encoder starved of the processor sends nothing
// for as long as it waits.)
void finish(LiveStream& stream)
{
    stream.setTransport(nullptr);
}

int64_t bytesBetween(const std::vector<EncodedPacket>& packets, double from, double to)
{
    int64_t bytes = 0;
    for (const EncodedPacket& p : packets) {
        if (p.dtsMicros >= int64_t(from * 1e6) && p.dtsMicros < int64_t(to * 1e6))
            bytes += p.data.size();
    }
    return bytes;
}

// The times of the key pictures among `video`.
std::vector<int64_t> keyTimesOf(const std::vector<EncodedPacket>& video)
{
    std::vector<int64_t> times;
    for (const EncodedPacket& p : video) {
        if (p.keyFrame)
            times.push_back(p.dtsMicros);
    }
    return times;
}

TEST(LiveStream, SendsTheFormatThenAKeyFrameThenDecodablePicturesAndSound)
{
    auto stream = std::make_shared<LiveStream>();
    stream->setVideoSettings(smallVideo());
    auto transport = std::make_shared<CollectingTransport>();
    // 20 pictures a second where the settings expect 30: key frames follow
    // the pictures' times, not a count of pictures.
    MixerFeed feed(QSize(320, 180), MixerFeed::Pictures::gradient, 20);
    const auto dropped = [&] { return stream->droppedFrames(); };

    feed.feed(*stream, 0, 1, dropped); // no transport yet: nothing is encoded
    EXPECT_TRUE(transport->events().empty());
    stream->setTransport(transport);
    feed.feed(*stream, 1, 6.5, dropped);
    finish(*stream);

    const auto events = transport->events();
    ASSERT_GE(events.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<StreamFormat>(events[0])) << "the format comes first";
    const auto& first = std::get<EncodedPacket>(events[1]);
    EXPECT_EQ(first.kind, kVideo);
    EXPECT_TRUE(first.keyFrame);
    EXPECT_EQ(first.dtsMicros, 0) << "the stream's clock starts at its first packet";

    const StreamFormat format = std::get<StreamFormat>(events[0]);
    EXPECT_EQ(format.size, QSize(320, 180));
    EXPECT_EQ(format.audioSampleRate, 48000);
    EXPECT_EQ(format.audioChannels, 2);
    EXPECT_EQ(format.videoBitRate, 800'000);
    EXPECT_EQ(format.audioBitRate, 128'000);

    // One clock for both tracks, never running back.
    int64_t lastDts = -1;
    for (std::size_t i = 1; i < events.size(); ++i) {
        const auto* packet = std::get_if<EncodedPacket>(&events[i]);
        ASSERT_NE(packet, nullptr) << "a second format at " << i;
        EXPECT_GE(packet->dtsMicros, lastDts) << "packet " << i;
        lastDts = packet->dtsMicros;
        if (packet->kind == kAudio) {
            EXPECT_TRUE(packet->keyFrame);
        }
    }

    // The pictures from 1 s to 6.5 s: the feed hands a refused picture over
    // again, and the stop hands over what the encoder still held.
    const auto video = transport->packets(kVideo);
    const test::DecodedVideo decoded = test::decodeStreamVideo(format, video);
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.size, QSize(320, 180));
    EXPECT_EQ(int(video.size()), decoded.frames);
    EXPECT_EQ(decoded.frames, 110);
    for (std::size_t i = 0; i < video.size(); ++i)
        ASSERT_EQ(video[i].dtsMicros, std::llround(double(i) * 1e6 / 20)) << "picture " << i << ": its time from the first";
    // Key frames at least every 2 s (a slowly moving picture: the encoder
    // would not choose any of its own accord).
    const std::vector<int64_t> keyTimes = keyTimesOf(video);
    ASSERT_GE(keyTimes.size(), 3u);
    for (std::size_t i = 1; i < keyTimes.size(); ++i)
        EXPECT_LE(keyTimes[i] - keyTimes[i - 1], 2'000'000) << "key frame " << i;
    EXPECT_EQ(decoded.keyFrameSeconds.size(), keyTimes.size()) << "each key packet decodes as a key frame";

    // The sound goes out as far as the pictures have (the two are sent in
    // one order of time).
    double peak = 0;
    const int64_t samples = test::decodeStreamAudio(format, transport->packets(kAudio), &peak);
    EXPECT_NEAR(double(samples) / 48000, double(video.back().dtsMicros) / 1e6, 0.1);
    EXPECT_NEAR(peak, 0.5, 0.1);
}

TEST(LiveStream, KeyFramesKeepTheirTimesWhenTheMixerDropsPictures)
{
    auto stream = std::make_shared<LiveStream>();
    stream->setVideoSettings(smallVideo());
    auto transport = std::make_shared<CollectingTransport>();
    stream->setTransport(transport);
    MixerFeed feed(QSize(320, 180), MixerFeed::Pictures::gradient);
    feed.dropPictures(test::stallingMixerDrops);
    testing::internal::CaptureStdout();
    feed.feed(*stream, 0, 20, [&] { return stream->droppedFrames(); });
    finish(*stream);
    const std::string printed = testing::internal::GetCapturedStdout();

    const auto events = transport->events();
    ASSERT_FALSE(events.empty());
    const StreamFormat format = std::get<StreamFormat>(events[0]);
    const auto video = transport->packets(kVideo);
    const std::vector<int64_t> keyTimes = keyTimesOf(video);
    ASSERT_GE(keyTimes.size(), 5u);
    for (std::size_t i = 1; i < keyTimes.size(); ++i)
        EXPECT_LE(keyTimes[i] - keyTimes[i - 1], 2'001'000) << "key frame " << i;
    EXPECT_GE(video.back().dtsMicros, 19'000'000);
    // Every key frame asked for is one where a decoder can start.
    const test::DecodedVideo decoded = test::decodeStreamVideo(format, video);
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.keyFrameSeconds.size(), keyTimes.size());
    EXPECT_EQ(printed.find("forced frame type"), std::string::npos) << printed;
}

// An output that takes nothing.
class NoOutput : public MixerOutput {
public:
    void mixerVideoFrame(const BgraImage&, double) override {}
    void mixerAudio(int, const float*, std::size_t, double) override {}
};

TEST(LiveStream, TheSoundStartsWithTheFirstPicture)
{
    auto stream = std::make_shared<LiveStream>();
    // Four pictures a second: the encoder, which looks ahead some pictures,
    // hands over its first one seconds of sound later.
    LiveVideoSettings video = smallVideo();
    video.expectedFrameRate = 4;
    stream->setVideoSettings(video);
    auto transport = std::make_shared<CollectingTransport>();
    stream->setTransport(transport);
    MixerFeed feed(QSize(320, 180), MixerFeed::Pictures::gradient, 4);
    NoOutput elsewhere;
    feed.feed(elsewhere, 5.0, 5.3); // the feed's sound goes on from 5.3 s
    // The mixer hands over the sound of the first picture's moment before
    // the picture (which took longer to make).
    std::vector<float> chunk(480 * 2);
    for (int i = 0; i < 30; ++i) {
        for (std::size_t n = 0; n < 480; ++n)
            chunk[2 * n] = chunk[2 * n + 1] = float(0.5 * std::sin(2 * M_PI * 440 * double(i * 480 + int(n)) / 48000));
        stream->mixerAudio(255, chunk.data(), 480, 5.0 + i * 0.01);
    }
    feed.feed(*stream, 5.0, 15.0, [&] { return stream->droppedFrames(); });
    finish(*stream);

    const auto videoPackets = transport->packets(kVideo);
    const auto audioPackets = transport->packets(kAudio);
    ASSERT_FALSE(videoPackets.empty());
    ASSERT_FALSE(audioPackets.empty());
    EXPECT_EQ(videoPackets.front().ptsMicros, 0);
    EXPECT_EQ(audioPackets.front().ptsMicros, 0) << "the sound starts with the first picture";
    // Sound without a gap from there on, in one order of time with the pictures.
    for (std::size_t i = 1; i < audioPackets.size(); ++i)
        ASSERT_NEAR(double(audioPackets[i].ptsMicros - audioPackets[i - 1].ptsMicros), 1024e6 / 48000, 1) << "packet " << i;
    int64_t lastDts = -1;
    const auto events = transport->events();
    for (std::size_t i = 1; i < events.size(); ++i) {
        const auto& packet = std::get<EncodedPacket>(events[i]);
        ASSERT_GE(packet.dtsMicros, lastDts) << "packet " << i;
        lastDts = packet.dtsMicros;
    }
}

TEST(LiveStream, ASoundFromBeforeTheConnectionStartsWithAPictureThatCameLate)
{
    // A mixer whose pictures take half a second longer to make than its
    // sound: when the connection is there, the first picture to come is
    // half a second old, and its sound came before the connection.
    auto stream = std::make_shared<LiveStream>();
    stream->setVideoSettings(smallVideo());
    MixerFeed feed(QSize(320, 180), MixerFeed::Pictures::gradient);
    NoOutput elsewhere;
    feed.feed(elsewhere, 5.0, 5.6); // the feed's sound goes on from 5.6 s
    std::vector<float> chunk(480 * 2);
    for (int i = 0; i < 60; ++i) {
        for (std::size_t n = 0; n < 480; ++n)
            chunk[2 * n] = chunk[2 * n + 1] = float(0.5 * std::sin(2 * M_PI * 440 * double(i * 480 + int(n)) / 48000));
        stream->mixerAudio(255, chunk.data(), 480, 5.0 + i * 0.01);
    }
    auto transport = std::make_shared<CollectingTransport>();
    stream->setTransport(transport);
    feed.feed(*stream, 5.0, 8.0, [&] { return stream->droppedFrames(); });
    finish(*stream);

    const auto events = transport->events();
    ASSERT_FALSE(events.empty());
    const StreamFormat format = std::get<StreamFormat>(events[0]);
    double firstSound = -1;
    test::decodeStreamAudio(format, transport->packets(kAudio), nullptr, &firstSound);
    EXPECT_GE(firstSound, 0);
    EXPECT_LT(firstSound, 0.06) << "the sound starts with the mix as it was at the first picture";
}

TEST(LiveStream, FitsPicturesOfAnotherSizeAndSendsItsOwnSize)
{
    auto stream = std::make_shared<LiveStream>();
    LiveVideoSettings settings = smallVideo(QSize(180, 320));
    settings.scalingMode = VideoScalingMode::letterbox;
    stream->setVideoSettings(settings);
    auto transport = std::make_shared<CollectingTransport>();
    stream->setTransport(transport);
    MixerFeed feed(QSize(320, 180));
    feed.feed(*stream, 0, 1, [&] { return stream->droppedFrames(); });
    finish(*stream);
    const test::DecodedVideo decoded = test::decodeStreamVideo(*transport->lastFormat(), transport->packets(kVideo));
    EXPECT_EQ(decoded.size, QSize(180, 320));
    EXPECT_GT(decoded.frames, 0);
    EXPECT_EQ(decoded.errors, 0);
}

TEST(LiveStream, BitRateFollowsTheStrategyWhileEncoding)
{
    auto stream = std::make_shared<LiveStream>();
    stream->setVideoSettings(smallVideo(QSize(320, 180), 1'000'000));
    auto strategy = std::make_shared<AdaptiveBitRateStrategy>(1'000'000);
    stream->setBitRateStrategy(strategy);
    auto transport = std::make_shared<CollectingTransport>();
    // Healthy for five polls, then four polls with new drops, then healthy.
    int polls = 0;
    transport->setHealth([&polls] {
        ++polls;
        TransportHealth health;
        health.droppedFrames = polls <= 5 ? 0 : std::min(polls - 5, 4) * 10;
        health.queuedSeconds = polls > 5 && polls <= 9 ? 1.5 : 0;
        return health;
    });
    stream->setTransport(transport);
    MixerFeed feed(QSize(320, 180));
    std::vector<int64_t> reported;
    for (double t = 0; t < 12; t += 0.5) {
        feed.feed(*stream, t, t + 0.5, [&] { return stream->droppedFrames(); });
        reported.push_back(stream->currentVideoSettings().bitRate);
    }
    // The rate the encoder runs at (the stream's own settings once it stops).
    const int64_t lowered = stream->currentVideoSettings().bitRate;
    finish(*stream);

    for (int64_t bitRate : reported)
        EXPECT_LE(bitRate, 1'000'000);
    EXPECT_LT(lowered, 400'000) << "four cuts to 70 %";
    EXPECT_GE(lowered, strategy->minBitRate());
    EXPECT_GE(transport->healthPolls(), 10) << "polled about once a second of the stream";

    // What the encoder makes follows: bytes per second before the cuts and
    // after them.
    const auto video = transport->packets(kVideo);
    const double before = double(bytesBetween(video, 1, 4)) * 8 / 3;
    const double after = double(bytesBetween(video, 9, 11)) * 8 / 2;
    EXPECT_NEAR(before, 1'000'000, 300'000);
    EXPECT_LT(after, 0.5 * before);
    EXPECT_GT(after, 0.1 * before);
}

TEST(LiveStream, StopsSendingWhenTheTransportGoesAndStartsAfreshWithTheNext)
{
    auto stream = std::make_shared<LiveStream>();
    stream->setVideoSettings(smallVideo());
    MixerFeed feed(QSize(320, 180));
    const auto dropped = [&] { return stream->droppedFrames(); };

    auto first = std::make_shared<CollectingTransport>();
    stream->setTransport(first);
    feed.feed(*stream, 0, 1, dropped);
    stream->setTransport(nullptr);
    const std::size_t sent = first->events().size();
    EXPECT_GT(sent, 1u);
    feed.feed(*stream, 1, 2, dropped);
    // Time for anything an encoder thread might still send.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(first->events().size(), sent) << "nothing after the transport was taken away";

    auto second = std::make_shared<CollectingTransport>();
    stream->setTransport(second);
    feed.feed(*stream, 2, 3, dropped);
    finish(*stream);
    const auto events = second->events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<StreamFormat>(events[0]));
    const auto& packet = std::get<EncodedPacket>(events[1]);
    EXPECT_TRUE(packet.keyFrame);
    EXPECT_EQ(packet.dtsMicros, 0) << "a new clock for a new transport";
    const test::DecodedVideo decoded = test::decodeStreamVideo(std::get<StreamFormat>(events[0]), second->packets(kVideo));
    EXPECT_GT(decoded.frames, 0);
    EXPECT_EQ(decoded.errors, 0);
}

TEST(LiveStream, StoppingHandsOverWhatTheEncodersStillHold)
{
    auto stream = std::make_shared<LiveStream>();
    stream->setVideoSettings(smallVideo());
    MixerFeed feed(QSize(320, 180), MixerFeed::Pictures::gradient, 20);
    const auto dropped = [&] { return stream->droppedFrames(); };
    auto transport = std::make_shared<CollectingTransport>();
    stream->setTransport(transport);
    feed.feed(*stream, 0, 2, dropped);
    stream->setTransport(nullptr);

    // Every picture taken reaches the transport, the encoder's look-ahead
    // too, and the sound as far as the pictures.
    const auto events = transport->events();
    ASSERT_FALSE(events.empty());
    const StreamFormat format = std::get<StreamFormat>(events[0]);
    const auto video = transport->packets(kVideo);
    EXPECT_EQ(video.size(), 40u) << "the feed hands a refused picture over again";
    const test::DecodedVideo decoded = test::decodeStreamVideo(format, video);
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(decoded.frames, int(video.size()));
    const int64_t samples = test::decodeStreamAudio(format, transport->packets(kAudio));
    EXPECT_GE(double(samples) / 48000, double(video.back().dtsMicros) / 1e6 - 0.1);
    int64_t lastDts = -1;
    for (std::size_t i = 1; i < events.size(); ++i) {
        const auto* packet = std::get_if<EncodedPacket>(&events[i]);
        ASSERT_NE(packet, nullptr);
        EXPECT_GE(packet->dtsMicros, lastDts) << "packet " << i;
        lastDts = packet->dtsMicros;
    }
}

TEST(LiveStream, NewSettingsWhileSendingStartTheEncodersAgainOnTheSameClock)
{
    auto stream = std::make_shared<LiveStream>();
    stream->setVideoSettings(smallVideo());
    auto transport = std::make_shared<CollectingTransport>();
    stream->setTransport(transport);
    MixerFeed feed(QSize(320, 180), MixerFeed::Pictures::gradient);
    const auto dropped = [&] { return stream->droppedFrames(); };
    feed.feed(*stream, 0, 2, dropped);
    stream->setVideoSettings(smallVideo(QSize(640, 360), 1'500'000));
    feed.feed(*stream, 2, 4, dropped);
    finish(*stream);

    const auto events = transport->events();
    std::vector<std::size_t> formats;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (std::holds_alternative<StreamFormat>(events[i]))
            formats.push_back(i);
    }
    ASSERT_EQ(formats.size(), 2u);
    const StreamFormat second = std::get<StreamFormat>(events[formats[1]]);
    EXPECT_EQ(second.size, QSize(640, 360));
    EXPECT_EQ(second.videoBitRate, 1'500'000);
    ASSERT_GT(events.size(), formats[1] + 1);
    const auto& first = std::get<EncodedPacket>(events[formats[1] + 1]);
    EXPECT_EQ(first.kind, kVideo);
    EXPECT_TRUE(first.keyFrame);
    EXPECT_GE(first.dtsMicros, 1'900'000) << "the clock runs on";

    std::vector<EncodedPacket> after;
    for (std::size_t i = formats[1] + 1; i < events.size(); ++i) {
        if (const auto* packet = std::get_if<EncodedPacket>(&events[i]); packet && packet->kind == kVideo)
            after.push_back(*packet);
    }
    const test::DecodedVideo decoded = test::decodeStreamVideo(second, after);
    EXPECT_EQ(decoded.size, QSize(640, 360));
    EXPECT_EQ(decoded.errors, 0);
    EXPECT_EQ(stream->currentVideoSettings().size, QSize(640, 360));
}

TEST(LiveStream, DropsAndCountsPicturesWhenTheEncoderFallsBehind)
{
    auto stream = std::make_shared<LiveStream>();
    stream->setVideoSettings(smallVideo(QSize(1920, 1080), 4'000'000));
    auto transport = std::make_shared<CollectingTransport>();
    stream->setTransport(transport);
    // Ten seconds of large pictures handed over 5 ms apart (200 a second), far
    // faster than the encoder takes them.
    BgraImage picture(1920, 1080);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, Bgra{uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
    }
    for (int i = 0; i < 300; ++i) {
        stream->mixerVideoFrame(picture, i / 30.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int64_t dropped = stream->droppedFrames();
    EXPECT_GT(dropped, 0);
    // Then two seconds more, each picture handed over again until it is
    // taken, so that the encoder gives out what it made of them.
    MixerFeed(QSize(1920, 1080), MixerFeed::Pictures::gradient).feed(*stream, 10, 12, [&] { return stream->droppedFrames(); });
    finish(*stream);
    const auto video = transport->packets(kVideo);
    EXPECT_GT(video.size(), 0u);
    EXPECT_LE(int64_t(video.size()) + dropped, 300 + 60) << "no picture both dropped and sent";
    EXPECT_EQ(test::decodeStreamVideo(*transport->lastFormat(), video).errors, 0);
}

TEST(LiveStream, RejectsSettingsItCannotUseAndKeepsItsOwn)
{
    LiveStream stream;
    LiveVideoSettings good = smallVideo();
    stream.setVideoSettings(good);

    using Kind = LiveStreamError::Kind;
    const auto videoFails = [&](LiveVideoSettings settings) {
        try {
            stream.setVideoSettings(settings);
        } catch (const LiveStreamError& error) {
            EXPECT_FALSE(QString::fromUtf8(error.what()).isEmpty());
            return error.kind() == Kind::invalidVideoSettings;
        }
        return false;
    };
    struct VideoCase {
        const char* name;
        std::function<void(LiveVideoSettings&)> change;
    };
    const std::vector<VideoCase> videoCases{
        {"odd width", [](LiveVideoSettings& s) { s.size = QSize(321, 180); }},
        {"empty size", [](LiveVideoSettings& s) { s.size = QSize(0, 0); }},
        {"huge size", [](LiveVideoSettings& s) { s.size = QSize(16384, 180); }},
        {"no bit rate", [](LiveVideoSettings& s) { s.bitRate = 0; }},
        {"negative bit rate", [](LiveVideoSettings& s) { s.bitRate = -5; }},
        {"zero frame rate", [](LiveVideoSettings& s) { s.expectedFrameRate = 0; }},
        {"NaN frame rate", [](LiveVideoSettings& s) { s.expectedFrameRate = std::nan(""); }},
        {"no key frames", [](LiveVideoSettings& s) { s.maxKeyFrameIntervalSeconds = 0; }},
    };
    for (const VideoCase& c : videoCases) {
        LiveVideoSettings settings = good;
        c.change(settings);
        EXPECT_TRUE(videoFails(settings)) << c.name;
    }
    EXPECT_EQ(stream.currentVideoSettings(), good) << "a refused setting changes nothing";

    struct AudioCase {
        const char* name;
        LiveAudioSettings settings;
    };
    const std::vector<AudioCase> audioCases{
        {"three channels", {128'000, 3, 0, true}},
        {"no bit rate", {0, 2, 0, true}},
        {"odd rate", {128'000, 2, 44'000, true}},
    };
    for (const AudioCase& c : audioCases) {
        try {
            stream.setAudioSettings(c.settings);
            ADD_FAILURE() << c.name << " accepted";
        } catch (const LiveStreamError& error) {
            EXPECT_EQ(error.kind(), Kind::invalidAudioSettings) << c.name;
        }
    }
    EXPECT_NO_THROW(stream.setAudioSettings({96'000, 1, 44'100, true}));
}

TEST(LiveStream, MonoAt44100Hz)
{
    auto stream = std::make_shared<LiveStream>();
    stream->setVideoSettings(smallVideo());
    stream->setAudioSettings({96'000, 1, 44'100, true});
    auto transport = std::make_shared<CollectingTransport>();
    stream->setTransport(transport);
    MixerFeed feed(QSize(320, 180));
    feed.feed(*stream, 0, 2, [&] { return stream->droppedFrames(); });
    finish(*stream);
    const StreamFormat format = *transport->lastFormat();
    EXPECT_EQ(format.audioSampleRate, 44'100);
    EXPECT_EQ(format.audioChannels, 1);
    double peak = 0;
    const auto video = transport->packets(kVideo);
    const int64_t samples = test::decodeStreamAudio(format, transport->packets(kAudio), &peak);
    EXPECT_NEAR(double(samples) / 44'100, double(video.back().dtsMicros) / 1e6, 0.1);
    EXPECT_NEAR(peak, 0.5, 0.1) << "the mean of two equal channels";
}

} // namespace
} // namespace olvo
