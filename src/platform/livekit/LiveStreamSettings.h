/*
 * Plain value types describing what a live stream encodes; each field has a default and equality
 * is memberwise, so a change shows by comparing whole structs.
 */
#pragma once

#include <QSize>

#include <cstdint>

namespace olvo {

enum class VideoScalingMode { trim, letterbox, stretch }; // trim: fill the frame, cut the overflow
struct LiveVideoSettings {
    QSize size {1280, 720};
    int64_t bitRate = 2'500'000;                // bits per second
    enum class Profile { h264HighAutoLevel, h264MainAutoLevel, h264BaselineAutoLevel } profile = Profile::h264HighAutoLevel;
    // With the defaults, 2 s at 30 frames a second means at most 60 frames between key frames.
    double maxKeyFrameIntervalSeconds = 2;
    double expectedFrameRate = 30;
    VideoScalingMode scalingMode = VideoScalingMode::trim;
    bool operator==(const LiveVideoSettings&) const = default;
};
struct LiveAudioSettings {
    int64_t bitRate = 128'000;
    int channels = 2;
    int sampleRate = 0;      // 0: the mixer's rate
    bool downmix = true;
    bool operator==(const LiveAudioSettings&) const = default;
};

} // namespace olvo
