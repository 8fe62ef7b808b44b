#include "platform/media/VideoEncoder.h"

#include "platform/media/BgraToYuv.h"
#include "platform/media/MediaWriter.h"
#include "platform/media/EncoderSupport.h"
#include "platform/media/FfmpegLog.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <cmath>

namespace olvo {

using namespace media_detail;

namespace {

using Kind = MediaWriterError::Kind;

// libx264's own most pictures between key frames when none is given.
constexpr int kEncoderKeyFrameInterval = 250;

const char* profileName(VideoEncoder::Profile profile)
{
    switch (profile) {
    case VideoEncoder::Profile::high:
        return "high";
    case VideoEncoder::Profile::main:
        return "main";
    case VideoEncoder::Profile::baseline:
        return "baseline";
    }
    return "high";
}

// The rate control of a constrained bit rate: at most the bit rate over any
// second.
void applyBitRate(AVCodecContext* c, int64_t bitRate, bool constrained)
{
    c->bit_rate = bitRate;
    if (constrained) {
        c->rc_max_rate = bitRate;
        c->rc_buffer_size = int(std::min<int64_t>(bitRate, INT32_MAX));
    }
}

} // namespace

VideoEncoder::VideoEncoder(const Settings& settings, PacketHandler onPacket)
    : m_settings(settings)
    , m_onPacket(std::move(onPacket))
{
    media_detail::routeFfmpegLog();
    const QSize size = settings.size;
    if (size.width() < 2 || size.height() < 2 || size.width() % 2 || size.height() % 2 || size.width() > 16384 || size.height() > 16384)
        throw MediaWriterError(Kind::invalidSettings, QStringLiteral("video size %1×%2").arg(size.width()).arg(size.height()));
    if (settings.timeBase.num <= 0 || settings.timeBase.den <= 0 || !(settings.frameRate > 0) || !std::isfinite(settings.frameRate)
        || settings.bitRate < 0 || settings.bitRate / 1000 > INT32_MAX || settings.keyFrameInterval < 0
        || !(settings.keyFrameSeconds >= 0) || !std::isfinite(settings.keyFrameSeconds)
        || (settings.constrainedBitRate && settings.bitRate < 1000))
        throw MediaWriterError(Kind::invalidSettings, QStringLiteral("video timing or bit rate"));

    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder)
        throw MediaWriterError(Kind::encoderUnavailable, QStringLiteral("libx264"));
    m_codec.reset(avcodec_alloc_context3(encoder));
    m_picture = makeFrame();
    m_packet = makePacket();
    if (!m_codec || !m_picture || !m_packet)
        throw std::bad_alloc();
    AVCodecContext* c = m_codec.get();
    c->width = size.width();
    c->height = size.height();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = settings.timeBase;
    c->framerate = av_d2q(settings.frameRate, 100000);
    c->sample_aspect_ratio = AVRational{1, 1};
    c->color_range = AVCOL_RANGE_MPEG;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    if (settings.bitRate > 0)
        applyBitRate(c, settings.bitRate, settings.constrainedBitRate);
    if (settings.keyFrameInterval > 0)
        c->gop_size = settings.keyFrameInterval;
    if (settings.keyFrameSeconds > 0) {
        // Key frames come when asked for: libx264 turns none of them into a
        // plain I picture for being close to the one before. The periodic
        // ones are all asked for here (takesKeyFrame), by time and by count:
        // libx264's own limit lies a picture beyond, where it never gets.
        // At its limit, its faster presets first make the picture there a
        // plain I picture, which overrides the key frame asked for at that
        // picture ("forced frame type (1) … was changed to frame type (2)").
        c->keyint_min = 1;
        m_keyFrameCount = settings.keyFrameInterval > 0 ? settings.keyFrameInterval : kEncoderKeyFrameInterval;
        c->gop_size = m_keyFrameCount + 1;
    }
    if (settings.noReordering)
        c->max_b_frames = 0;
    if (settings.globalHeader)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c->priv_data, "profile", profileName(settings.profile), 0);
    if (!settings.preset.isEmpty())
        av_opt_set(c->priv_data, "preset", settings.preset.toLatin1().constData(), 0);
    // A picture asked to be a key frame becomes an IDR picture, where a
    // decoder (or a viewer who joins) can start.
    av_opt_set_int(c->priv_data, "forced-idr", 1, 0);
    c->thread_count = settings.threads > 0 ? settings.threads : MediaWriter::videoEncoderThreads();
    const int rc = avcodec_open2(c, encoder, nullptr);
    if (rc < 0)
        throw encoderError(Kind::encoderUnavailable, encoder->name, rc);

    m_picture->format = AV_PIX_FMT_YUV420P;
    m_picture->width = size.width();
    m_picture->height = size.height();
    m_picture->color_range = c->color_range;
    m_picture->colorspace = c->colorspace;
    m_picture->color_primaries = c->color_primaries;
    m_picture->color_trc = c->color_trc;
    m_noteKeyFrames = [this](AVPacket& packet) {
        if ((packet.flags & AV_PKT_FLAG_KEY) && packet.pts != AV_NOPTS_VALUE)
            noteKeyPacket(packet.pts);
        m_onPacket(packet);
    };
}

