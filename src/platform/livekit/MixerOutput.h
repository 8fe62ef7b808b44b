#pragma once

#include "platform/gpu/BgraImage.h"

#include <cstddef>
#include <vector>

namespace olvo {

// Something a media mixer feeds: a stream, a recorder, the level meter, a preview.
// Called on the mixer's threads: video on the screen actor right after each composited
// frame, audio on the mixer's audio thread; an output must not block for long in either.
class MixerOutput {
public:
    virtual ~MixerOutput() = default;
    // One composited frame (premultiplied BGRA, the screen's size), at `time` on the
    // mixer's clock (seconds since the mixer started, monotonic).
    virtual void mixerVideoFrame(const BgraImage& frame, double time) = 0;
    // Mixed audio of one track (track 255: the mix of all tracks), interleaved float,
    // 48000 Hz, 2 channels, `frames` frames starting at `time` on the same clock.
    virtual void mixerAudio(int track, const float* interleaved, std::size_t frames, double time) = 0;
    // Which audio tracks this output wants (a stream and a recorder want {255}).
    virtual std::vector<int> mixerAudioTracks() const { return {255}; }
};

} // namespace olvo
