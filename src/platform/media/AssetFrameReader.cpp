#include "platform/media/AssetFrameReader.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/HeldFrames.h"
#include "platform/media/LargeDecoderGate.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaInput.h"
#include "platform/media/MediaRational.h"
#include "platform/media/PictureAspect.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <deque>
#include <limits>
#include <optional>

namespace olvo {

using namespace media_detail;

namespace {

constexpr int64_t kNoPts = SkippedPictures::unknown; // no time, as the held frames mark it
// Seeks for one target: the target, the reorder delay before it, then 1, 2,
// 4, 8 and 16 s further back (the span a group of pictures spans in
// almost every stream); then the last key packet before that, found by
// reading back further still; then the stream's start.
constexpr int kMaxSeekRetries = 6;
constexpr int kKeySearchAttempt = kMaxSeekRetries + 1;
constexpr int kFromStartAttempt = kMaxSeekRetries + 2;
constexpr double kRetrySpanSeconds = 16;
constexpr std::size_t kRecentPackets = 32;

int64_t ptsOf(const AVFrame& f)
{
    if (f.best_effort_timestamp != AV_NOPTS_VALUE)
        return f.best_effort_timestamp;
    return f.pts != AV_NOPTS_VALUE ? f.pts : kNoPts;
}

} // namespace

struct AssetFrameReader::Decoder : DecodingStream {
    Fraction tolerance = Fraction::make(1, 1200);
    int64_t reorderMargin = 0; // frames held back for reordering, in the stream's time base

    bool demuxDone = false;   // every packet has been sent (and the flush packet)
    // After a seek the decoder starts at a key frame: a demuxer without an
    // index (a transport stream) lands on any packet, and pictures decoded
    // from there miss their references. From the stream's start (where a
    // stream without key frames marked can only be read) it takes what
    // comes.
    bool awaitingKey = false;
    // While awaiting one: a packet of the stream decoded after this time
    // (before the key packet) ends the run, as a key packet after it shows
    // no frame before the target.
    int64_t keyDeadline = kNoPts;
    bool fromStart = false;   // this run reads from the stream's first packet
    int64_t lastKeyPts = kNoPts; // the last key packet this run has sent
    bool drained = false;     // the decoder has given its last frame
    int64_t decodedPts = kNoPts; // the last frame the decoder gave
    FramePtr current;         // the last frame at or before the last target
    FramePtr lookahead;       // the frame after it, when decoded
    // Where `current` stops being shown: the next frame decoded, or an
    // earlier picture between them that the decoder may have left out.
    int64_t currentEnd = kNoPts;

    // Pictures that end at or before this time are needed by no read: those
    // that nothing references are left out. A picture is known to end there
    // when a packet of this run starts after it and no later than this.
    int64_t neededFrom = kNoPts;
    std::deque<int64_t> recentPackets; // presentation times of this run's last packets
    SkippedPictures maybeSkipped;      // of this run, not yet passed by a decoded frame
    bool packetTimesHold = true;       // frames carry the times of their packets

    // Frames kept in memory: behind a reversed read (up to its target) or
    // around a time asked for (holdingAround), with where the filling stands.
    HeldFrames held;
    bool holdingAround = false;
    struct Filling {
        int64_t target = kNoPts; // the first missing time the last seek aimed at
        int attempt = 0;
        bool running = false;    // the decoder runs on from a seek made for the filling
        bool stuck = false;      // the range cannot be reached
    } filling;

    FrameConverter converter;
    double sizeScale = 1; // from the display size to the picture size wanted (at most 1)
    int64_t shownPts = kNoPts; // the frame converted last, its scale and its picture
    double shownScale = 1;
    VideoFrame shown;

    // A second reader of the file, to look for key packets without moving
    // the decoder's (opened when first needed).
    QString path;
    std::unique_ptr<MediaInput> scout;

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

