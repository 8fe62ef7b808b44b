#include "platform/media/SharedYuv420.h"

#include "platform/media/BgraToYuv.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <new>

namespace olvo {

void SharedYuv420::FrameFree::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

SharedYuv420::SharedYuv420(VideoFrame picture)
    : m_picture(std::move(picture))
{
}

SharedYuv420::~SharedYuv420() = default;

const AVFrame& SharedYuv420::yuv() const
{
    // A failure leaves the flag unset: the next caller tries again.
    std::call_once(m_converted, [this] {
        std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
        if (!frame)
            throw std::bad_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = m_picture.width();
        frame->height = m_picture.height();
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            throw std::bad_alloc();
        media_detail::convertBgraToYuv420(m_picture, media_detail::Yuv420Planes {frame->data[0], frame->linesize[0],
                                                         frame->data[1], frame->linesize[1], frame->data[2],
                                                         frame->linesize[2]});
        m_yuv = std::move(frame);
    });
    return *m_yuv;
}

int64_t SharedYuv420::conversionsMade()
{
    return media_detail::yuvConversionsMade();
}

} // namespace olvo
