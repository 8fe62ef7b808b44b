#include "platform/media/MediaAsset.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaInput.h"
#include "platform/media/PictureAspect.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace olvo {

using media_detail::MediaInput;

namespace {

// A time of a stream's clock as a MediaTime: at the stream's own timescale
// when the time base is 1/n, otherwise rounded to 1/90000.
MediaTime streamTime(int64_t ts, AVRational tb)
{
    if (tb.num == 1 && tb.den > 0)
        return MediaTime(ts, tb.den);
    return MediaTime(av_rescale_q(ts, tb, AVRational{1, 90000}), 90000);
}

struct StreamSpan {
    int64_t start = AV_NOPTS_VALUE; // stream time base
    int64_t end = AV_NOPTS_VALUE;
};

bool isTrackStream(const AVStream* st)
{
    const AVMediaType type = st->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO)
        return !(st->disposition & AV_DISPOSITION_ATTACHED_PIC);
    return type == AVMEDIA_TYPE_AUDIO;
}

// Reads every packet to find where each stream's media starts and ends.
std::vector<StreamSpan> measureSpans(AVFormatContext* format)
{
    std::vector<StreamSpan> spans(format->nb_streams);
    media_detail::PacketPtr packet = media_detail::makePacket();
    while (av_read_frame(format, packet.get()) >= 0) {
        // A transport stream can add streams as it is read: those are no track.
        if (size_t(packet->stream_index) >= spans.size()) {
            av_packet_unref(packet.get());
            continue;
        }
        StreamSpan& span = spans[size_t(packet->stream_index)];
        const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (pts != AV_NOPTS_VALUE) {
            if (span.start == AV_NOPTS_VALUE || pts < span.start)
                span.start = pts;
            const int64_t end = pts + std::max<int64_t>(0, packet->duration);
            if (span.end == AV_NOPTS_VALUE || end > span.end)
                span.end = end;
        }
        av_packet_unref(packet.get());
    }
    return spans;
}

// Where an audio stream's sound starts, in its time base: the time of its
// first decoded sample. Codecs that prime their decoder (Opus's pre-skip,
// for one) stamp their first packet earlier by what the decoder drops, and
// the readers place sound where it decodes, so the track starts there too.
// Nothing when the first packets give no sound.
std::optional<int64_t> firstSoundTime(AVFormatContext* format, const AVStream* st, int64_t from)
{
    constexpr int kMaxPackets = 64; // of the stream, and sixteen times that in all
    if (av_seek_frame(format, st->index, from, AVSEEK_FLAG_BACKWARD) < 0)
        return std::nullopt;
    media_detail::CodecContextPtr codec;
    try {
        codec = media_detail::openDecoder(st, 1);
    } catch (const MediaError&) {
        return std::nullopt;
    }
    media_detail::PacketPtr packet = media_detail::makePacket();
    media_detail::FramePtr frame = media_detail::makeFrame();
    int sent = 0;
    for (int read = 0; sent < kMaxPackets && read < 16 * kMaxPackets; ++read) {
        if (av_read_frame(format, packet.get()) < 0)
            break;
        const bool ours = packet->stream_index == st->index;
        if (ours) {
            ++sent;
            avcodec_send_packet(codec.get(), packet.get()); // damaged packets are skipped
        }
        av_packet_unref(packet.get());
        if (ours && avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            if (pts != AV_NOPTS_VALUE)
                return pts;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool needsMeasuring(const AVFormatContext* format)
{
    if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return true;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        if (isTrackStream(st) && st->duration == AV_NOPTS_VALUE)
            return true;
    }
    return false;
}

AffineTransform transformOf(const AVStream* st)
{
    size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < sizeof(int32_t) * 9)
        return {};
    std::array<int32_t, 9> matrix{};
    std::copy_n(reinterpret_cast<const int32_t*>(data), 9, matrix.begin());
    return AffineTransform::fromDisplayMatrix(matrix);
}

double frameRateOf(const AVStream* st)
{
    AVRational rate = st->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = st->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    return av_q2d(rate);
}

} // namespace

AffineTransform AffineTransform::fromDisplayMatrix(const std::array<int32_t, 9>& m)
{
    constexpr double one = 65536.0;
    return {m[0] / one, m[1] / one, m[3] / one, m[4] / one, m[6] / one, m[7] / one};
}

bool AffineTransform::turnsSideways() const
{
    const double turns = std::round(std::atan2(b, a) / (std::numbers::pi / 2));
    return std::isfinite(turns) && (static_cast<int64_t>(turns) & 1) != 0;
}

MediaAsset::MediaAsset(const QUrl& url)
    : MediaAsset(url, Options{})
{
}

MediaAsset::MediaAsset(const QUrl& url, Options options)
    : m_url(url)
    , m_options(options)
{
}

