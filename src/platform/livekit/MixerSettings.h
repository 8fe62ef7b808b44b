#pragma once

#include <map>

namespace olvo {

// What a mixer makes of its screen.
struct VideoMixerSettings {
    enum class Mode {
        passThrough, // the screen is not composited: no video reaches the outputs
        offscreen,   // the screen is composited into every frame the outputs get
    };
    Mode mode = Mode::passThrough;
    bool isMuted = false; // composited frames are opaque black
    friend bool operator==(const VideoMixerSettings&, const VideoMixerSettings&) = default;
};

// The level of one numbered audio track.
struct AudioTrackSettings {
    float volume = 1; // gain, 0 and up
    bool isMuted = false;
    friend bool operator==(const AudioTrackSettings&, const AudioTrackSettings&) = default;
};

// How a mixer mixes its audio tracks into track 255.
struct MixerAudioSettings {
    bool isMuted = false;                   // every track and the mix are silent
    std::map<int, AudioTrackSettings> tracks; // a track without an entry: volume 1, not muted
    friend bool operator==(const MixerAudioSettings&, const MixerAudioSettings&) = default;
};

} // namespace olvo
