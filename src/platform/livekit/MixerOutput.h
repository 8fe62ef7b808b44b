#pragma once

#include "platform/gpu/BgraImage.h"
#include "platform/media/VideoFrame.h"

#include <cstddef>
#include <vector>

namespace olvo {

// One copy in memory of a composited frame, made the first time an output
// asks for it and shared, read-only, by every output of the mixer that
// keeps the frame past its call (an encoder's queue, a preview): the frame
// is copied once per frame, not once per output. Used on the thread that
// delivers the frame.
class SharedPicture {
public:
    SharedPicture(const BgraImage& frame, VideoFramePool& pool)
        : m_frame(frame)
        , m_pool(pool)
    {
    }
    SharedPicture(const SharedPicture&) = delete;
    SharedPicture& operator=(const SharedPicture&) = delete;

    // The copy; made at the first call. A null frame gives a null picture.
    const VideoFrame& get() const;
    // Whether the copy was made.
    bool isMade() const { return !m_picture.isNull(); }

private:
    const BgraImage& m_frame;
    VideoFramePool& m_pool;
    mutable VideoFrame m_picture;
};

// Something a media mixer feeds: a stream, a recorder, the level meter, a preview.
// Called on the mixer's threads: video on the screen actor right after each composited
// frame, audio on the mixer's audio thread; an output must not block for long in either.
class MixerOutput {
public:
    virtual ~MixerOutput() = default;
    // One composited frame (premultiplied BGRA, the screen's size), at `time` on the
    // mixer's clock (seconds since the mixer started, monotonic).
    virtual void mixerVideoFrame(const BgraImage& frame, double time) = 0;
    // What the mixer calls: the frame with its shared copy at hand. An output that
    // keeps the frame takes `picture.get()` instead of a copy of its own. By default
    // mixerVideoFrame(frame, time).
    virtual void mixerVideoPicture(const BgraImage& frame, const SharedPicture& picture, double time)
    {
        (void)picture;
        mixerVideoFrame(frame, time);
    }
    // Mixed audio of one track (track 255: the mix of all tracks), interleaved float,
    // 48000 Hz, 2 channels, `frames` frames starting at `time` on the same clock.
    virtual void mixerAudio(int track, const float* interleaved, std::size_t frames, double time) = 0;
    // Which audio tracks this output wants (a stream and a recorder want {255}).
    virtual std::vector<int> mixerAudioTracks() const { return {255}; }
};

} // namespace olvo