    int64_t streamTicks(double seconds) const
    {
        return std::max<int64_t>(1, int64_t(seconds * stream->time_base.den / stream->time_base.num));
    }

    void resetPosition()
    {
        avcodec_flush_buffers(codec.get());
        demuxDone = false;
        drained = false;
        decodedPts = kNoPts;
        current.reset();
        lookahead.reset();
        recentPackets.clear();
        maybeSkipped.clear();
        currentEnd = kNoPts;
        held.breakRun();
        filling.running = false;
    }

    // Whether a picture starting at `pts` ends at or before neededFrom.
    bool isUnneeded(int64_t pts) const
    {
        if (!packetTimesHold || neededFrom == kNoPts)
            return false;
        for (int64_t later : recentPackets) {
            if (later > pts && later <= neededFrom)
                return true;
        }
        return false;
    }

    void send(AVPacket& p)
    {
        bool skippable = false;
        if (p.pts == AV_NOPTS_VALUE) {
            packetTimesHold = false;
        } else {
            skippable = isUnneeded(p.pts);
            recentPackets.push_back(p.pts);
            if (recentPackets.size() > kRecentPackets)
                recentPackets.pop_front();
            if (p.flags & AV_PKT_FLAG_KEY)
                lastKeyPts = p.pts;
        }
        if (skippable) {
            held.noteMaybeSkipped(p.pts);
            maybeSkipped.note(p.pts);
        }
        // Read by the decoder for this packet (copied to the frame threads as
        // each packet is handed to one).
        codec->skip_frame = skippable ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        // A damaged packet is skipped; the frames around it still come.
        avcodec_send_packet(codec.get(), &p);
    }

    // The next frame in presentation order, or null at the end.
    FramePtr decodeNext(Statistics& stats)
    {
        FramePtr frame = makeFrame();
        for (;;) {
            int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == 0) {
                ++stats.framesDecoded;
                const int64_t previous = decodedPts;
                decodedPts = ptsOf(*frame);
                if (decodedPts == kNoPts)
                    continue; // a frame without time cannot be placed
                // The frame decoded before this one (now `current` or about
                // to become it) lasts up to here, or up to a picture left out.
                currentEnd = maybeSkipped.endAfter(previous, decodedPts);
                if (frame->pts != decodedPts)
                    packetTimesHold = false;
                held.offer(*frame, decodedPts);
                return frame;
            }
            if (rc == AVERROR_EOF) {
                finish();
                return nullptr;
            }
            if (rc != AVERROR(EAGAIN))
                throw MediaError(MediaError::Kind::decodeFailed, ffmpegErrorText(rc));
            if (demuxDone) {
                finish(); // the decoder wants input after the flush packet
                return nullptr;
            }
            rc = av_read_frame(input->format(), packet.get());
            if (rc < 0) {
                demuxDone = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            if (packet->stream_index == stream->index && (!awaitingKey || (packet->flags & AV_PKT_FLAG_KEY))) {
                awaitingKey = false;
                send(*packet);
            } else if (packet->stream_index == stream->index && isPastDeadline(*packet)) {
                demuxDone = true; // no key packet shows a frame at the target from here
                avcodec_send_packet(codec.get(), nullptr);
            }
            av_packet_unref(packet.get());
        }
    }

    bool isPastDeadline(const AVPacket& p) const
    {
        const int64_t decodedAt = p.dts != AV_NOPTS_VALUE ? p.dts : p.pts;
        return keyDeadline != kNoPts && decodedAt != AV_NOPTS_VALUE && decodedAt > keyDeadline;
    }

    void finish()
    {
        drained = true;
        currentEnd = maybeSkipped.endAfter(decodedPts, std::numeric_limits<int64_t>::max());
        held.endStream();
    }

    // The target lies after the current frame, beyond a picture the decoder
    // may have left out: `current` is not the frame shown there.
    bool isPastCurrent(int64_t target) const
    {
        return current && ptsOf(*current) <= target && currentEnd != kNoPts && target >= currentEnd;
    }

