#pragma once

// The tracks of a MediaWriter (internal to platform/media): one encoder per
// track, and the sink that hands their packets to the muxer.

#include "platform/media/FfmpegHandles.h"
#include "platform/media/MediaOutput.h"
#include "platform/media/MediaWriter.h"

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace olvo::media_detail {

// Interleaves the packets of both tracks into the file, one at a time.
class PacketSink {
public:
    explicit PacketSink(MediaOutput& output)
        : m_output(output)
    {
    }

    // Takes the packet's data. Throws MediaWriterError(writeFailed).
    void write(AVPacket* packet, AVRational codecTimeBase, AVStream* stream);
    // Writes what the muxer still holds back for interleaving, then the
    // trailer. Throws MediaWriterError(writeFailed).
    void writeTrailer();
    // Closes and deletes the output, between two packets.
    void discard();

private:
    std::mutex m_lock;
    MediaOutput& m_output;
};

// Sends a frame (or null to flush) and hands every packet that comes out to
// the sink; `beforeWrite` may set each packet's fields. Throws
// MediaWriterError(encodeFailed, writeFailed).
void encodeAndWrite(AVCodecContext* codec, const AVFrame* frame, AVStream* stream, PacketSink& sink,
    const std::function<void(AVPacket&)>& beforeWrite = {});

class VideoTrackEncoder {
public:
    // Adds the stream and opens the encoder. Throws MediaWriterError.
    VideoTrackEncoder(AVFormatContext* format, const MediaWriter::VideoSettings& settings, PacketSink& sink);

    void append(const VideoFrame& frame, const MediaTime& time);
    void finish(const MediaTime& end);
    int64_t framesWritten() const { return m_frames; }

private:
    void write(const AVFrame* frame);

    MediaWriter::VideoSettings m_settings;
    PacketSink& m_sink;
    AVStream* m_stream = nullptr;
    CodecContextPtr m_codec;
    FramePtr m_picture;
    int64_t m_nominalDuration = 1;
    int64_t m_lastPts = 0;
    int64_t m_frames = 0;
    // Each picture's length, known once the next one arrives.
    std::map<int64_t, int64_t> m_durations;
};

class AudioTrackEncoder {
public:
    AudioTrackEncoder(AVFormatContext* format, const MediaWriter::AudioSettings& settings, PacketSink& sink);

    void append(const float* interleaved, std::size_t frames);
    void finish();
    int64_t framesWritten() const { return m_framesIn; }

private:
    // Encodes `frames` interleaved frames as one encoder frame.
    void encode(const float* interleaved, int frames);

    MediaWriter::AudioSettings m_settings;
    PacketSink& m_sink;
    AVStream* m_stream = nullptr;
    CodecContextPtr m_codec;
    int m_frameSize = 4096;
    std::vector<float> m_pending; // interleaved, not yet encoded
    int64_t m_nextPts = 0;
    int64_t m_framesIn = 0;
};

} // namespace olvo::media_detail