QString MediaAsset::localPath() const
{
    return MediaInput::localPath(m_url);
}

void MediaAsset::load() const
{
    info();
}

bool MediaAsset::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_info.has_value();
}

MediaTime MediaAsset::duration() const
{
    return info().duration;
}

MediaTime MediaAsset::timelineOrigin() const
{
    return info().origin;
}

std::vector<MediaTrack> MediaAsset::tracks() const
{
    return info().tracks;
}

std::vector<MediaTrack> MediaAsset::tracks(MediaType type) const
{
    std::vector<MediaTrack> out;
    for (const MediaTrack& t : info().tracks) {
        if (t.mediaType == type)
            out.push_back(t);
    }
    return out;
}

MediaTrack MediaAsset::track(int32_t trackID) const
{
    for (const MediaTrack& t : info().tracks) {
        if (t.trackID == trackID)
            return t;
    }
    throw MediaError(MediaError::Kind::noSuchTrack, QStringLiteral("%1 in %2").arg(trackID).arg(m_url.toString()));
}

const MediaAsset::Info& MediaAsset::info() const
{
    std::lock_guard lock(m_mutex);
    if (m_info)
        return *m_info;

    const std::unique_ptr<MediaInput> input = MediaInput::open(localPath());
    AVFormatContext* format = input->format();
    // The streams known once the file is opened; one that a transport
    // stream adds as it is read below is no track.
    const unsigned streams = format->nb_streams;
    std::vector<StreamSpan> spans(streams);
    for (unsigned i = 0; i < streams; ++i) {
        const AVStream* st = format->streams[i];
        spans[i].start = st->start_time;
        if (st->start_time != AV_NOPTS_VALUE && st->duration != AV_NOPTS_VALUE)
            spans[i].end = st->start_time + st->duration;
    }
    if (m_options.preferPreciseDurationAndTiming && needsMeasuring(format)) {
        const std::vector<StreamSpan> measured = measureSpans(format);
        for (size_t i = 0; i < spans.size(); ++i) {
            if (measured[i].start != AV_NOPTS_VALUE)
                spans[i] = measured[i];
        }
    }

    for (unsigned i = 0; i < streams; ++i) {
        StreamSpan& span = spans[i];
        const AVStream* st = format->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO || span.start == AV_NOPTS_VALUE)
            continue;
        const std::optional<int64_t> sound = firstSoundTime(format, st, span.start);
        if (sound && (span.end == AV_NOPTS_VALUE || *sound < span.end))
            span.start = *sound;
    }

    // The asset's timeline starts with its earliest track.
    Info loaded;
    std::optional<MediaTime> origin;
    for (unsigned i = 0; i < streams; ++i) {
        const AVStream* st = format->streams[i];
        if (isTrackStream(st) && spans[i].start != AV_NOPTS_VALUE && spans[i].end != AV_NOPTS_VALUE) {
            const MediaTime start = streamTime(spans[i].start, st->time_base);
            origin = origin ? MediaTime::minimum(*origin, start) : start;
        }
    }
    loaded.origin = origin.value_or(MediaTime(input->timelineOrigin(), AV_TIME_BASE));
    loaded.duration = MediaTime(0, 600);
    for (unsigned i = 0; i < streams; ++i) {
        const AVStream* st = format->streams[i];
        if (!isTrackStream(st))
            continue;
        MediaTrack track;
        track.trackID = int32_t(i) + 1;
        track.mediaType = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? MediaType::video : MediaType::audio;
        track.codecName = QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id));
        const StreamSpan& span = spans[i];
        if (span.start != AV_NOPTS_VALUE && span.end != AV_NOPTS_VALUE) {
            track.timeRange = MediaTimeRange(streamTime(span.start, st->time_base) - loaded.origin,
                streamTime(span.end - span.start, st->time_base));
        } else if (format->duration != AV_NOPTS_VALUE) {
            // Nothing better known: the container's whole length.
            track.timeRange = MediaTimeRange(MediaTime(0, 600),
                MediaTime(format->duration, AV_TIME_BASE));
        } else {
            track.timeRange = MediaTimeRange(MediaTime(0, 600), MediaTime(0, 600));
        }
        if (track.mediaType == MediaType::video) {
            track.naturalSize = media_detail::displaySize(st->codecpar->width, st->codecpar->height,
                media_detail::sampleAspectRatio(format, format->streams[i]));
            track.preferredTransform = transformOf(st);
            track.nominalFrameRate = frameRateOf(st);
        } else {
            track.sampleRate = st->codecpar->sample_rate;
            track.channelCount = st->codecpar->ch_layout.nb_channels;
        }
        loaded.duration = MediaTime::maximum(loaded.duration, track.timeRange.end());
        loaded.tracks.push_back(track);
    }
    m_info = std::move(loaded);
    return *m_info;
}

} // namespace olvo
