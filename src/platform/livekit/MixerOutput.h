#pragma once

#include "platform/gpu/BgraImage.h"
#include "platform/media/SharedYuv420.h"
#include "platform/media/VideoFrame.h"

#include <QSize>

#include <cstddef>
#include <memory>
#include <vector>

namespace olvo {

// A composited frame as the outputs of a mixer share it: one picture in
// memory, read-only, that every output which keeps the frame past its call
// (an encoder's queue, a preview) holds instead of a copy of its own. The
// mixer hands over the picture it composited into; a frame given as a
// BgraImage is copied once, the first time an output asks for the picture.
// Used on the thread that delivers the frame.
class SharedPicture {
public:
    SharedPicture(const BgraImage& frame, VideoFramePool& pool)
        : m_frame(&frame)
        , m_pool(&pool)
    {
    }
    // With `conversions`, encoded() converts into its memory.
    explicit SharedPicture(VideoFrame picture, const Yuv420Pool* conversions = nullptr)
        : m_conversions(conversions)
        , m_picture(std::move(picture))
    {
    }
    SharedPicture(const SharedPicture&) = delete;
    SharedPicture& operator=(const SharedPicture&) = delete;

    // The shared picture. A null frame gives a null picture.
    const VideoFrame& get() const;
    // The same picture with the conversion the encoders of its size share:
    // outputs that encode the frame (the streams, the recording) convert it
    // once between them. Never null.
    const std::shared_ptr<const SharedYuv420>& encoded() const;
    // The frame as a BgraImage, for outputs that take one: the one given,
    // or a copy of the picture made at the first call.
    const BgraImage& frame() const;
    bool isNull() const { return m_frame ? m_frame->isNull() : m_picture.isNull(); }
    QSize size() const { return m_frame ? QSize(m_frame->width(), m_frame->height()) : m_picture.size(); }

private:
    const BgraImage* m_frame = nullptr;
    VideoFramePool* m_pool = nullptr;
    const Yuv420Pool* m_conversions = nullptr;
    mutable VideoFrame m_picture;
    mutable BgraImage m_copy;
    mutable std::shared_ptr<const SharedYuv420> m_encoded;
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
    // What the mixer calls: the frame as the outputs share it. An output that keeps
    // the frame takes `picture.get()` instead of a copy of its own. By default
    // mixerVideoFrame(picture.frame(), time), which costs a copy of the frame: an
    // output that does not look at every frame overrides this.
    virtual void mixerVideoPicture(const SharedPicture& picture, double time)
    {
        mixerVideoFrame(picture.frame(), time);
    }
    // Mixed audio of one track (track 255: the mix of all tracks), interleaved float,
    // 48000 Hz, 2 channels, `frames` frames starting at `time` on the same clock.
    virtual void mixerAudio(int track, const float* interleaved, std::size_t frames, double time) = 0;
    // Which audio tracks this output wants (a stream and a recorder want {255}).
    virtual std::vector<int> mixerAudioTracks() const { return {255}; }
};

} // namespace olvo
