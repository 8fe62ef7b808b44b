#pragma once

// The tracks of a MediaWriter (internal to platform/media): one encoder per
// track, and the sink that hands their packets to the muxer.

#include "platform/media/AudioEncoder.h"
#include "platform/media/FfmpegHandles.h"
#include "platform/media/MediaOutput.h"
#include "platform/media/MediaWriter.h"
#include "platform/media/VideoEncoder.h"

#include <map>
#include <memory>
#include <mutex>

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
    // Closes the output between two packets: deletes it, or keeps what has
    // reached the file so far.
    void discard();
    void abandon();

private:
    std::mutex m_lock;
    MediaOutput& m_output;
};

class VideoTrackEncoder {
public:
    // Adds the stream and opens the encoder. Throws MediaWriterError.
    VideoTrackEncoder(AVFormatContext* format, const MediaWriter::VideoSettings& settings, PacketSink& sink);

    void append(const VideoFrame& frame, const MediaTime& time);
    void append(const SharedYuv420& frame, const MediaTime& time);
    void finish(const MediaTime& end);
    int64_t framesWritten() const { return m_frames; }

private:
    void write(AVPacket& packet);
    // Checks a picture of `time` and counts it; its time in the track's scale.
    int64_t nextPts(const VideoFrame& frame, const MediaTime& time);

    MediaWriter::VideoSettings m_settings;
    PacketSink& m_sink;
    AVStream* m_stream = nullptr;
    std::unique_ptr<VideoEncoder> m_encoder;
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
    int64_t framesWritten() const { return m_encoder->framesIn(); }

private:
    PacketSink& m_sink;
    AVStream* m_stream = nullptr;
    std::unique_ptr<AudioEncoder> m_encoder;
};

} // namespace olvo::media_detail
