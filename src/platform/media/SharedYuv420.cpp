/*
 * Converts a BGRA picture to planar YUV 4:2:0 when first asked and gives later callers the same
 * frame. The planes come from a pool that serves one picture size at a time, or from FFmpeg's own
 * allocation when no pool was given. Each picture shares ownership of the pool's state, so it can
 * still convert after the pool object is gone.
 */
#include "platform/media/SharedYuv420.h"

#include "platform/media/BgraToYuv.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <new>

namespace olvo {

namespace {

// Rows of the planes start at 64-byte boundaries, as FFmpeg's own frames'.
int alignedRow(int bytes)
{
    // Rounds up to a multiple of 64: 1080 gives 1088, while 1920 is one already and stays.
    return (bytes + 63) & ~63;
}

struct PlaneLayout {
    int lumaStride = 0;
    int chromaStride = 0;
    std::size_t lumaBytes = 0;
    std::size_t chromaBytes = 0;
    std::size_t total() const { return lumaBytes + 2 * chromaBytes + 64; } // room for vector over-reads
};

PlaneLayout layoutOf(QSize size)
{
    PlaneLayout layout;
    layout.lumaStride = alignedRow(size.width());
    layout.chromaStride = alignedRow((size.width() + 1) / 2);
    // Widened before multiplying, so the product is not computed in int. At 1920x1080 luma takes
    // 2073600 bytes and each chroma plane 518400, 3110464 in total with the padding.
    layout.lumaBytes = std::size_t(layout.lumaStride) * std::size_t(size.height());
    layout.chromaBytes = std::size_t(layout.chromaStride) * std::size_t((size.height() + 1) / 2);
    return layout;
}

} // namespace

struct Yuv420Pool::Buffers {
    std::mutex lock;
    QSize size;
    AVBufferPool* pool = nullptr;

    ~Buffers() { av_buffer_pool_uninit(&pool); } // its buffers still held are freed when let go

    AVBufferRef* take(QSize pictureSize, std::size_t bytes)
    {
        std::lock_guard guard(lock);
        // The byte count follows from the size alone, so comparing sizes is enough. Buffers of the
        // old pool stay valid for their holders; if creating the new one fails, the null pool
        // makes the next call try again.
        if (!pool || size != pictureSize) {
            av_buffer_pool_uninit(&pool);
            pool = av_buffer_pool_init(bytes, av_buffer_alloc);
            size = pictureSize;
        }
        return pool ? av_buffer_pool_get(pool) : nullptr;
    }
};

Yuv420Pool::Yuv420Pool()
    : m_buffers(std::make_shared<Buffers>())
{
}

Yuv420Pool::~Yuv420Pool() = default;

void SharedYuv420::FrameFree::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

SharedYuv420::SharedYuv420(VideoFrame picture, const Yuv420Pool* pool)
    : m_picture(std::move(picture))
    , m_buffers(pool ? pool->m_buffers : nullptr)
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
        if (m_buffers) {
            const PlaneLayout layout = layoutOf(m_picture.size());
            // One buffer holds all three planes, so a single reference keeps them alive together.
            frame->buf[0] = m_buffers->take(m_picture.size(), layout.total());
            if (!frame->buf[0])
                throw std::bad_alloc();
            frame->data[0] = frame->buf[0]->data;
            frame->data[1] = frame->data[0] + layout.lumaBytes;
            frame->data[2] = frame->data[1] + layout.chromaBytes;
            frame->linesize[0] = layout.lumaStride;
            frame->linesize[1] = frame->linesize[2] = layout.chromaStride;
        } else if (av_frame_get_buffer(frame.get(), 0) < 0) {
            throw std::bad_alloc();
        }
        media_detail::convertBgraToYuv420(m_picture, media_detail::Yuv420Planes {frame->data[0], frame->linesize[0],
                                                         frame->data[1], frame->linesize[1], frame->data[2],
                                                         frame->linesize[2]});
        // Stored only once converted, so an exception before this frees the partial frame.
        m_yuv = std::move(frame);
    });
    return *m_yuv;
}

int64_t SharedYuv420::conversionsMade()
{
    return media_detail::yuvConversionsMade();
}

} // namespace olvo
