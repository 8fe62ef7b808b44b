#include "platform/media/MediaWriterStreams.h"

#include "platform/media/EncoderSupport.h"

#include <algorithm>
#include <cmath>

namespace olvo::media_detail {

namespace {

using Kind = MediaWriterError::Kind;

bool wantsGlobalHeader(const AVFormatContext* format)
{
    return format->oformat->flags & AVFMT_GLOBALHEADER;
}

// Adds the stream of an opened encoder.
AVStream* addStream(AVFormatContext* format, const AVCodecContext* codec)
{
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream)
        throw std::bad_alloc();
    const int rc = avcodec_parameters_from_context(stream->codecpar, codec);
    if (rc < 0)
        throw encoderError(Kind::encoderUnavailable, codec->codec->name, rc);
    stream->time_base = codec->time_base;
    return stream;
}

} // namespace

void PacketSink::write(AVPacket* packet, AVRational codecTimeBase, AVStream* stream)
{
    av_packet_rescale_ts(packet, codecTimeBase, stream->time_base);
    packet->stream_index = stream->index;
    std::lock_guard lock(m_lock);
    const int rc = av_interleaved_write_frame(m_output.format(), packet);
    if (rc < 0)
        throw encoderError(Kind::writeFailed, "muxer", rc);
    if (const int io = m_output.ioError())
        throw encoderError(Kind::writeFailed, "file", io);
}

void PacketSink::writeTrailer()
{
    std::lock_guard lock(m_lock);
    int rc = av_interleaved_write_frame(m_output.format(), nullptr);
    if (rc >= 0)
        rc = av_write_trailer(m_output.format());
    if (rc >= 0)
        rc = m_output.flushAndClose();
    if (rc < 0)
        throw encoderError(Kind::writeFailed, "file", rc);
}

void PacketSink::discard()
{
    std::lock_guard lock(m_lock);
    m_output.discard();
}

void PacketSink::abandon()
{
    std::lock_guard lock(m_lock);
    m_output.flushAndClose();
    m_output.keep();
}

// ------------------------------------------------------------------ video

VideoTrackEncoder::VideoTrackEncoder(AVFormatContext* format, const MediaWriter::VideoSettings& settings, PacketSink& sink)
    : m_settings(settings)
    , m_sink(sink)
{
    VideoEncoder::Settings encoding;
    encoding.size = settings.size;
    encoding.timeBase = AVRational{1, settings.timescale};
    encoding.frameRate = settings.frameRate;
    encoding.bitRate = settings.averageBitRate;
    encoding.keyFrameInterval = settings.keyFrameInterval;
    encoding.keyFrameSeconds = settings.keyFrameSeconds;
    encoding.preset = settings.preset;
    encoding.globalHeader = wantsGlobalHeader(format);
    m_encoder = std::make_unique<VideoEncoder>(encoding, [this](AVPacket& packet) { write(packet); });
    const AVCodecContext* c = m_encoder->context();
    m_stream = addStream(format, c);
    m_stream->avg_frame_rate = c->framerate;
    m_nominalDuration = std::max<int64_t>(1, std::llround(settings.timescale / settings.frameRate));
}

void VideoTrackEncoder::append(const VideoFrame& frame, const MediaTime& time)
{
    m_encoder->encode(frame, nextPts(frame, time));
}

void VideoTrackEncoder::append(const SharedYuv420& frame, const MediaTime& time)
{
    m_encoder->encode(frame, nextPts(frame.picture(), time));
}

int64_t VideoTrackEncoder::nextPts(const VideoFrame& frame, const MediaTime& time)
{
    if (frame.isNull() || frame.size() != m_settings.size)
        throw MediaWriterError(Kind::invalidInput, QStringLiteral("a picture of %1×%2 for a track of %3×%4")
                                                       .arg(frame.width()).arg(frame.height())
                                                       .arg(m_settings.size.width()).arg(m_settings.size.height()));
    const MediaTime scaled = time.convertScale(m_settings.timescale);
    if (!scaled.isNumeric() || scaled.value() < 0 || (m_frames > 0 && scaled.value() <= m_lastPts))
        throw MediaWriterError(Kind::invalidInput, QStringLiteral("picture time %1 not after the last one").arg(time.toString()));

    if (m_frames > 0)
        m_durations[m_lastPts] = scaled.value() - m_lastPts;
    m_lastPts = scaled.value();
    ++m_frames;
    return scaled.value();
}

void VideoTrackEncoder::finish(const MediaTime& end)
{
    if (m_frames > 0) {
        const MediaTime scaledEnd = end.convertScale(m_settings.timescale);
        const bool useEnd = scaledEnd.isNumeric() && scaledEnd.value() > m_lastPts;
        m_durations[m_lastPts] = useEnd ? scaledEnd.value() - m_lastPts : m_nominalDuration;
    }
    m_encoder->flush();
}

void VideoTrackEncoder::write(AVPacket& packet)
{
    const auto known = m_durations.find(packet.pts);
    if (known != m_durations.end()) {
        packet.duration = known->second;
        m_durations.erase(known);
    } else {
        packet.duration = m_nominalDuration; // its successor has not arrived yet
    }
    m_sink.write(&packet, m_encoder->context()->time_base, m_stream);
}

// ------------------------------------------------------------------ audio

AudioTrackEncoder::AudioTrackEncoder(AVFormatContext* format, const MediaWriter::AudioSettings& settings, PacketSink& sink)
    : m_sink(sink)
{
    AudioEncoder::Options options;
    options.globalHeader = wantsGlobalHeader(format);
    m_encoder = std::make_unique<AudioEncoder>(settings, options, [this](AVPacket& packet) {
        m_sink.write(&packet, m_encoder->context()->time_base, m_stream);
    });
    m_stream = addStream(format, m_encoder->context());
}

void AudioTrackEncoder::append(const float* interleaved, std::size_t frames)
{
    m_encoder->append(interleaved, frames);
}

void AudioTrackEncoder::finish()
{
    m_encoder->flush();
}

} // namespace olvo::media_detail
