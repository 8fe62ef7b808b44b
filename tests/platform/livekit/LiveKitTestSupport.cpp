/*
 * Feeds generated pictures and sound to a mixer output, records what a stream sends, and decodes
 * packets or files with FFmpeg to measure the result. A test usually lets the feed drive a stream,
 * which sends to the recording transport from its encoder threads, and then passes the recorded
 * format and packets to the decoding functions. The recorder's state is guarded by one lock, while
 * the feed has none and keeps its place in the sound from call to call. The decoding functions
 * share one send-and-receive step and must drain each decoder at the end to get the last frames.
 */
#include "platform/livekit/LiveKitTestSupport.h"

#include "platform/media/FfmpegHandles.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

namespace olvo::test {

namespace {

constexpr int kMixerRate = 48000;
// 10 ms of sound at the mixer's rate.
constexpr int64_t kChunkFrames = 480;

using CodecPtr = media_detail::CodecContextPtr;
using media_detail::FramePtr;
using media_detail::PacketPtr;

struct InputDeleter {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

// Gives null when there is no such decoder or it does not open. `setUp` runs just before the
// opening, the last moment at which parameters such as the sample rate can be set for it.
CodecPtr openDecoder(AVCodecID id, const QByteArray& extradata, const std::function<void(AVCodecContext*)>& setUp = {})
{
    const AVCodec* decoder = avcodec_find_decoder(id);
    if (!decoder)
        return nullptr;
    CodecPtr codec(avcodec_alloc_context3(decoder));
    if (!extradata.isEmpty()) {
        // FFmpeg may read past the end of the extradata, so it needs zeroed padding there. The
        // codec context frees this buffer itself, which is why it comes from FFmpeg's allocator.
        codec->extradata = static_cast<uint8_t*>(av_mallocz(std::size_t(extradata.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(codec->extradata, extradata.constData(), std::size_t(extradata.size()));
        codec->extradata_size = int(extradata.size());
    }
    // Packet times are in microseconds, so the frames' timestamps come out in microseconds too.
    codec->pkt_timebase = AVRational{1, 1'000'000};
    if (setUp)
        setUp(codec.get());
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    return codec;
}

// Sends a packet (or null to drain) and calls `frame` with each frame out;
// false when the decoder refused the packet.
bool decode(AVCodecContext* codec, const AVPacket* packet, AVFrame* scratch, const std::function<void(const AVFrame&)>& frame)
{
    const int rc = avcodec_send_packet(codec, packet);
    // Taking out every frame that is ready leaves the decoder able to accept the next packet. The
    // scratch frame is emptied after each callback, so a callback must not keep pointers into it.
    while (avcodec_receive_frame(codec, scratch) >= 0) {
        frame(*scratch);
        av_frame_unref(scratch);
    }
    return rc >= 0 || rc == AVERROR_EOF;
}

PacketPtr packetOf(const EncodedPacket& p)
{
    PacketPtr packet(av_packet_alloc());
    // Allocates a buffer of the packet's own with the padding decoders need; the bytes are then
    // copied in, so the packet does not depend on `p`.
    av_new_packet(packet.get(), int(p.data.size()));
    std::memcpy(packet->data, p.data.constData(), std::size_t(p.data.size()));
    packet->pts = p.ptsMicros;
    packet->dts = p.dtsMicros;
    if (p.keyFrame)
        packet->flags |= AV_PKT_FLAG_KEY;
    return packet;
}

} // namespace

// ------------------------------------------------------------------ transport

void CollectingTransport::sendFormat(const StreamFormat& format)
{
    std::lock_guard lock(m_lock);
    m_events.emplace_back(format);
}

void CollectingTransport::send(EncodedPacket packet)
{
    std::lock_guard lock(m_lock);
    m_events.emplace_back(std::move(packet));
}

TransportHealth CollectingTransport::health() const
{
    // `m_health` is called with the lock held, so the function a test sets must not call back into
    // this transport: the mutex is not recursive and would deadlock.
    std::lock_guard lock(m_lock);
    ++m_polls;
    return m_health ? m_health() : TransportHealth{};
}

void CollectingTransport::setHealth(std::function<TransportHealth()> health)
{
    std::lock_guard lock(m_lock);
    m_health = std::move(health);
}

std::vector<CollectingTransport::Event> CollectingTransport::events() const
{
    std::lock_guard lock(m_lock);
    // A copy, so a test can walk through it while encoder threads go on sending.
    return m_events;
}

std::vector<EncodedPacket> CollectingTransport::packets(EncodedPacket::Kind kind) const
{
    std::lock_guard lock(m_lock);
    std::vector<EncodedPacket> out;
    for (const Event& event : m_events) {
        if (const auto* packet = std::get_if<EncodedPacket>(&event); packet && packet->kind == kind)
            out.push_back(*packet);
    }
    return out;
}

std::optional<StreamFormat> CollectingTransport::lastFormat() const
{
    std::lock_guard lock(m_lock);
    // From the back, because a stream whose settings change sends a second format, and the newest
    // one is wanted.
    for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
        if (const auto* format = std::get_if<StreamFormat>(&*it))
            return *format;
    }
    return std::nullopt;
}

int CollectingTransport::healthPolls() const
{
    std::lock_guard lock(m_lock);
    return m_polls;
}

// ------------------------------------------------------------------ feed

MixerFeed::MixerFeed(QSize size, Pictures pictures, double frameRate)
    : m_size(size)
    , m_pictures(pictures)
    , m_frameRate(frameRate)
    , m_gradient(size.width(), size.height())
{
    if (pictures == Pictures::gradient)
        return;
    // Grain of ±24 over a colour of its own in each picture: costly at a
    // fine quantiser, almost free at a coarse one.
    std::mt19937 random(7);
    // The generator's seed is fixed, so each run encodes the same grain and bit rates can be
    // compared.
    std::uniform_int_distribution<int> grain(-24, 24);
    for (int i = 0; i < 5; ++i) {
        BgraImage image(size.width(), size.height());
        // The bases step from 60, 180, 100 to 180, 80, 140 over the five pictures. With the grain
        // added, values stay within 36 to 204, so the clamp does not flatten it.
        const int base[3] = {60 + 30 * i, 180 - 25 * i, 100 + 10 * i};
        for (int y = 0; y < size.height(); ++y) {
            uint8_t* row = image.scanLine(y);
            for (int x = 0; x < size.width(); ++x) {
                for (int c = 0; c < 3; ++c)
                    row[4 * x + c] = uint8_t(std::clamp(base[c] + grain(random), 0, 255));
                row[4 * x + 3] = 255;
            }
        }
        m_grain.push_back(std::move(image));
    }
}

// The gradient is drawn into one shared image, so the reference holds its picture only until the
// next call. Grain pictures repeat after five: index 7 gives picture 2.
const BgraImage& MixerFeed::picture(int64_t index)
{
    if (m_pictures == Pictures::grain)
        return m_grain[std::size_t(index) % m_grain.size()];
    // A diagonal gradient two pixels further on in each picture.
    for (int y = 0; y < m_size.height(); ++y) {
        uint8_t* row = m_gradient.scanLine(y);
        for (int x = 0; x < m_size.width(); ++x) {
            // Wraps at 256: with x + y = 250, picture 2 has 254 and picture 3 has 0.
            const auto v = uint8_t((x + y + 2 * index) & 0xFF);
            row[4 * x + 0] = v;
            row[4 * x + 1] = uint8_t(255 - v);
            // The max keeps a picture one row high from dividing by zero.
            row[4 * x + 2] = uint8_t(y * 255 / std::max(1, m_size.height() - 1));
            row[4 * x + 3] = 255;
        }
    }
    return m_gradient;
}

void MixerFeed::feed(MixerOutput& output, double from, double to, const std::function<int64_t()>& dropped)
{
    // Only the first stretch sets the sound's position from `from`; later ones go on where the
    // sound stopped, whatever their `from` is. Starting at 5.0 s gives frame 240000.
    if (m_audioFrames == 0)
        m_audioFrames = std::llround(from * kMixerRate);
    std::vector<float> chunk(std::size_t(kChunkFrames) * 2);
    // The tolerance absorbs rounding, so that adjoining stretches neither repeat nor skip a
    // picture. From 1 to 6.5 s at 20 a second, i runs from 20 to 129, which is 110 pictures; 130
    // falls on 6.5 s and belongs to the next stretch.
    for (auto i = int64_t(std::ceil(from * m_frameRate - 1e-9)); double(i) / m_frameRate < to - 1e-9; ++i) {
        const double seconds = double(i) / m_frameRate;
        const BgraImage& frame = picture(i);
        for (; !m_drops || !m_drops(i);) {
            // A count that rose during the call means this picture was refused. The output must
            // therefore count a drop before mixerVideoFrame() returns. Without `dropped` the
            // picture is handed over once.
            const int64_t before = dropped ? dropped() : 0;
            output.mixerVideoFrame(frame, seconds);
            if (!dropped || dropped() == before)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Only whole chunks go out, and the rest waits for the next picture. At 30 a second a
        // picture lasts 1600 frames, so the first three pictures get 3, 3 and 4 chunks, 4800
        // frames in all.
        const int64_t until = std::llround(std::min(double(i + 1) / m_frameRate, to) * kMixerRate);
        while (m_audioFrames + kChunkFrames <= until) {
            for (int64_t n = 0; n < kChunkFrames; ++n) {
                // The phase follows from the running frame count, so the sine has no jump between
                // chunks or calls.
                const auto value = float(0.5 * std::sin(2 * M_PI * 440 * double(m_audioFrames + n) / kMixerRate));
                chunk[std::size_t(2 * n)] = value;
                chunk[std::size_t(2 * n + 1)] = value;
            }
            output.mixerAudio(255, chunk.data(), std::size_t(kChunkFrames), double(m_audioFrames) / kMixerRate);
            m_audioFrames += kChunkFrames;
        }
    }
}

bool stallingMixerDrops(int64_t index)
{
    // Indices 0 to 29 pass, 30 to 44 are dropped, and 45 passes again.
    return index % 45 >= 30;
}

// ------------------------------------------------------------------ decoding

DecodedVideo decodeStreamVideo(const StreamFormat& format, const std::vector<EncodedPacket>& packets)
{
    DecodedVideo out;
    CodecPtr codec = openDecoder(AV_CODEC_ID_H264, format.avcDecoderConfiguration);
    if (!codec) {
        ADD_FAILURE() << "the H.264 decoder does not take the decoder configuration";
        return out;
    }
    FramePtr frame(av_frame_alloc());
    const auto onFrame = [&](const AVFrame& f) {
        // A decoder can hide damage and still give a frame, so the flags are counted as well as
        // refused packets.
        if (f.decode_error_flags || (f.flags & AV_FRAME_FLAG_CORRUPT))
            ++out.errors;
        ++out.frames;
        out.size = QSize(f.width, f.height);
        out.lastSeconds = double(f.best_effort_timestamp) / 1e6;
        if (f.key_frame)
            out.keyFrameSeconds.push_back(double(f.best_effort_timestamp) / 1e6);
    };
    for (const EncodedPacket& p : packets) {
        PacketPtr packet = packetOf(p);
        if (!decode(codec.get(), packet.get(), frame.get(), onFrame))
            ++out.errors;
    }
    // The decoder holds frames back for reordering; without draining, the frame count would fall
    // short of the packets.
    decode(codec.get(), nullptr, frame.get(), onFrame);
    return out;
}

// A sample louder than this (−50 dBFS) is sound, not silence.
constexpr double kMinus50dBFS = 0.0031623;

int64_t decodeStreamAudio(const StreamFormat& format, const std::vector<EncodedPacket>& packets, double* peak,
                          double* firstSound)
{
    CodecPtr codec = openDecoder(AV_CODEC_ID_AAC, format.audioSpecificConfig, [&](AVCodecContext* c) {
        // Rate and channels come from the stream's format and have to be in place before the
        // decoder opens.
        c->sample_rate = format.audioSampleRate;
        av_channel_layout_default(&c->ch_layout, format.audioChannels);
    });
    if (!codec)
        return -1;
    FramePtr frame(av_frame_alloc());
    int64_t frames = 0;
    double loudest = 0;
    std::optional<int64_t> firstLoud;
    const auto onFrame = [&](const AVFrame& f) {
        // Added before the samples are looked at, so sample i has the position `frames -
        // f.nb_samples + i`: after a second frame of 1024, its sample 0 is at 1024.
        frames += f.nb_samples;
        // Planar float keeps each channel in its own plane, and plane 0 is the first. Frames in
        // another format count towards the length but are not measured.
        if (f.format == AV_SAMPLE_FMT_FLTP) {
            const auto* samples = reinterpret_cast<const float*>(f.extended_data[0]);
            for (int i = 0; i < f.nb_samples && !firstLoud; ++i) {
                if (std::fabs(samples[i]) > kMinus50dBFS)
                    firstLoud = frames - f.nb_samples + i;
            }
            // After the encoder's first tenth of a second, where the sound
            // starts with a jump and the encoder overshoots.
            for (int i = 0; i < f.nb_samples; ++i) {
                if (frames - f.nb_samples + i >= f.sample_rate / 10)
                    loudest = std::max(loudest, double(std::fabs(samples[i])));
            }
        }
    };
    for (const EncodedPacket& p : packets) {
        PacketPtr packet = packetOf(p);
        decode(codec.get(), packet.get(), frame.get(), onFrame);
    }
    decode(codec.get(), nullptr, frame.get(), onFrame);
    if (peak)
        *peak = loudest;
    // The position is in sample frames, so 2400 at 48000 Hz gives 0.05 s.
    if (firstSound)
        *firstSound = firstLoud ? double(*firstLoud) / format.audioSampleRate : -1;
    return frames;
}

DecodedFile decodeFile(const QString& path)
{
    DecodedFile out;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return out;
    // Owned only from here on: when opening fails, FFmpeg has already freed the context.
    std::unique_ptr<AVFormatContext, InputDeleter> input(raw);
    avformat_find_stream_info(input.get(), nullptr);
    const int videoIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    out.opened = true;
    // A stream that is missing (a negative index) or does not open gives null, and its packets are
    // then passed over below.
    auto openStream = [&](int index) -> CodecPtr {
        if (index < 0)
            return nullptr;
        const AVCodecParameters* parameters = input->streams[index]->codecpar;
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        CodecPtr codec(avcodec_alloc_context3(decoder));
        avcodec_parameters_to_context(codec.get(), parameters);
        codec->pkt_timebase = input->streams[index]->time_base;
        if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
            return nullptr;
        return codec;
    };
    CodecPtr video = openStream(videoIndex);
    CodecPtr audio = openStream(audioIndex);
    FramePtr frame(av_frame_alloc());
    const auto onVideo = [&](const AVFrame& f) {
        ++out.videoFrames;
        out.size = QSize(f.width, f.height);
        const AVRational base = input->streams[videoIndex]->time_base;
        // Containers have their own time units, so the timestamp is scaled by the stream's time
        // base to get seconds.
        const double seconds = double(f.best_effort_timestamp) * av_q2d(base);
        out.lastVideoSeconds = std::max(out.lastVideoSeconds, seconds);
        if (f.key_frame)
            out.keyFrameSeconds.push_back(seconds);
    };
    const auto onAudio = [&](const AVFrame& f) { out.audioFrames += f.nb_samples; };
    PacketPtr packet(av_packet_alloc());
    // Ends at a read error just as at the end of the file, so a file cut short still reports what
    // was decoded up to there.
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == videoIndex && video)
            decode(video.get(), packet.get(), frame.get(), onVideo);
        else if (packet->stream_index == audioIndex && audio)
            decode(audio.get(), packet.get(), frame.get(), onAudio);
        // Each read fills the packet with a new reference, which has to be released before the
        // next one, also for streams not decoded.
        av_packet_unref(packet.get());
    }
    if (video)
        decode(video.get(), nullptr, frame.get(), onVideo);
    if (audio)
        decode(audio.get(), nullptr, frame.get(), onAudio);
    return out;
}

} // namespace olvo::test
