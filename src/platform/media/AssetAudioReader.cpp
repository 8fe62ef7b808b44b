/*
 * Decodes an audio track into a sliding buffer of stereo floats and copies the asked range out of
 * it. read() opens the decoder when there is none and chooses between decoding on and seeking;
 * decodeUntil() then pulls packets through the codec and the resampler into `kept`. Positions are
 * frame indices at the output rate: keptStart is set from the first frame decoded after a seek and
 * moves on as old samples are dropped. The helpers that seek and decode use m_decoder unchecked,
 * so read() must have opened it first.
 */
#include "platform/media/AssetAudioReader.h"
#include "platform/media/MediaError.h"
#include "platform/media/MediaInput.h"
#include "platform/media/MediaRational.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace olvo {

using namespace media_detail;

namespace {

// Decoding restarts this long before a sought position, so that the codec
// has settled (overlapping transforms, priming) by the time it is reached.
constexpr double kPrerollSeconds = 0.25;
// Reading backwards restarts this far before the target, and reading keeps
// at most this much before the latest target.
constexpr int kBackSeconds = 1;
constexpr int kKeepSeconds = 2;

} // namespace

struct AssetAudioReader::Decoder : DecodingStream {
    FramePtr frame = makeFrame();

    SwrPtr resampler;
    // What the resampler was built for; a decoded frame that differs in any of the three gets a
    // new one.
    int inFormat = -1;
    int inRate = 0;
    int inChannels = 0;

    std::vector<float> kept; // interleaved stereo
    int64_t keptStart = 0;   // frame index of kept[0]
    bool positioned = false; // keptStart is known (a frame has been decoded)
    bool fromMediaStart = false; // decoding began at the start of the media
    bool demuxDone = false;
    bool ended = false;

    // One past the last frame kept; two floats make one frame.
    int64_t keptEnd() const { return keptStart + int64_t(kept.size() / 2); }
};

AssetAudioReader::AssetAudioReader(std::shared_ptr<const MediaAsset> asset, int32_t trackID, int outputRate)
    : m_asset(std::move(asset))
    , m_trackID(trackID)
    , m_outputRate(std::max(1, outputRate))
{
}

AssetAudioReader::~AssetAudioReader() = default;

// The kept samples go with the decoder; the next read opens the file again, while the seek count
// carries on.
void AssetAudioReader::close()
{
    m_decoder.reset();
}

bool AssetAudioReader::isOpen() const
{
    return m_decoder != nullptr;
}

void AssetAudioReader::open()
{
    if (!m_asset)
        throw MediaError(MediaError::Kind::noSuchTrack, QStringLiteral("no asset"));
    // Stored only once open() has succeeded, so a throw leaves the reader closed and the next read
    // tries again.
    auto d = std::make_unique<Decoder>();
    d->open(*m_asset, m_trackID, AVMEDIA_TYPE_AUDIO, 1);
    m_decoder = std::move(d);
}