    // Decodes on until the frame after the target is known (or the end).
    void decodeForward(int64_t target, Statistics& stats)
    {
        for (;;) {
            if (lookahead) {
                if (ptsOf(*lookahead) > target)
                    return;
                current = std::move(lookahead);
                continue;
            }
            if (drained)
                return;
            lookahead = decodeNext(stats);
        }
    }

    // One frame further on.
    void step(Statistics& stats)
    {
        if (lookahead)
            current = std::move(lookahead);
        if (!drained)
            lookahead = decodeNext(stats);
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
        return target - decodedPts <= streamTicks(2);
    }

    // Seeks to the packet at or before `at`; a run from there decodes from
    // its first key packet, unless it reads from the stream's start. A
    // packet decoded after `deadline` before any key packet ends it.
    void seekTo(int64_t at, int64_t deadline, Statistics& stats)
    {
        ++stats.seeks;
        if (av_seek_frame(input->format(), stream->index, at, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(input->format(), stream->index, firstPts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        resetPosition();
        fromStart = isBeforeStart(at);
        awaitingKey = !fromStart;
        keyDeadline = deadline;
        lastKeyPts = fromStart ? firstPts : kNoPts;
    }

    int64_t startPoint() const
    {
        return firstPts - reorderMargin - 1;
    }

    // Where the key packet shown last at or before the target is decoded,
    // looked for in stretches that double as they reach back from `from`,
    // and not at or before `notBefore` (nothing then). Reads packets only,
    // with the scout, so the decoder keeps its place.
    std::optional<int64_t> keyPacketBefore(int64_t target, int64_t from, int64_t notBefore)
    {
        if (!scout)
            scout = MediaInput::open(path);
        AVFormatContext* format = scout->format();
        if (stream->index >= int(format->nb_streams))
            return std::nullopt;
        PacketPtr p = makePacket();
        int64_t stretchEnd = target;
        for (int64_t back = streamTicks(kRetrySpanSeconds);; back = back > std::numeric_limits<int64_t>::max() / 4 ? back : back * 2) {
            const bool last = from - notBefore <= back;
            const int64_t stretchStart = last ? notBefore : from - back;
            if (stretchStart < firstPts || av_seek_frame(format, stream->index, stretchStart, AVSEEK_FLAG_BACKWARD) < 0)
                av_seek_frame(format, stream->index, firstPts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
            std::optional<int64_t> found;
            while (av_read_frame(format, p.get()) >= 0) {
                const bool ours = p->stream_index == stream->index;
                const int64_t decodedAt = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
                const int64_t shownAt = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
                const bool key = ours && (p->flags & AV_PKT_FLAG_KEY);
                av_packet_unref(p.get());
                if (!ours || decodedAt == AV_NOPTS_VALUE)
                    continue;
                if (decodedAt > stretchEnd)
                    break;
                if (key && shownAt <= target && shownAt > notBefore)
                    found = decodedAt;
            }
            if (found || last)
                return found;
            stretchEnd = stretchStart;
            from = stretchStart;
        }
    }

    // One seek for a frame at the target; false when none is left to try.
    // Each retry reads up to where the one before it started.
    bool seekFor(int64_t target, int attempt, Statistics& stats)
    {
        if (attempt > 0 && fromStart)
            return false; // the last run read from the start
        if (attempt <= kMaxSeekRetries) {
            seekTo(seekPoint(target, attempt), attempt == 0 ? target : seekPoint(target, attempt - 1), stats);
            return true;
        }
        if (attempt == kKeySearchAttempt) {
            // No key packet in the retries' span: the one before it (a
            // stream with one key frame at its start, as screen recorders
            // write, has none but that one), or the start.
            const int64_t searched = seekPoint(target, kMaxSeekRetries);
            const std::optional<int64_t> key = keyPacketBefore(target, searched, startPoint());
            seekTo(key ? *key : startPoint(), target, stats);
            return true;
        }
        if (attempt == kFromStartAttempt) {
            seekTo(startPoint(), target, stats);
            return true;
        }
        return false;
    }

    // The decoder stands before the target in a stream whose key frames lie
    // further apart than the retries reach back, and no key packet lies
    // between it and the target: decoding on costs less than any seek.
    bool readsOnTo(int64_t target)
    {
        if (drained || decodedPts == kNoPts || target <= decodedPts || lastKeyPts == kNoPts)
            return false;
        if (decodedPts - lastKeyPts <= streamTicks(kRetrySpanSeconds))
            return false;
        return !keyPacketBefore(target, target, decodedPts);
    }

    // A seek there lands on the stream's first packet: one before every
    // packet's decoding time, which precedes the first picture shown by up
    // to the reorder delay.
    bool isBeforeStart(int64_t at) const
    {
        return at < firstPts - reorderMargin;
    }

    // Where to seek for a frame at the target on the given attempt: first
    // the target itself (a demuxer that knows when its key frames are shown
    // lands on the one shown at or before it; aiming earlier would land a
    // whole group of pictures before it when the target lies within the
    // reorder delay after a key frame, decoding that group for nothing).
    // Where the index holds decoding times, a key frame is shown up to the
    // reorder delay later and the seek may land after the target: the
    // retries aim that much earlier, then further back each time.
    int64_t seekPoint(int64_t target, int attempt) const
    {
        if (attempt == 0)
            return target;
        const int64_t back = attempt > 1 ? streamTicks(1) << (attempt - 2) : 0;
        return target - reorderMargin - back;
    }

    // Seeks to the key frame before the target and decodes up to it; when the
    // key frame found lies after the target (B-frames, open groups), seeks
    // further back.
    void seekAndDecode(int64_t target, Statistics& stats)
    {
        for (int attempt = 0; seekFor(target, attempt, stats); ++attempt) {
            decodeForward(target, stats);
            // After the target, or after the last key frame (nothing at all).
            const bool landedAfter = !current && (lookahead ? ptsOf(*lookahead) > firstPts : drained);
            if (!landedAfter)
                return;
        }
    }

    // The frames at hand already answer for the target.
    bool settledAt(int64_t target) const
    {
        if (current && ptsOf(*current) <= target)
            return ((lookahead && ptsOf(*lookahead) > target) || (!lookahead && drained)) && !isPastCurrent(target);
        // Before the first frame of the stream: that frame stands in.
        return !current && lookahead && ptsOf(*lookahead) > target && ptsOf(*lookahead) <= firstPts;
    }

    const AVFrame* chosen() const
    {
        if (current)
            return current.get();
        return lookahead.get(); // the target lies before the first frame
    }

    // A read a little before the last one, as reversed playback makes them
    // (a jump further back is a seek like any other: keeping the stretch
    // before it would cost memory for nothing).
    bool isStepBack(int64_t target) const
    {
        return current && !holdingAround && target < ptsOf(*current) && ptsOf(*current) - target <= streamTicks(1);
    }

    // Keeps the stretch up to the target while decoding to it, so that the
    // reads before it that follow are answered from memory.
    void fillBackwards(int64_t target, std::size_t maxBytes, Statistics& stats)
    {
        holdingAround = false;
        held.setRanges({HeldFrames::Range{HeldFrames::unknown, target, target}}, maxBytes);
        neededFrom = kNoPts;
        seekAndDecode(target, stats);
    }

    void holdAround(const HoldRequest& request)
    {
        std::vector<HeldFrames::Range> ranges;
        double frames = 0;
        AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = AVRational{30, 1};
        const double framesPerTick = av_q2d(stream->time_base) * av_q2d(rate);
        for (const HeldRange& held : request.ranges) {
            if (!held.range.isValid() || !held.focus.isNumeric())
                continue;
            HeldFrames::Range r;
            r.from = std::max(timestampFor(held.range.start, false), firstPts);
            r.to = std::max(timestampFor(held.range.end(), false), r.from);
            r.focus = std::clamp(timestampFor(held.focus, false), r.from, r.to);
            frames += double(r.to - r.from) * framesPerTick + 2;
            ranges.push_back(r);
        }
        // Ranges that do not fit narrow around their focus, each by the same
        // share: a frame takes about a picture's bytes.
        const AVCodecParameters* par = stream->codecpar;
        const int picture = av_image_get_buffer_size(AVPixelFormat(par->format), std::max(1, par->width), std::max(1, par->height), 1);
        const double fits = picture > 0 ? double(request.maxBytes) / double(picture) : frames;
        if (frames > fits) {
            const double share = std::max(0.0, fits / frames);
            for (HeldFrames::Range& r : ranges) {
                const int64_t length = int64_t(double(r.to - r.from) * share);
                const int64_t from = std::clamp(r.focus - length / 2, r.from, r.to - length);
                r.from = from;
                r.to = from + length;
            }
        }
        holdingAround = true;
        filling = Filling{};
        held.setRanges(std::move(ranges), request.maxBytes);
    }

    void dropHeld()
    {
        holdingAround = false;
        held.clear();
    }

    // Lets the frames held around go (not those behind a reversed read).
    void releaseHold()
    {
        if (holdingAround)
            dropHeld();
    }

    // One step of filling the held range; false when nothing is left to do.
    bool fillStep(Statistics& stats)
    {
        if (!holdingAround || filling.stuck || held.isFull())
            return false;
        const std::optional<int64_t> missing = held.firstMissing();
        if (!missing)
            return false;
        neededFrom = held.lowest();
        // Decoding on reaches the missing frame after a seek made for it, and
        // from a place a little before it or in its group of pictures; a
        // stretch further on is sought.
        bool reaches = false;
        if (decodedPts == kNoPts)
            reaches = filling.running;
        else if (*missing > decodedPts)
            reaches = (filling.running && filling.target == *missing) || isNearAhead(*missing) || *missing - decodedPts <= streamTicks(1);
        if (reaches && !drained) {
            step(stats);
            return true;
        }
        // A seek for the same time again: the last one landed after it.
        filling.attempt = filling.target == *missing ? filling.attempt + 1 : 0;
        filling.target = *missing;
        if (!seekFor(*missing, filling.attempt, stats)) {
            filling.stuck = true;
            return false;
        }
        filling.running = true;
        return true;
    }
};

// A read's turn at the gate of large decoders (none for smaller pictures):
// taken before the reader's lock, given back after it.
class AssetFrameReader::Turn {
public:
    explicit Turn(AssetFrameReader& reader)
        : m_reader(reader)
        , m_gated(reader.hasLargePictures())
    {
        if (!m_gated)
            return;
        // Closed for another consumer, the reader keeps what it was asked to
        // hold for its next read.
        LargeDecoderGate::instance().enter(reader.consumer(), &reader, [&reader] {
            reader.m_closedForAnother = true;
            std::lock_guard lock(reader.m_lock);
            if (reader.m_decoder && !reader.m_last.frame.isNull())
                reader.m_kept = reader.m_last;
            reader.m_decoder.reset();
        }, reader.m_options.inBackground);
    }
    ~Turn()
    {
        // Only this reader's own thread changes its decoder while it reads.
        if (m_gated)
            LargeDecoderGate::instance().leave(&m_reader, m_reader.m_decoder != nullptr);
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    AssetFrameReader& m_reader;
    bool m_gated;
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

AssetFrameReader::~AssetFrameReader()
{
    close();
}

bool AssetFrameReader::hasLargePictures()
{
    if (m_largePictures)
        return *m_largePictures;
    if (!m_asset)
        return false;
    try {
        const QSize size = m_asset->track(m_trackID).naturalSize;
        m_largePictures = int64_t(size.width()) * size.height() > m_options.largePictures;
    } catch (const std::exception&) {
        return false; // the read that follows tells why
    }
    return *m_largePictures;
}

const void* AssetFrameReader::consumer() const
{
    return m_options.consumer ? static_cast<const void*>(m_options.consumer.get()) : this;
}

bool AssetFrameReader::yieldsToAnother() const
{
    if (m_closedForAnother.load(std::memory_order_relaxed))
        return true;
    return m_largePictures.value_or(false) && LargeDecoderGate::instance().othersWait(consumer());
}

void AssetFrameReader::closeDecoder()
{
    std::lock_guard lock(m_lock);
    m_decoder.reset();
    m_kept.reset();
    m_last = {};
}

void AssetFrameReader::close()
{
    if (m_largePictures.value_or(false)) {
        LargeDecoderGate::instance().withdraw(this, [this] { closeDecoder(); });
    } else {
        closeDecoder();
    }
    m_hold.reset();
}

bool AssetFrameReader::isOpen() const
{
    std::lock_guard lock(m_lock);
    return m_decoder != nullptr;
}

VideoFrame AssetFrameReader::frameAt(const MediaTime& sourceTime)
{
    return readInTurn(sourceTime, false);
}

VideoFrame AssetFrameReader::frameBefore(const MediaTime& sourceTime)
{
    return readInTurn(sourceTime, true);
}

double AssetFrameReader::pictureScale() const
{
    return m_options.pictureScale ? m_options.pictureScale->load(std::memory_order_relaxed) : 1.0;
}

VideoFrame AssetFrameReader::readInTurn(const MediaTime& sourceTime, bool strictlyBefore)
{
    {
        std::lock_guard lock(m_lock);
        if (!m_decoder && m_kept && m_kept->time == sourceTime && m_kept->strictlyBefore == strictlyBefore && m_kept->scale == pictureScale()) {
            ++m_statistics.heldAnswers;
            return m_kept->frame;
        }
    }
    Turn turn(*this);
    std::lock_guard lock(m_lock);
    m_closedForAnother = false;
    m_kept.reset();
    VideoFrame frame = read(sourceTime, strictlyBefore);
    m_last = Picture{sourceTime, strictlyBefore, pictureScale(), frame};
    return frame;
}

void AssetFrameReader::holdFrames(std::vector<HeldRange> ranges, std::size_t maxBytes)
{
    std::lock_guard lock(m_lock);
    if (ranges.empty()) {
        m_hold.reset();
        if (m_decoder)
            m_decoder->releaseHold();
        return;
    }
    m_hold = HoldRequest{std::move(ranges), maxBytes};
    if (m_decoder)
        m_decoder->holdAround(*m_hold);
}

void AssetFrameReader::releaseHeldFrames()
{
    holdFrames({}, 0);
}

void AssetFrameReader::keepHeldFramesOnly()
{
    std::lock_guard lock(m_lock);
    m_hold.reset();
    if (m_decoder && m_decoder->holdingAround)
        m_decoder->held.stopGrowing();
}

bool AssetFrameReader::isHoldingFrames() const
{
    return m_hold.has_value();
}

std::size_t AssetFrameReader::heldBytes() const
{
    std::lock_guard lock(m_lock);
    return m_decoder ? m_decoder->held.bytes() : 0;
}

bool AssetFrameReader::holdNextFrame()
{
    if (!m_hold || yieldsToAnother())
        return false;
    Turn turn(*this);
    std::lock_guard lock(m_lock);
    return openDecoder().fillStep(m_statistics);
}

AssetFrameReader::Decoder& AssetFrameReader::openDecoder()
{
    if (m_decoder)
        return *m_decoder;
    if (!m_asset)
        throw MediaError(MediaError::Kind::noSuchTrack, QStringLiteral("no asset"));
    auto decoder = std::make_unique<Decoder>(m_options.conversionThreads);
    decoder->open(*m_asset, m_trackID, AVMEDIA_TYPE_VIDEO, m_options.decoderThreads);
    decoder->path = m_asset->localPath();
    // Frames come at the size the probe states, which has the pixels' shape.
    const AVRational aspect = sampleAspectRatio(decoder->input->format(), decoder->stream);
    decoder->converter.setSampleAspectRatio(aspect);
    const AVCodecParameters* par = decoder->stream->codecpar;
    const QSize display = displaySize(par->width, par->height, aspect);
    // The size to cover is the render size in the orientation the picture
    // shows: a portrait clip stored landscape covers it turned.
    QSize wanted = m_options.pictureSize;
    if (wanted.isValid() && m_asset->track(m_trackID).preferredTransform.turnsSideways())
        wanted.transpose();
    if (wanted.isValid() && !wanted.isEmpty() && !display.isEmpty()) {
        const double cover = std::max(double(wanted.width()) / display.width(), double(wanted.height()) / display.height());
        decoder->sizeScale = std::min(1.0, cover);
    }
    const AVRational rate = decoder->stream->avg_frame_rate;
    if (par->video_delay > 0 && rate.num > 0 && rate.den > 0)
        decoder->reorderMargin = av_rescale_q(par->video_delay, av_inv_q(rate), decoder->stream->time_base);
    m_statistics.decoderThreads = decoder->codec->thread_count;
    m_statistics.frameThreading = decoder->codec->active_thread_type == FF_THREAD_FRAME;
    m_statistics.conversionThreads = decoder->converter.threadsFor(par->width, par->height);
    if (m_hold)
        decoder->holdAround(*m_hold);
    m_decoder = std::move(decoder);
    return *m_decoder;
}

VideoFrame AssetFrameReader::read(const MediaTime& sourceTime, bool strictlyBefore)
{
    Decoder& d = openDecoder();
    const MediaTime at = sourceTime.isNumeric() ? sourceTime : MediaTime::zero();
    const int64_t target = d.timestampFor(at, strictlyBefore);

    const AVFrame* picked = d.held.lookup(target);
    if (picked) {
        ++m_statistics.heldAnswers;
    } else {
        if (d.held.hasRanges() && !d.held.contains(target)) {
            // Decoding elsewhere: the frames held are not wanted any more.
            m_hold.reset();
            d.dropHeld();
        }
        if (!d.settledAt(target)) {
            d.neededFrom = d.held.hasRanges() ? std::min(target, d.held.lowest()) : target;
            if (d.isNearAhead(target) || d.readsOnTo(target))
                d.decodeForward(target, m_statistics);
            else if (d.isStepBack(target))
                d.fillBackwards(target, m_options.backwardCacheBytes, m_statistics);
            else
                d.seekAndDecode(target, m_statistics);
            // Pictures left out for an earlier, later target (still in the
            // decoder when this one was asked for) can leave a gap before
            // it: decode it from its key frame.
            if (d.isPastCurrent(target) && !d.held.lookup(target))
                d.seekAndDecode(target, m_statistics);
        }
        picked = d.held.lookup(target);
        if (!picked)
            picked = d.chosen();
    }
    if (!picked)
        throw MediaError(MediaError::Kind::decodeFailed, QStringLiteral("no frame in video track %1 of %2").arg(m_trackID).arg(m_asset->url().toString()));

    const int64_t pts = ptsOf(*picked);
    const double scale = d.sizeScale * pictureScale();
    if (pts != d.shownPts || d.shown.isNull() || scale != d.shownScale) {
        d.shown = d.converter.convert(*picked, scale);
        d.shown.setPresentationTime(d.assetTime(pts));
        d.shownPts = pts;
        d.shownScale = scale;
        ++m_statistics.conversions;
    }
    return d.shown;
}

} // namespace olvo
