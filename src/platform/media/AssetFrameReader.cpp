#include "platform/media/AssetFrameReader.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaInput.h"
#include "platform/media/MediaRational.h"
#include "platform/media/PictureAspect.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <deque>
#include <optional>
#include <limits>

namespace olvo {

using namespace media_detail;

namespace {

constexpr int64_t kNoPts = std::numeric_limits<int64_t>::min();
constexpr int kMaxSeekRetries = 5;

int64_t ptsOf(const AVFrame& f)
{
    if (f.best_effort_timestamp != AV_NOPTS_VALUE)
        return f.best_effort_timestamp;
    return f.pts != AV_NOPTS_VALUE ? f.pts : kNoPts;
}

FramePtr cloneFrame(const AVFrame& f)
{
    FramePtr copy(av_frame_clone(&f));
    if (!copy)
        throw std::bad_alloc();
    return copy;
}

} // namespace

struct AssetFrameReader::Decoder : DecodingStream {
    Fraction tolerance = Fraction::make(1, 1200);
    int64_t reorderMargin = 0; // frames held back for reordering, in the stream's time base

    bool demuxDone = false;   // every packet has been sent (and the flush packet)
    bool drained = false;     // the decoder has given its last frame
    int64_t decodedPts = kNoPts; // the last frame the decoder gave
    FramePtr current;         // the last frame at or before the last target
    FramePtr lookahead;       // the frame after it, when decoded

    // Frames kept while reading backwards: contiguous in decoding order,
    // ending with the frame shown at the target that filled them; valid up
    // to windowEnd (the next frame's time, or the end of the media).
    std::deque<FramePtr> window;
    int64_t windowEnd = kNoPts;
    std::size_t windowCapacity = 2;
    bool collecting = false;

    FrameConverter converter;
    int64_t shownPts = kNoPts; // the frame converted last, and its picture
    VideoFrame shown;

    explicit Decoder(int conversionThreads)
        : converter(conversionThreads)
    {
    }

    // The stream time to look a frame up at: a frame starting up to the
    // tolerance after the time counts as starting at it (times made at
    // timescale 600 can fall that much short of a frame of another rate);
    // strictly before moves the other way by the same amount.
    int64_t timestampFor(const MediaTime& sourceTime, bool strictlyBefore) const
    {
        Fraction seconds = Fraction::make(sourceTime.value(), sourceTime.timescale()) + origin;
        seconds = strictlyBefore ? seconds - tolerance : seconds + tolerance;
        return seconds.floorInBase(stream->time_base.num, stream->time_base.den);
    }

    MediaTime assetTime(int64_t pts) const
    {
        const Fraction seconds = Fraction::make(Int128(pts) * stream->time_base.num, stream->time_base.den) - origin;
        return MediaTime(int64_t(roundDiv(seconds.num * 90000, seconds.den)), 90000);
    }

    void resetPosition()
    {
        avcodec_flush_buffers(codec.get());
        demuxDone = false;
        drained = false;
        decodedPts = kNoPts;
        current.reset();
        lookahead.reset();
    }

    // The next frame in presentation order, or null at the end.
    FramePtr decodeNext(Statistics& stats)
    {
        FramePtr frame = makeFrame();
        for (;;) {
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == 0) {
                ++stats.framesDecoded;
                decodedPts = ptsOf(*frame);
                if (decodedPts == kNoPts)
                    continue; // a frame without time cannot be placed
                return frame;
            }
            if (rc == AVERROR_EOF) {
                drained = true;
                return nullptr;
            }
            if (rc != AVERROR(EAGAIN))
                throw MediaError(MediaError::Kind::decodeFailed, ffmpegErrorText(rc));
            if (demuxDone) {
                drained = true; // the decoder wants input after the flush packet
                return nullptr;
            }
            rc = av_read_frame(input->format(), packet.get());
            if (rc < 0) {
                demuxDone = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            if (packet->stream_index == stream->index) {
                // A damaged packet is skipped; the frames around it still come.
                avcodec_send_packet(codec.get(), packet.get());
            }
            av_packet_unref(packet.get());
        }
    }

    // Decodes on until the frame after the target is known (or the end).
    void decodeForward(int64_t target, Statistics& stats)
    {
        for (;;) {
            if (lookahead) {
                if (ptsOf(*lookahead) > target)
                    return;
                if (current && collecting)
                    keepInWindow(std::move(current));
                current = std::move(lookahead);
                continue;
            }
            if (drained)
                return;
            lookahead = decodeNext(stats);
        }
    }

    void keepInWindow(FramePtr frame)
    {
        window.push_back(std::move(frame));
        while (window.size() + 1 > windowCapacity)
            window.pop_front();
    }

    // The key frame at or before the target, if the stream has an index.
    std::optional<int64_t> keyFrameBefore(int64_t target) const
    {
        const AVIndexEntry* entry = avformat_index_get_entry_from_timestamp(stream, target, AVSEEK_FLAG_BACKWARD);
        if (!entry)
            return std::nullopt;
        return entry->timestamp;
    }

    bool isNearAhead(int64_t target) const
    {
        if (decodedPts == kNoPts || target < decodedPts)
            return false;
        if (const std::optional<int64_t> key = keyFrameBefore(target))
            return *key <= decodedPts;
        // No index: decode on up to two seconds, seek beyond.
        const int64_t twoSeconds = av_rescale_q(2, AVRational{1, 1}, stream->time_base);
        return target - decodedPts <= twoSeconds;
    }