void VideoEncoder::noteKeyPacket(int64_t pts)
{
    m_lastKeyPts = std::max(m_lastKeyPts.value_or(pts), pts);
    while (!m_sinceKey.empty() && m_sinceKey.front() <= pts)
        m_sinceKey.pop_front();
}

bool VideoEncoder::takesKeyFrame(int64_t pts, bool asked)
{
    if (m_settings.keyFrameSeconds > 0) {
        const double ticksPerSecond = double(m_settings.timeBase.den) / m_settings.timeBase.num;
        const auto maxGap = int64_t(std::floor(m_settings.keyFrameSeconds * ticksPerSecond));
        // The next picture is expected as far off as the longest gap between
        // pictures over the last interval (at least a frame at the nominal
        // rate, at most half the interval: a long stall says little of
        // what follows): when it would come too late for the limit, this
        // picture is the key frame. A millisecond's grace keeps the
        // rounding of the pictures' times from making the gaps a frame short.
        if (m_lastPicturePts)
            m_gaps.push_back({pts, pts - *m_lastPicturePts});
        m_lastPicturePts = pts;
        while (!m_gaps.empty() && pts - m_gaps.front().first > maxGap)
            m_gaps.pop_front();
        int64_t next = std::llround(ticksPerSecond / m_settings.frameRate);
        for (const auto& [at, gap] : m_gaps)
            next = std::max(next, gap);
        next = std::min(next, maxGap / 2);
        const auto grace = int64_t(ticksPerSecond / 1000);
        if (!m_lastKeyPts || pts < *m_lastKeyPts || pts - *m_lastKeyPts + next > maxGap + grace)
            asked = true;
        // libx264 counts from the latest key frame it made, which is never
        // older than the latest one known here: this count reaches the
        // limit first.
        if (int(m_sinceKey.size()) + 1 >= m_keyFrameCount)
            asked = true;
        if (asked)
            m_sinceKey.clear();
        else
            m_sinceKey.push_back(pts);
    }
    if (asked)
        m_lastKeyPts = pts;
    return asked;
}

void VideoEncoder::checkSize(QSize size) const
{
    if (size.isEmpty() || size != m_settings.size)
        throw MediaWriterError(Kind::invalidInput, QStringLiteral("a picture of %1×%2 for a track of %3×%4")
                                                       .arg(size.width()).arg(size.height())
                                                       .arg(m_settings.size.width()).arg(m_settings.size.height()));
}

void VideoEncoder::encode(const SharedYuv420& picture, int64_t pts, bool keyFrame)
{
    checkSize(picture.picture().size());
    // The shared planes are only read: libx264 copies them in.
    if (!m_shared)
        m_shared = media_detail::makeFrame();
    if (!m_shared || av_frame_ref(m_shared.get(), &picture.yuv()) < 0)
        throw std::bad_alloc();
    AVFrame& frame = *m_shared;
    frame.color_range = m_picture->color_range;
    frame.colorspace = m_picture->colorspace;
    frame.color_primaries = m_picture->color_primaries;
    frame.color_trc = m_picture->color_trc;
    frame.pts = pts;
    frame.pict_type = takesKeyFrame(pts, keyFrame) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    struct Unref {
        AVFrame* frame;
        ~Unref() { av_frame_unref(frame); }
    } unref {&frame};
    send(&frame);
}

void VideoEncoder::encode(const VideoFrame& picture, int64_t pts, bool keyFrame)
{
    checkSize(picture.isNull() ? QSize() : picture.size());
    // The encoder may still hold the previous buffer: write into a fresh one
    // when it is shared.
    const int rc = m_picture->buf[0] ? av_frame_make_writable(m_picture.get()) : av_frame_get_buffer(m_picture.get(), 0);
    if (rc < 0)
        throw std::bad_alloc();
    media_detail::convertBgraToYuv420(picture, Yuv420Planes{m_picture->data[0], m_picture->linesize[0], m_picture->data[1],
                                                   m_picture->linesize[1], m_picture->data[2], m_picture->linesize[2]});
    m_picture->pts = pts;
    m_picture->pict_type = takesKeyFrame(pts, keyFrame) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    send(m_picture.get());
}

void VideoEncoder::flush()
{
    send(nullptr);
}

void VideoEncoder::setBitRate(int64_t bitRate)
{
    if (!m_settings.constrainedBitRate || bitRate < 1000 || bitRate / 1000 > INT32_MAX)
        return;
    // libx264 compares these with its own settings before each picture and
    // reconfigures its rate control when they differ.
    applyBitRate(m_codec.get(), bitRate, true);
}

int64_t VideoEncoder::bitRate() const
{
    return m_codec->bit_rate;
}

QByteArray VideoEncoder::extradata() const
{
    return codecExtradata(m_codec.get());
}

void VideoEncoder::send(const AVFrame* frame)
{
    encodeFrame(m_codec.get(), frame, m_packet.get(), m_noteKeyFrames);
}

} // namespace olvo
