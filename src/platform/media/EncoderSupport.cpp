#include "platform/media/EncoderSupport.h"

namespace olvo::media_detail {

MediaWriterError encoderError(MediaWriterError::Kind kind, const char* what, int code)
{
    return MediaWriterError(kind, QStringLiteral("%1 (%2)").arg(QString::fromLatin1(what), ffmpegErrorText(code)));
}

void encodeFrame(AVCodecContext* codec, const AVFrame* frame, AVPacket* packet, const std::function<void(AVPacket&)>& onPacket)
{
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0 && rc != AVERROR_EOF)
        throw encoderError(MediaWriterError::Kind::encodeFailed, codec->codec->name, rc);
    for (;;) {
        rc = avcodec_receive_packet(codec, packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return;
        if (rc < 0)
            throw encoderError(MediaWriterError::Kind::encodeFailed, codec->codec->name, rc);
        try {
            onPacket(*packet);
        } catch (...) {
            av_packet_unref(packet);
            throw;
        }
        av_packet_unref(packet);
    }
}

QByteArray codecExtradata(const AVCodecContext* codec)
{
    if (!codec->extradata || codec->extradata_size <= 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(codec->extradata), codec->extradata_size);
}

} // namespace olvo::media_detail
