#include "platform/media/MediaAsset.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaInput.h"
#include "platform/media/PictureAspect.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <optional>

namespace olvo {

using media_detail::MediaInput;

namespace {

// The first stretch of a transport stream measured for where its tracks
// start and end, doubled until each has media in it.
constexpr int64_t kEndStretchBytes = int64_t(1) << 20;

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

// The span of one stream's packets, read in file order, leaving out those
// whose time stamps are damaged. The packets fall into runs whose times
// follow on from each other; a run out of step with the stream around it
// (the stream goes on after it where it stood before it), or a few packets
// alone at its start or end, are damaged stamps. A clock that jumps and
// goes on from there counts.
class SpanMeter {
public:
    explicit SpanMeter(AVRational timeBase)
        : m_step(av_rescale_q(kStepSeconds, AVRational{1, 1}, timeBase))
    {
    }

    void add(int64_t time, int64_t duration)
    {
        const int64_t end = time + std::max<int64_t>(0, duration);
        if (m_runs.empty() || std::abs(time - m_runs.back().last) > m_step)
            m_runs.push_back(Run{time, time, time, end, 0});
        Run& run = m_runs.back();
        run.last = time;
        run.earliest = std::min(run.earliest, time);
        run.end = std::max(run.end, end);
        ++run.packets;
    }

    StreamSpan span() const
    {
        int64_t most = 0;
        for (const Run& run : m_runs)
            most = std::max(most, run.packets);
        StreamSpan span;
        for (size_t i = 0; i < m_runs.size(); ++i) {
            const Run& run = m_runs[i];
            const bool atAnEnd = i == 0 || i + 1 == m_runs.size();
            if (atAnEnd && run.packets <= kStrayPackets && run.packets < most)
                continue;
            if (!atAnEnd && std::abs(m_runs[i + 1].first - m_runs[i - 1].last) <= m_step)
                continue;
            if (span.start == AV_NOPTS_VALUE || run.earliest < span.start)
                span.start = run.earliest;
            if (span.end == AV_NOPTS_VALUE || run.end > span.end)
                span.end = run.end;
        }
        return span;
    }

private:
    // Packets of one stream this far apart (in file order) start a new run.
    static constexpr int64_t kStepSeconds = 10;
    // Packets alone at a stream's start or end: one PES packet's worth.
    static constexpr int64_t kStrayPackets = 16;
    struct Run {
        int64_t first;
        int64_t last;
        int64_t earliest;
        int64_t end;
        int64_t packets;
    };

    int64_t m_step;
    std::vector<Run> m_runs;
};

// Reads packets from where the demuxer stands, up to `untilByte` (or the
// end), measuring where each stream's media starts and ends.
std::vector<StreamSpan> measureSpans(AVFormatContext* format, int64_t untilByte = -1)
{
    std::vector<SpanMeter> meters;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        meters.emplace_back(format->streams[i]->time_base);
    media_detail::PacketPtr packet = media_detail::makePacket();
    while (av_read_frame(format, packet.get()) >= 0) {
        const bool beyond = untilByte >= 0 && packet->pos > untilByte;
        // A transport stream can add streams as it is read: those are no track.
        if (size_t(packet->stream_index) < meters.size()) {
            const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (pts != AV_NOPTS_VALUE)
                meters[size_t(packet->stream_index)].add(pts, packet->duration);
        }
        av_packet_unref(packet.get());
        if (beyond)
            break;
    }
    std::vector<StreamSpan> spans;
    for (const SpanMeter& meter : meters)
        spans.push_back(meter.span());
    return spans;
}

// A transport or program stream states no length: the demuxer estimates it
// from the time stamps at the file's end, where one damaged stamp stands
// for the whole stream. Measured here from its first and last stretches,
// leaving damaged stamps out, and each stretch widened until every track
// has media in it.
std::optional<std::vector<StreamSpan>> measureEnds(AVFormatContext* format, const std::vector<bool>& tracks)
{
    const int64_t size = avio_size(format->pb);
    if (size <= 0 || (format->iformat->flags & AVFMT_NO_BYTE_SEEK))
        return std::nullopt;
    std::vector<StreamSpan> spans(tracks.size());
    const auto measured = [&](bool head, int64_t from, int64_t to) {
        if (av_seek_frame(format, -1, from, AVSEEK_FLAG_BYTE) < 0)
            return false;
        const std::vector<StreamSpan> stretch = measureSpans(format, to);
        bool complete = true;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const int64_t found = head ? stretch[i].start : stretch[i].end;
            if (tracks[i] && found == AV_NOPTS_VALUE)
                complete = false;
            (head ? spans[i].start : spans[i].end) = found;
        }
        return complete;
    };
    bool head = false;
    bool tail = false;
    for (int64_t stretch = kEndStretchBytes; !(head && tail); stretch *= 2) {
        const bool whole = stretch >= size;
        if (!head)
            head = measured(true, 0, whole ? -1 : stretch) || whole;
        if (!tail)
            tail = measured(false, whole ? 0 : size - stretch, -1) || whole;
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

bool estimatesFromTimeStamps(const AVFormatContext* format)
{
    return format->duration_estimation_method == AVFMT_DURATION_FROM_PTS;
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
    std::optional<std::vector<StreamSpan>> measured;
    if (m_options.preferPreciseDurationAndTiming && estimatesFromTimeStamps(format)) {
        std::vector<bool> tracks(streams);
        for (unsigned i = 0; i < streams; ++i)
            tracks[i] = isTrackStream(format->streams[i]);
        measured = measureEnds(format, tracks);
    }
    if (!measured && m_options.preferPreciseDurationAndTiming && needsMeasuring(format))
        measured = measureSpans(format);
    if (measured) {
        for (size_t i = 0; i < spans.size(); ++i) {
            if ((*measured)[i].start != AV_NOPTS_VALUE && (*measured)[i].end != AV_NOPTS_VALUE)
                spans[i] = (*measured)[i];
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
