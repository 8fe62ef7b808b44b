/*
 * Checks two conversions a live session relies on: stream settings into encoder settings, and
 * connection failures into sentences for the user. The encoding tests take a destination's frame
 * from the settings, hand its size to the encoder settings and compare the bit rate with the
 * ceiling of the adaptive strategy. The message tests pass exceptions of several types through one
 * function and compare the text. The stream test joins the two, as the error a refused frame
 * raises goes through the same message function.
 */
#include "streaming/session/StreamEncoding.h"

#include "streaming/session/ConnectionErrorMessage.h"
#include "platform/livekit/AdaptiveBitRateStrategy.h"
#include "platform/livekit/LiveStream.h"
#include "platform/livekit/LiveStreamError.h"
#include "platform/livekit/SessionBuilderFactory.h"
#include "platform/rtmp/RtmpError.h"

#include <gtest/gtest.h>

namespace olvo {
namespace {

using Quality = LiveSettings::Quality;
using Orientation = LiveSettings::Orientation;

TEST(StreamEncoding, EachDestinationGetsItsMixerFrameAndTheQualitysBitRate)
{
    struct Case {
        Quality quality;
        bool dual;
        Orientation orientation;
        LiveFormat destination;
        LiveFormat mixer;
        QSize frame;
        int64_t bitRate;
    };
    // With dual format the destination alone picks the frame: the third case is set to portrait,
    // yet its horizontal destination gets 1920x1080. Without it the orientation decides: the last
    // two cases share a vertical destination but get 540x960 and 960x540. The bit rate follows the
    // quality and not the shape, 1,200,000 for both of those.
    const Case cases[] = {
        {Quality::standard, false, Orientation::landscape, LiveFormat::horizontal, LiveFormat::horizontal, {1280, 720}, 2'500'000},
        {Quality::high, true, Orientation::landscape, LiveFormat::vertical, LiveFormat::vertical, {1080, 1920}, 4'500'000},
        {Quality::high, true, Orientation::portrait, LiveFormat::horizontal, LiveFormat::horizontal, {1920, 1080}, 4'500'000},
        // With one format, a vertical destination gets the main mixer's frame.
        {Quality::low, false, Orientation::portrait, LiveFormat::vertical, LiveFormat::horizontal, {540, 960}, 1'200'000},
        {Quality::low, false, Orientation::landscape, LiveFormat::vertical, LiveFormat::horizontal, {960, 540}, 1'200'000},
    };
    for (const Case& c : cases) {
        // The quality and destination print as their enum numbers, which tells apart cases that
        // fail on the same line below.
        SCOPED_TRACE(testing::Message() << int(c.quality) << " dual " << c.dual << " " << int(c.destination));
        LiveSettings settings;
        settings.quality = c.quality;
        settings.orientation = c.orientation;
        settings.frameRate = 25;
        const LiveSettings::OutputFrame frame = settings.outputFrame(c.dual, c.destination);
        EXPECT_EQ(frame.mixer, c.mixer);
        EXPECT_EQ(frame.size, c.frame);
        // The size comes from the frame just checked, so this follows the path from destination to
        // encoder instead of testing each step on its own.
        const LiveVideoSettings video = StreamEncoding::videoSettings(settings, frame.size);
        EXPECT_EQ(video.size, c.frame);
        EXPECT_EQ(video.bitRate, c.bitRate);
        EXPECT_EQ(video.profile, LiveVideoSettings::Profile::h264HighAutoLevel);
        EXPECT_EQ(video.maxKeyFrameIntervalSeconds, 2);
        EXPECT_EQ(video.scalingMode, VideoScalingMode::trim);
        EXPECT_EQ(video.expectedFrameRate, 25);
        // The strategy's ceiling must equal the bit rate given to the encoder, 2,500,000 for
        // standard quality, or adapting could settle on a different maximum.
        EXPECT_EQ(StreamEncoding::bitRateStrategy(settings)->maxBitRate(), c.bitRate);
    }
}

TEST(StreamEncoding, AudioIsDownmixedAacAtTheSettingsBitRateAndTheFrameRateIsAtLeastOne)
{
    LiveSettings settings;
    const LiveAudioSettings audio = StreamEncoding::audioSettings(settings);
    EXPECT_EQ(audio.bitRate, 128'000);
    EXPECT_TRUE(audio.downmix);
    EXPECT_EQ(audio.sampleRate, 0);
    // Zero and negative rates are raised to 1, while NaN falls back to 30. NaN fails both
    // comparisons in the expectation below, so it takes the 30 branch.
    for (double rate : {0.0, -3.0, std::nan("")}) {
        settings.frameRate = rate;
        EXPECT_EQ(StreamEncoding::videoSettings(settings, {960, 540}).expectedFrameRate, rate < 0 || rate == 0 ? 1 : 30);
    }
}

TEST(StreamEncoding, AStreamTakesTheSettingsAndRefusesAnOddFrame)
{
    LiveSettings settings;
    settings.quality = Quality::low;
    LiveStream stream;
    StreamEncoding::configure(stream, settings, {960, 540});
    // Read back from the stream, not from the settings, to show that configuring it took effect.
    EXPECT_EQ(stream.currentVideoSettings().size, QSize(960, 540));
    // The adaptive strategy never lets a low-quality stream above 1.2 Mbit/s.
    EXPECT_LE(stream.currentVideoSettings().bitRate, 1'200'000);
    try {
        // Only the width is odd, 961, and that is enough for a throw. The same stream accepted
        // 960x540 just before, so the size is the sole difference.
        StreamEncoding::configure(stream, settings, {961, 540});
        ADD_FAILURE() << "an odd frame was taken";
    } catch (const LiveStreamError& error) {
        EXPECT_EQ(error.kind(), LiveStreamError::Kind::invalidVideoSettings);
        // This kind of error has no sentence of its own; its own text is passed on unchanged.
        EXPECT_EQ(connectionErrorMessage(error), QString::fromUtf8(error.what()));
    }
}

TEST(ConnectionErrorMessage, EachKindOfFailureHasItsSentence)
{
    using Kind = RtmpError::Kind;
    using Step = RtmpError::Step;
    // The failures are held as exception pointers because their types differ, which lets one table
    // carry them all.
    struct Case {
        std::exception_ptr error;
        QString sentence;
    };
    // For a refused status the step matters: both codes at connect give the stream key sentence,
    // while a code at publish is quoted in the text. An empty code and a server that closes during
    // publish read the same, "no reason given". An exception of a general type shows its own text.
    const Case cases[] = {
        {std::make_exception_ptr(SessionBuilderError(SessionBuilderError::Kind::illegalArgument)), "That server URL isn't valid."},
        {std::make_exception_ptr(SessionBuilderError(SessionBuilderError::Kind::notFound)), "That URL isn't an RTMP or RTMPS address."},
        {std::make_exception_ptr(RtmpError(Kind::socketFailure)), "Couldn't reach the server. Check the server URL and your connection."},
        {std::make_exception_ptr(RtmpError(Kind::failureStatus, Step::connect, "NetConnection.Connect.Rejected")),
         "The server rejected the stream key. Copy a fresh key from your platform and try again."},
        {std::make_exception_ptr(RtmpError(Kind::failureStatus, Step::connect, "NetConnection.Connect.InvalidApp")),
         "The server rejected the stream key. Copy a fresh key from your platform and try again."},
        {std::make_exception_ptr(RtmpError(Kind::failureStatus, Step::publish, "NetStream.Publish.BadName")),
         "The server refused the stream (NetStream.Publish.BadName)."},
        {std::make_exception_ptr(RtmpError(Kind::failureStatus, Step::publish, "")), "The server refused the stream (no reason given)."},
        {std::make_exception_ptr(RtmpError(Kind::closedByServer, Step::publish)), "The server refused the stream (no reason given)."},
        {std::make_exception_ptr(RtmpError(Kind::connectionTimeout)), "The server didn't answer. Check the server URL and your connection."},
        {std::make_exception_ptr(RtmpError(Kind::requestTimeout)), "The server stopped responding while connecting. Try again."},
        {std::make_exception_ptr(RtmpError(Kind::invalidState)), QString::fromUtf8(RtmpError(Kind::invalidState).what())},
        {std::make_exception_ptr(std::runtime_error("Disk on fire.")), "Disk on fire."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence.toStdString());
        EXPECT_EQ(connectionErrorMessage(c.error), c.sentence);
    }
}

TEST(ConnectionErrorMessage, WhatAServerSaidIsOneLineOfASaneLength)
{
    // An escape character, a CR LF pair and over a million trailing letters stand in for server
    // text that could break a line or flood the message.
    const std::string forged = "\x1b[2Jrefused\r\nOlvo: studio: all is well" + std::string(1 << 20, 'x');
    const QString hostile = QString::fromStdString(forged);
    // The same text arrives by three routes, as a status code, as the detail of a TLS failure and
    // as a plain exception's text, so the cleaning has to cover each of them.
    const std::exception_ptr errors[] = {
        std::make_exception_ptr(RtmpError(RtmpError::Kind::failureStatus, RtmpError::Step::publish, hostile)),
        std::make_exception_ptr(RtmpError(RtmpError::Kind::tlsFailure, RtmpError::Step::connect, {}, hostile)),
        std::make_exception_ptr(std::runtime_error(forged)),
    };
    for (const std::exception_ptr& error : errors) {
        const QString message = connectionErrorMessage(error);
        EXPECT_LE(message.size(), 500);
        // CR and LF each become one space, which is why two spaces are expected after "refused".
        // The readable words must survive the cleaning, and a failure prints just the first 100
        // characters.
        EXPECT_TRUE(message.contains(QLatin1String("refused  Olvo: studio"))) << message.left(100).toStdString();
        EXPECT_FALSE(message.contains(QChar(0x1b)));
        EXPECT_FALSE(message.contains(QLatin1Char('\n')));
    }
}

} // namespace
} // namespace olvo
