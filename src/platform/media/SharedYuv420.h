#pragma once

#include "platform/media/VideoFrame.h"

#include <QSize>

#include <cstdint>
#include <memory>
#include <mutex>

struct AVFrame;

namespace olvo {

// Memory for the conversions of one stream of pictures (a mixer's frames):
// the planes of a conversion nobody holds any more are reused for the next
// one of the same size instead of being faulted in anew. Pictures of
// another size start it afresh. Safe to use from several threads at once;
// conversions may outlive it.
class Yuv420Pool {
public:
    Yuv420Pool();
    ~Yuv420Pool();

    Yuv420Pool(const Yuv420Pool&) = delete;
    Yuv420Pool& operator=(const Yuv420Pool&) = delete;

private:
    friend class SharedYuv420;
    struct Buffers;
    std::shared_ptr<Buffers> m_buffers;
};

// A BGRA picture with its 4:2:0 YUV, as the H.264 encoder converts it
// (BT.709, video range), made once by the first encoder that asks and then
// read, never written, by every encoder of the picture's size: two outputs
// that encode one mixer frame (a stream and the recording) convert it once
// between them, each with its own encoder settings. Safe to use from
// several threads at once.
class SharedYuv420 {
public:
    // With a pool, the conversion's planes come from it.
    explicit SharedYuv420(VideoFrame picture, const Yuv420Pool* pool = nullptr);
    ~SharedYuv420();

    SharedYuv420(const SharedYuv420&) = delete;
    SharedYuv420& operator=(const SharedYuv420&) = delete;

    const VideoFrame& picture() const { return m_picture; }
    bool isNull() const { return m_picture.isNull(); }

    // The picture as a reference-counted YUV420P frame of its size, converted
    // at the first call; the caller takes a reference of its own. The
    // picture's width and height must be even. Throws std::bad_alloc.
    const AVFrame& yuv() const;

    // Pictures converted to the encoders' YUV by the process so far, shared
    // or by an encoder for itself.
    static int64_t conversionsMade();

private:
    struct FrameFree {
        void operator()(AVFrame* frame) const;
    };

    VideoFrame m_picture;
    std::shared_ptr<Yuv420Pool::Buffers> m_buffers;
    mutable std::once_flag m_converted;
    mutable std::unique_ptr<AVFrame, FrameFree> m_yuv;
};

} // namespace olvo
