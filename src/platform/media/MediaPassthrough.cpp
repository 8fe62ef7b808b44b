/*
 * Remuxes a time range by copying compressed packets from a MediaInput to a MediaOutput. It sets
 * up an output stream for each one copied, seeks back from the wanted start, and lets the first
 * suitable video key frame fix where the cut begins. Packets are then trimmed, shifted and written
 * in the order they are read. Times are compared in seconds on the file's own clock, which is the
 * caller's timeline plus `origin`. An exception on the way unwinds `output`, which deletes the
 * unfinished file.
 */
#include "platform/media/MediaPassthrough.h"

#include "platform/media/MediaError.h"
#include "platform/media/MediaInput.h"
#include "platform/media/MediaOutput.h"
#include "platform/media/MediaWriterError.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace olvo {

using namespace media_detail;

namespace {

double seconds(int64_t ts, AVRational tb)
{
    return double(ts) * av_q2d(tb);
}

void check(int rc, MediaWriterError::Kind kind)
{
    // Only negative codes are errors; avformat_write_header(), for one, also returns positive
    // values on success.
    if (rc < 0)
        throw MediaWriterError(kind, ffmpegErrorText(rc));
}

} // namespace

PassthroughCut exportPassthrough(const QString& inputPath, const QString& outputPath, double start, double end)
{
    if (!std::isfinite(start) || !std::isfinite(end) || end <= start)
        throw MediaError(MediaError::Kind::invalidTimeRange);
    start = std::max(start, 0.0);

    // Opened before the output is created, so an unreadable input leaves the output path
    // untouched.
    auto input = MediaInput::open(inputPath);
    AVFormatContext* in = input->format();
    const double origin = double(input->timelineOrigin()) / AV_TIME_BASE;

    // The streams copied: every video and audio stream (no cover pictures),
    // mapped to output stream indices.
    std::vector<int> map(in->nb_streams, -1);
    int videoIndex = -1;
    MediaOutput output(outputPath, "mp4");
    AVFormatContext* out = output.format();
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVStream* st = in->streams[i];
        const auto type = st->codecpar->codec_type;
        if ((type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || (st->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        AVStream* os = avformat_new_stream(out, nullptr);
        if (!os)
            throw MediaWriterError(MediaWriterError::Kind::invalidSettings);
        check(avcodec_parameters_copy(os->codecpar, st->codecpar), MediaWriterError::Kind::invalidSettings);
        // The tag belongs to the source container; 0 lets the MP4 muxer choose its own for the
        // codec.
        os->codecpar->codec_tag = 0;
        os->time_base = st->time_base;
        os->disposition = st->disposition;
        map[i] = os->index;
        if (type == AVMEDIA_TYPE_VIDEO && videoIndex < 0)
            videoIndex = int(i);
    }
    if (out->nb_streams == 0)
        throw MediaError(MediaError::Kind::noSuchTrack);

    // Land on the last key frame at or before the start.
    const auto target = int64_t(std::llround((origin + start) * AV_TIME_BASE));
    // When the seek by time fails, reading goes back to the first byte instead, and the loop below
    // drops what comes before the cut.
    if (av_seek_frame(in, -1, target, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(in, -1, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE);

    check(avformat_write_header(out, nullptr), MediaWriterError::Kind::cannotCreate);

    PacketPtr packet = makePacket();
    // The cut's beginning on the source timeline; fixed by the first video
    // key frame (or, without video, the wanted start).
    std::optional<double> cutStart;
    if (videoIndex < 0)
        cutStart = start;
    // The latest packet end in seconds of the output. It must exceed the lead-in before the wanted
    // start: with start 10 and a cut at 8, a file that ends at 9 gives 1, which is not more than
    // 2, and the export fails.
    double written = 0;
    bool wroteAny = false;
    const double endTime = origin + end;
    std::vector<bool> finished(in->nb_streams, false);

    while (av_read_frame(in, packet.get()) >= 0) {
        const int si = packet->stream_index;
        AVStream* st = in->streams[si];
        // Streams a transport stream adds as it is read are not copied.
        const int oi = size_t(si) < map.size() ? map[si] : -1;
        // A packet without a pts cannot be placed on the timeline, so it is dropped.
        if (oi < 0 || finished[si] || packet->pts == AV_NOPTS_VALUE) {
            av_packet_unref(packet.get());
            continue;
        }
        const double pts = seconds(packet->pts, st->time_base);
        // Until the beginning is known, only a key frame of the first video stream gets through.
        // With start 10 and a key frame at 8, cutStart becomes 8, and other streams are trimmed to
        // 8 as well.
        if (!cutStart) {
            const bool key = packet->flags & AV_PKT_FLAG_KEY;
            if (si != videoIndex || !key || pts > origin + start + 1e-6) {
                // Before the first key frame (or a key frame past the start
                // when the seek fell short of the index): audio waits for it.
                if (si == videoIndex && key)
                    cutStart = pts - origin;
                else {
                    av_packet_unref(packet.get());
                    continue;
                }
            } else
                cutStart = pts - origin;
        }
        const double begin = origin + *cutStart;
        if (pts < begin - 1e-6 && si != videoIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        if (pts >= endTime) {
            finished[si] = true;
            av_packet_unref(packet.get());
            if (std::all_of(map.begin(), map.end(), [&, i = 0](int m) mutable { return m < 0 || finished[i++]; }))
                break;
            continue;
        }
        // Both timestamps move by the same amount, which keeps their distance. With begin at 8 s
        // and a time base of 1/90000 the shift is 720000, so a pts of 765000 becomes 45000, or 0.5
        // s.
        const int64_t shift = av_rescale_q(int64_t(std::llround(begin * AV_TIME_BASE)), AV_TIME_BASE_Q, st->time_base);
        packet->pts -= shift;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= shift;
        const double packetEnd = seconds(packet->pts + std::max<int64_t>(packet->duration, 0), st->time_base);
        written = std::max(written, packetEnd);
        // Writing the header may have changed the output stream's time base, so it is read from
        // the stream here rather than assumed equal to the input's.
        av_packet_rescale_ts(packet.get(), st->time_base, out->streams[oi]->time_base);
        packet->stream_index = oi;
        packet->pos = -1;
        // The muxer takes over the packet's reference and leaves the packet blank, so no unref is
        // needed before the next read.
        check(av_interleaved_write_frame(out, packet.get()), MediaWriterError::Kind::writeFailed);
        wroteAny = true;
    }
    // Nothing past the wanted start: the range lies beyond what the file holds.
    if (!wroteAny || !cutStart || written <= start - *cutStart)
        throw MediaError(MediaError::Kind::invalidTimeRange);
    check(av_write_trailer(out), MediaWriterError::Kind::writeFailed);
    // Buffered data can still fail to reach the disk here, so the file is kept only after this
    // check.
    check(output.flushAndClose(), MediaWriterError::Kind::writeFailed);
    output.keep();
    return {cutStart.value_or(start), written};
}

} // namespace olvo