    // Seeks to the key frame before the target and decodes up to it; when the
    // key frame found lies after the target (B-frames, open groups), seeks
    // further back.
    void seekAndDecode(int64_t target, Statistics& stats)
    {
        // The index holds decoding times; a key frame is shown up to the
        // reorder delay later, so aim that much earlier.
        int64_t seekTo = target - reorderMargin;
        const int64_t oneSecond = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, stream->time_base));
        for (int attempt = 0;; ++attempt) {
            ++stats.seeks;
            if (av_seek_frame(input->format(), stream->index, seekTo, AVSEEK_FLAG_BACKWARD) < 0)
                av_seek_frame(input->format(), stream->index, firstPts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
            resetPosition();
            // Frames kept from reading backwards elsewhere are let go.
            window.clear();
            windowEnd = kNoPts;
            decodeForward(target, stats);
            const bool landedAfter = !current && lookahead && ptsOf(*lookahead) > firstPts;
            if (!landedAfter || attempt >= kMaxSeekRetries || seekTo <= firstPts)
                return;
            seekTo -= oneSecond << attempt;
        }
    }

    // The frames at hand already answer for the target.
    bool settledAt(int64_t target) const
    {
        if (current && ptsOf(*current) <= target)
            return (lookahead && ptsOf(*lookahead) > target) || (!lookahead && drained);
        // Before the first frame of the stream: that frame stands in.
        return !current && lookahead && ptsOf(*lookahead) > target && ptsOf(*lookahead) <= firstPts;
    }

    const AVFrame* chosen() const
    {
        if (current)
            return current.get();
        return lookahead.get(); // the target lies before the first frame
    }

    const AVFrame* fromWindow(int64_t target) const
    {
        if (window.empty() || ptsOf(*window.front()) > target || (windowEnd != kNoPts && target >= windowEnd))
            return nullptr;
        const AVFrame* best = nullptr;
        for (const FramePtr& f : window) {
            if (ptsOf(*f) > target)
                break;
            best = f.get();
        }
        return best;
    }

    void fillWindowBackwards(int64_t target, Statistics& stats)
    {
        collecting = true;
        seekAndDecode(target, stats);
        collecting = false;
        if (current)
            keepInWindow(cloneFrame(*current));
        windowEnd = lookahead ? ptsOf(*lookahead) : std::numeric_limits<int64_t>::max();
    }
};

AssetFrameReader::AssetFrameReader(std::shared_ptr<const MediaAsset> asset, int32_t trackID)
    : AssetFrameReader(std::move(asset), trackID, Options{})
{
}

AssetFrameReader::AssetFrameReader(std::shared_ptr<const MediaAsset> asset, int32_t trackID, Options options)
    : m_asset(std::move(asset))
    , m_trackID(trackID)
    , m_options(options)
{
}

AssetFrameReader::~AssetFrameReader() = default;

void AssetFrameReader::close()
{
    m_decoder.reset();
}

bool AssetFrameReader::isOpen() const
{
    return m_decoder != nullptr;
}

VideoFrame AssetFrameReader::frameAt(const MediaTime& sourceTime)
{
    return read(sourceTime, false);
}

VideoFrame AssetFrameReader::frameBefore(const MediaTime& sourceTime)
{
    return read(sourceTime, true);
}

VideoFrame AssetFrameReader::read(const MediaTime& sourceTime, bool strictlyBefore)
{
    if (!m_asset)
        throw MediaError(MediaError::Kind::noSuchTrack, QStringLiteral("no asset"));
    if (!m_decoder) {
        auto decoder = std::make_unique<Decoder>(m_options.conversionThreads);
        decoder->open(*m_asset, m_trackID, AVMEDIA_TYPE_VIDEO, m_options.decoderThreads);
        // Frames come at the size the probe states, which has the pixels' shape.
        decoder->converter.setSampleAspectRatio(sampleAspectRatio(decoder->input->format(), decoder->stream));
        const AVCodecParameters* par = decoder->stream->codecpar;
        const AVRational rate = decoder->stream->avg_frame_rate;
        if (par->video_delay > 0 && rate.num > 0 && rate.den > 0)
            decoder->reorderMargin = av_rescale_q(par->video_delay, av_inv_q(rate), decoder->stream->time_base);
        const int frameBytes = av_image_get_buffer_size(AVPixelFormat(par->format), std::max(1, par->width), std::max(1, par->height), 1);
        if (frameBytes > 0)
            decoder->windowCapacity = std::max<std::size_t>(2, m_options.backwardCacheBytes / std::size_t(frameBytes));
        m_decoder = std::move(decoder);
    }
    Decoder& d = *m_decoder;
    const MediaTime at = sourceTime.isNumeric() ? sourceTime : MediaTime::zero();
    const int64_t target = d.timestampFor(at, strictlyBefore);

    const AVFrame* picked = d.fromWindow(target);
    if (!picked) {
        if (!d.settledAt(target)) {
            if (d.isNearAhead(target))
                d.decodeForward(target, m_statistics);
            else if (d.current && target < ptsOf(*d.current))
                d.fillWindowBackwards(target, m_statistics);
            else
                d.seekAndDecode(target, m_statistics);
        }
        picked = d.fromWindow(target);
        if (!picked)
            picked = d.chosen();
    }
    if (!picked)
        throw MediaError(MediaError::Kind::decodeFailed, QStringLiteral("no frame in video track %1 of %2").arg(m_trackID).arg(m_asset->url().toString()));

    const int64_t pts = ptsOf(*picked);
    if (pts != d.shownPts || d.shown.isNull()) {
        d.shown = d.converter.convert(*picked);
        d.shown.setPresentationTime(d.assetTime(pts));
        d.shownPts = pts;
        ++m_statistics.conversions;
    }
    return d.shown;
}

} // namespace olvo
