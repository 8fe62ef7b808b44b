#include "platform/media/FrameConverter.h"
#include "platform/media/MediaError.h"
#include "platform/media/PictureAspect.h"

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>

namespace olvo::media_detail {

namespace {

bool isFullRange(const AVFrame& f)
{
    switch (f.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return f.color_range == AVCOL_RANGE_JPEG;
    }
}

// The limited-range twin of a full-range ("J") format: the range is handed
// to the scaler on its own, which it expects instead of these formats.
int scalerFormat(int format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

// The output memory belongs to the frame pool; the scaler only borrows it.
void keepMemory(void*, uint8_t*)
{
}

} // namespace

FrameConverter::FrameConverter(int threads)
    : m_threads(threads)
{
}

int FrameConverter::threadsFor(int width, int height) const
{
    if (int64_t(width) * height < 640 * 360)
        return 1;
    return m_threads > 0 ? m_threads : std::min(av_cpu_count(), 8);
}

VideoFrame FrameConverter::convert(const AVFrame& source, double scale)
{
    QSize size = displaySize(source.width, source.height, m_sampleAspect);
    if (scale > 0 && scale < 1)
        size = QSize(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
    const std::optional<HdrToneMap::Signal> hdr = HdrToneMap::signalOf(source, isFullRange(source));
    if (hdr && (!m_toneMap || !(m_toneMap->signal() == *hdr)))
        m_toneMap = std::make_unique<HdrToneMap>(*hdr);
    const Key key{source.width, source.height, source.format, int(source.colorspace), isFullRange(source) ? 1 : 0,
        size.width(), size.height(), hdr ? int(m_toneMap->inputFormat()) : int(AV_PIX_FMT_BGRA)};
    if (!m_scaler || !(key == m_key)) {
        m_scaler.reset();
        SwsPtr scaler(sws_alloc_context());
        if (!scaler)
            throw MediaError(MediaError::Kind::decodeFailed, QStringLiteral("no scaler"));
        const int threads = threadsFor(source.width, source.height);
        av_opt_set_int(scaler.get(), "srcw", source.width, 0);
        av_opt_set_int(scaler.get(), "srch", source.height, 0);
        av_opt_set_int(scaler.get(), "src_format", scalerFormat(source.format), 0);
        av_opt_set_int(scaler.get(), "dstw", size.width(), 0);
        av_opt_set_int(scaler.get(), "dsth", size.height(), 0);
        av_opt_set_int(scaler.get(), "dst_format", key.outputFormat, 0);
        av_opt_set_int(scaler.get(), "sws_flags", SWS_BILINEAR, 0);
        av_opt_set_int(scaler.get(), "threads", threads, 0);
        if (sws_init_context(scaler.get(), nullptr, nullptr) < 0) {
            const char* name = av_get_pix_fmt_name(AVPixelFormat(source.format));
            throw MediaError(MediaError::Kind::decodeFailed,
                QStringLiteral("cannot convert %1").arg(QString::fromUtf8(name ? name : "?")));
        }
        const int* coefficients = sws_getCoefficients(source.colorspace == AVCOL_SPC_UNSPECIFIED ? SWS_CS_DEFAULT : int(source.colorspace));
        // HDR pictures keep their matrix and range (the scaler would
        // convert between those it is given): the tone map reads them.
        sws_setColorspaceDetails(scaler.get(), coefficients, key.fullRange,
            hdr ? coefficients : sws_getCoefficients(SWS_CS_DEFAULT), hdr ? key.fullRange : 1, 0, 1 << 16, 1 << 16);
        m_scaler = std::move(scaler);
        m_key = key;
    }

    if (hdr)
        return convertHdr(source, size);

    VideoFrame out = m_pool.acquire(size);
    FramePtr target = makeFrame();
    target->format = AV_PIX_FMT_BGRA;
    target->width = size.width();
    target->height = size.height();
    target->data[0] = out.bits();
    target->linesize[0] = out.bytesPerLine();
    // With a buffer attached the scaler writes into our memory instead of
    // allocating its own.
    target->buf[0] = av_buffer_create(out.bits(), size_t(out.bytesPerLine()) * size_t(out.height()), &keepMemory, nullptr, 0);
    if (!target->buf[0])
        throw std::bad_alloc();
    const int rc = sws_scale_frame(m_scaler.get(), target.get(), &source);
    if (rc < 0)
        throw MediaError(MediaError::Kind::decodeFailed, ffmpegErrorText(rc));
    return out;
}

VideoFrame FrameConverter::convertHdr(const AVFrame& source, QSize size)
{
    const AVPixelFormat format = m_toneMap->inputFormat();
    if (!m_hdrPicture || m_hdrPicture->width != size.width() || m_hdrPicture->height != size.height()
        || m_hdrPicture->format != format) {
        m_hdrPicture = makeFrame();
        m_hdrPicture->format = format;
        m_hdrPicture->width = size.width();
        m_hdrPicture->height = size.height();
        if (av_frame_get_buffer(m_hdrPicture.get(), 0) < 0) {
            m_hdrPicture.reset();
            throw std::bad_alloc();
        }
    }
    const int rc = sws_scale_frame(m_scaler.get(), m_hdrPicture.get(), &source);
    if (rc < 0)
        throw MediaError(MediaError::Kind::decodeFailed, ffmpegErrorText(rc));
    VideoFrame out = m_pool.acquire(size);
    m_toneMap->convert(*m_hdrPicture, out, threadsFor(source.width, source.height));
    return out;
}

} // namespace olvo::media_detail