void AssetAudioReader::reposition(int64_t start)
{
    Decoder& d = *m_decoder;
    ++m_seeks;
    // Frame 48000 at 48,000 Hz is 1 s; less the preroll and with an origin of 0 that is 0.75 s, or
    // 33075 ticks of 1/44100 s.
    const Fraction seconds = Fraction::make(start, m_outputRate) - Fraction::make(int64_t(kPrerollSeconds * 1000), 1000) + d.origin;
    int64_t ts = seconds.floorInBase(d.stream->time_base.num, d.stream->time_base.den);
    d.fromMediaStart = ts <= d.firstPts;
    ts = std::max(ts, d.firstPts);
    // When the index begins earlier than firstPts, the seek aims at its first entry instead.
    if (d.fromMediaStart && avformat_index_get_entries_count(d.stream) > 0)
        ts = std::min(ts, avformat_index_get_entry(d.stream, 0)->timestamp);
    if (av_seek_frame(d.input->format(), d.stream->index, ts, AVSEEK_FLAG_BACKWARD) < 0) {
        av_seek_frame(d.input->format(), d.stream->index, d.firstPts, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
        d.fromMediaStart = true;
    }
    // The codec and the resampler both hold samples from the old position, which must not run into
    // the new one. Flushing also lets a drained codec take packets again.
    avcodec_flush_buffers(d.codec.get());
    d.resampler.reset();
    d.kept.clear();
    d.positioned = false;
    d.demuxDone = false;
    d.ended = false;
}

void AssetAudioReader::appendConverted(const uint8_t* const* input, int inputCount)
{
    Decoder& d = *m_decoder;
    // An upper bound that counts what the resampler still holds: the buffer grows by that much,
    // then shrinks to what was really made.
    const int capacity = swr_get_out_samples(d.resampler.get(), inputCount);
    if (capacity <= 0)
        return;
    const size_t before = d.kept.size();
    d.kept.resize(before + size_t(capacity) * 2);
    auto* out = reinterpret_cast<uint8_t*>(d.kept.data() + before);
    const int made = swr_convert(d.resampler.get(), &out, capacity, const_cast<const uint8_t**>(input), inputCount);
    d.kept.resize(before + size_t(std::max(0, made)) * 2);
}

void AssetAudioReader::decodeUntil(int64_t end)
{
    Decoder& d = *m_decoder;
    // Until a frame has been decoded keptStart means nothing, so the loop runs on to the first
    // frame whatever `end` is.
    while (!d.ended && (!d.positioned || d.keptEnd() < end)) {
        int rc = avcodec_receive_frame(d.codec.get(), d.frame.get());
        if (rc == AVERROR(EAGAIN)) {
            if (d.demuxDone) {
                rc = AVERROR_EOF;
            } else {
                const int read = av_read_frame(d.input->format(), d.packet.get());
                if (read < 0) {
                    d.demuxDone = true;
                    // A null packet starts draining: the codec still hands out the frames it has
                    // delayed, then reports the end.
                    avcodec_send_packet(d.codec.get(), nullptr);
                } else {
                    if (d.packet->stream_index == d.stream->index)
                        avcodec_send_packet(d.codec.get(), d.packet.get()); // damaged packets are skipped
                    av_packet_unref(d.packet.get());
                }
                continue;
            }
        }
        if (rc == AVERROR_EOF) {
            if (d.resampler)
                appendConverted(nullptr, 0); // the resampler's tail
            d.ended = true;
            break;
        }
        if (rc < 0)
            throw MediaError(MediaError::Kind::decodeFailed, ffmpegErrorText(rc));

        AVFrame& f = *d.frame;
        const int channels = f.ch_layout.nb_channels;
        if (!d.resampler || f.format != d.inFormat || f.sample_rate != d.inRate || channels != d.inChannels) {
            // The old resampler's tail belongs before the new format's first samples, so it is
            // appended before the replacement.
            if (d.resampler)
                appendConverted(nullptr, 0);
            AVChannelLayout inLayout{};
            // A layout that gives only a channel count is replaced by the usual one for that
            // count, so the mix to stereo knows what each channel is.
            if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&inLayout, channels);
            else
                av_channel_layout_copy(&inLayout, &f.ch_layout);
            AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
            SwrContext* made = nullptr;
            int ok = swr_alloc_set_opts2(&made, &outLayout, AV_SAMPLE_FMT_FLT, m_outputRate, &inLayout,
                AVSampleFormat(f.format), f.sample_rate, 0, nullptr);
            av_channel_layout_uninit(&inLayout);
            SwrPtr resampler(made);
            if (ok >= 0 && channels == 1) {
                // One gain for each output side: a mono sample of 0.5 comes out as 0.5 left and
                // 0.5 right. The matrix has to be set before swr_init().
                const double bothSides[2] = {1.0, 1.0};
                ok = swr_set_matrix(resampler.get(), bothSides, 1);
            }
            if (ok < 0 || swr_init(resampler.get()) < 0)
                throw MediaError(MediaError::Kind::decodeFailed, QStringLiteral("cannot resample audio track %1").arg(m_trackID));
            d.resampler = std::move(resampler);
            d.inFormat = f.format;
            d.inRate = f.sample_rate;
            d.inChannels = channels;
        }
        // Only the first frame after a seek is placed by its timestamp; later ones follow by
        // sample count. With an origin of 0, pts 22050 in 1/44100 s is frame 24000 at 48,000 Hz.
        if (!d.positioned) {
            const int64_t pts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp : d.firstPts;
            const Fraction at = Fraction::make(Int128(pts) * d.stream->time_base.num, d.stream->time_base.den) - d.origin;
            d.keptStart = int64_t(roundDiv(at.num * m_outputRate, at.den));
            d.positioned = true;
        }
        appendConverted(f.extended_data, f.nb_samples);
        av_frame_unref(d.frame.get());
    }
}

void AssetAudioReader::read(int64_t first, int64_t frameCount, float* interleaved)
{
    if (frameCount <= 0)
        return;
    // Silence first: whatever part of the range the media doesn't cover simply stays zero.
    std::fill_n(interleaved, size_t(frameCount) * 2, 0.0f);
    if (!m_decoder)
        open();
    Decoder& d = *m_decoder;
    const int64_t end = first + frameCount;

    if (!d.positioned) {
        // A run that ended without giving a frame isn't sought again; such reads stay silent.
        if (!d.ended)
            reposition(first);
    } else if (first < d.keptStart && !d.fromMediaStart) {
        reposition(std::max<int64_t>(0, first - int64_t(kBackSeconds) * m_outputRate));
    } else if (first > d.keptEnd() + m_outputRate / 2 && !d.ended) {
        // A gap of up to half a second (24000 frames at 48,000 Hz) is decoded through instead, and
        // after the media's end there is nothing to seek for.
        reposition(first);
    }
    decodeUntil(end);

    // The overlap of the two ranges, which may be empty. With `first` 100 and keptStart 150,
    // copying starts 50 frames (100 floats) into the output.
    const int64_t from = std::max(first, d.keptStart);
    const int64_t to = std::min(end, d.keptEnd());
    if (to > from) {
        std::memcpy(interleaved + (from - first) * 2, d.kept.data() + (from - d.keptStart) * 2,
            size_t(to - from) * 2 * sizeof(float));
    }

    // Keep a little before the target for the next step back, not more.
    const int64_t keepFrom = first - int64_t(kKeepSeconds) * m_outputRate;
    if (keepFrom > d.keptStart) {
        // Capped at what is kept, as the target can lie far past the media's end; keptStart moves
        // by the same count, so kept[0] keeps its index.
        const int64_t drop = std::min<int64_t>(keepFrom - d.keptStart, int64_t(d.kept.size() / 2));
        d.kept.erase(d.kept.begin(), d.kept.begin() + drop * 2);
        d.keptStart += drop;
    }
}

} // namespace olvo
