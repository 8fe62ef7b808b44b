/*
 * Translates the live settings into what a stream's encoder takes. configure() builds the three
 * parts with the functions above it and hands them over; nothing is kept between calls, so changed
 * settings need another call.
 */
#include "streaming/session/StreamEncoding.h"

#include "platform/livekit/AdaptiveBitRateStrategy.h"
#include "platform/livekit/LiveStream.h"

#include <algorithm>
#include <cmath>

namespace olvo::StreamEncoding {

LiveVideoSettings videoSettings(const LiveSettings& settings, QSize frame)
{
    LiveVideoSettings video;
    video.size = frame;
    video.bitRate = LiveSettings::videoBitrate(settings.quality);
    video.profile = LiveVideoSettings::Profile::h264HighAutoLevel;
    video.maxKeyFrameIntervalSeconds = 2;
    video.scalingMode = VideoScalingMode::trim;
    // std::clamp() would pass NaN through, since its comparisons are all false. Infinity also
    // becomes the default rate, not the maximum.
    const double rate = std::isfinite(settings.frameRate) ? settings.frameRate : LiveSettings{}.frameRate;
    video.expectedFrameRate = std::clamp(rate, LiveSettings::minFrameRate, LiveSettings::maxFrameRate);
    return video;
}

LiveAudioSettings audioSettings(const LiveSettings& settings)
{
    LiveAudioSettings audio;
    audio.bitRate = settings.audioBitrate;
    audio.downmix = true;
    audio.channels = 2;
    audio.sampleRate = 0;
    return audio;
}

std::shared_ptr<AdaptiveBitRateStrategy> bitRateStrategy(const LiveSettings& settings)
{
    // The same figure as the bit rate in videoSettings(); change both together.
    return std::make_shared<AdaptiveBitRateStrategy>(LiveSettings::videoBitrate(settings.quality));
}

void configure(LiveStream& stream, const LiveSettings& settings, QSize frame)
{
    // An exception from either of the first two calls skips the rest.
    stream.setVideoSettings(videoSettings(settings, frame));
    stream.setAudioSettings(audioSettings(settings));
    stream.setBitRateStrategy(bitRateStrategy(settings));
}

} // namespace olvo::StreamEncoding
