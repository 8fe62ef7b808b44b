/*
 * Times exact seeks with plain libavformat and libavcodec calls. The constructor reads the whole
 * file once and lists its video packets by presentation time; a frame index is a position in that
 * list. Each seek looks up its key frame there, moves the shared format context to it and decodes
 * until the target's time is reached. Because that context has a single read position, calls to
 * seekTimes() must not overlap.
 */
#include "BareSeekLoop.h"

#include "platform/media/FfmpegHandles.h"

#include <QElapsedTimer>
#include <QFile>

#include <sched.h>

#include <algorithm>
#include <stdexcept>

namespace olvo::bench {

namespace {

struct Packet {
    int64_t pts = 0;
    int64_t dts = 0;
    bool key = false;
};

struct FormatCloser {
    // The call wants the address of a pointer so that it can null it; the parameter is a local
    // copy that serves for this.
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

} // namespace

using namespace media_detail;

struct BareSeekLoop::State {
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    int stream = -1;
    std::vector<Packet> frames; // in presentation order
};

BareSeekLoop::BareSeekLoop(const QString& path)
    : m_state(std::make_unique<State>())
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        throw std::runtime_error("cannot open the file");
    // Owned only from here, as a failed open frees the context itself. Later throws close the file
    // through m_state.
    m_state->format.reset(format);
    if (avformat_find_stream_info(format, nullptr) < 0)
        throw std::runtime_error("cannot read the file's streams");
    m_state->stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_state->stream < 0)
        throw std::runtime_error("no video stream");

    PacketPtr packet = makePacket();
    while (av_read_frame(format, packet.get()) >= 0) {
        // Packets without a presentation time cannot be placed in the list, so they are left out.
        if (packet->stream_index == m_state->stream && packet->pts != AV_NOPTS_VALUE)
            m_state->frames.push_back(Packet{packet->pts, packet->dts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
        av_packet_unref(packet.get());
    }
    // Packets come in decoding order, which differs when frames are reordered: times 0, 3, 1, 2
    // become 0, 1, 2, 3. Requiring a key frame at the front gives every target one at or before
    // it.
    std::sort(m_state->frames.begin(), m_state->frames.end(), [](const Packet& a, const Packet& b) { return a.pts < b.pts; });
    if (m_state->frames.empty() || !m_state->frames.front().key)
        throw std::runtime_error("the stream does not start with a key frame");
}

// Defined here because unique_ptr needs the complete State to delete it.
BareSeekLoop::~BareSeekLoop() = default;

int BareSeekLoop::frameCount() const
{
    return int(m_state->frames.size());
}

int BareSeekLoop::usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the affinity cannot be read, one processor is assumed.
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

const char* BareSeekLoop::name(Threading threading)
{
    switch (threading) {
    case Threading::frame:
        return "frame threads";
    case Threading::slice:
        return "slice threads";
    case Threading::none:
        break;
    }
    return "one thread";
}

std::vector<double> BareSeekLoop::seekTimes(const std::vector<int>& frames, Setup setup, int* threadsUsed)
{
    AVFormatContext* format = m_state->format.get();
    AVStream* stream = format->streams[m_state->stream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    CodecContextPtr context(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(context.get(), stream->codecpar);
    context->pkt_timebase = stream->time_base;
    // The thread settings have to be in place before avcodec_open2(), which sets up the threads.
    if (setup.threading == Threading::none) {
        context->thread_count = 1;
    } else {
        context->thread_count = setup.threads;
        context->thread_type = setup.threading == Threading::frame ? FF_THREAD_FRAME : FF_THREAD_SLICE;
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        throw std::runtime_error("cannot open the decoder");
    if (threadsUsed)
        *threadsUsed = context->thread_count;

    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    std::vector<double> times;
    for (int index : frames) {
        // Out-of-range indices are clamped: of 300 frames, -1 reads frame 0 and 300 reads frame
        // 299.
        const Packet& target = m_state->frames.at(std::size_t(std::clamp(index, 0, frameCount() - 1)));
        // The key frame this frame's group starts with.
        const Packet* key = &m_state->frames.front();
        // With key frames at 0 and 60, target 75 gets 60 and target 59 gets 0. The search runs
        // before the timer starts, so it is not part of the figure.
        for (const Packet& p : m_state->frames) {
            if (p.pts > target.pts)
                break;
            if (p.key)
                key = &p;
        }

        QElapsedTimer timer;
        timer.start();
        av_seek_frame(format, m_state->stream, key->pts, AVSEEK_FLAG_BACKWARD);
        // Drops frames left from the previous target and lets a decoder that was drained to its
        // end take packets again.
        avcodec_flush_buffers(context.get());
        bool found = false;
        bool sentEnd = false;
        while (!found) {
            const int received = avcodec_receive_frame(context.get(), frame.get());
            if (received == 0) {
                // Earlier frames of the group are decoded and dropped; `>=` also accepts the next
                // later frame if none carries the exact time.
                found = frame->best_effort_timestamp >= target.pts;
                av_frame_unref(frame.get());
                continue;
            }
            if (received == AVERROR_EOF)
                break;
            // Once the end was sent there is nothing more to feed, so any other result stops the
            // loop too.
            if (sentEnd)
                break;
            if (av_read_frame(format, packet.get()) < 0) {
                // A null packet starts draining, which releases the frames the decoder still holds
                // back for reordering or threading.
                avcodec_send_packet(context.get(), nullptr);
                sentEnd = true;
                continue;
            }
            if (packet->stream_index == m_state->stream)
                avcodec_send_packet(context.get(), packet.get());
            av_packet_unref(packet.get());
        }
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        // One missed target throws away the whole call's times.
        if (!found)
            throw std::runtime_error("a seek did not reach its frame");
    }
    return times;
}

} // namespace olvo::bench
