#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/MediaWriterError.h"
#include "platform/media/SharedYuv420.h"
#include "platform/media/VideoFrame.h"

#include <QSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace olvo {

// Encodes BGRA pictures (H.264, libx264, profile High, yuv420p, BT.709) and
// interleaved float samples (AAC or PCM) into a media file with up to one
// video and one audio track.
//
// Pictures and samples may be appended from two threads at once (a video
// pump and an audio pump); each kind on its own must come from one thread at
// a time and in order. The file is complete only after finish() returns: a
// writer that fails, is cancelled or is destroyed before finishing deletes
// its output, so a cut-short file never stands where a finished one should
// (unless asked to keep it: a fragmented recording is readable up to its
// last fragment).
// Only a regular file is ever written (or replaced); a path that names
// anything else is refused and left alone.
class MediaWriter {
public:
    enum class FileType {
        mpeg4, // .mp4: H.264 and/or AAC
        m4a,   // .m4a: MPEG-4 audio, AAC
        caf,   // .caf: Core Audio Format, PCM
        wav,   // .wav: PCM
    };

    enum class AudioCodec {
        aac,
        pcm16,    // 16-bit signed integer
        pcmFloat, // 32-bit float
    };

    struct VideoSettings {
        QSize size;               // both sides even, at least 2
        int timescale = 600;      // the track's clock: 1/timescale seconds
        double frameRate = 30;    // nominal: the encoder's rate control and a frame's default length
        int64_t averageBitRate = 0; // bits per second; 0: constant quality (the encoder's default)
        int keyFrameInterval = 0;   // frames between key frames; 0: the encoder's default
        double keyFrameSeconds = 0; // the most time between key frames, by the pictures' times; 0: by count only
        QString preset = QStringLiteral("veryfast"); // the speed/size trade-off of libx264
    };

    struct AudioSettings {
        AudioCodec codec = AudioCodec::aac;
        int sampleRate = 44100;
        int channels = 2;         // 1 or 2
        int64_t bitRate = 128000; // AAC only
    };

    struct Options {
        std::optional<VideoSettings> video;
        std::optional<AudioSettings> audio;
        // MPEG-4 files only: the movie in fragments, each written out whole
        // once complete, so that the file can be read up to its last
        // fragment while it grows and after the program dies. A fragment
        // ends at the first key frame after this many seconds (without
        // video: after this many seconds). None: one movie at the end.
        std::optional<double> fragmentIntervalSeconds;
        // A writer that fails, is cancelled or is destroyed before finish()
        // keeps what has reached its file instead of deleting it.
        bool keepUnfinished = false;
    };

    // The file type an extension names (mp4, m4v, mov → mpeg4; m4a; caf;
    // wav), case-insensitive; none for any other.
    static std::optional<FileType> fileTypeForPath(const QString& path);
    // Whether the AAC encoder takes the rate (8,000 to 96,000 Hz, the
    // standard's rates).
    static bool isAacSampleRate(int sampleRate);
    // The threads libx264 encodes with (pictures side by side): from the
    // processors this process may use, never the machine's count.
    static int videoEncoderThreads();
    // The same for a number of processors: half as many again, so that a
    // picture waiting for rows of the one before leaves no processor idle.
    static int videoEncoderThreadsFor(int processors);

    // Creates the file (or replaces a regular file at the path) and opens the
    // encoders. Throws MediaWriterError: invalidSettings (no track, a track
    // the type cannot hold, a bad size or rate), cannotCreate,
    // encoderUnavailable, writeFailed.
    MediaWriter(const QString& path, FileType type, const Options& options);
    ~MediaWriter();

    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // Encodes a picture of the video size shown from `time` (after the
    // previous one). Throws MediaWriterError (invalidInput, encodeFailed,
    // writeFailed, notWriting).
    void appendVideoFrame(const VideoFrame& frame, const MediaTime& time);
    // The same for a picture whose YUV conversion other encoders share.
    void appendVideoFrame(const SharedYuv420& frame, const MediaTime& time);

    // Encodes `frames` interleaved frames of the audio's channel count and
    // rate, following the samples before them (the track starts at 0).
    // Throws MediaWriterError as above.
    void appendAudio(const float* interleaved, std::size_t frames);

    // Flushes the encoders and completes the file. The video track ends at
    // `videoEnd` when that lies after the last picture (the last picture
    // lasts until there), otherwise one nominal frame after the last picture
    // (a picture never lasts no time at all). On any failure the output is deleted and MediaWriterError is
    // thrown.
    void finish(const MediaTime& videoEnd = MediaTime::invalid());

    // Stops writing and deletes the output (or keeps what has reached it,
    // with keepUnfinished). Idempotent; after finish() it does nothing.
    void cancel();

    const QString& path() const;
    bool isFinished() const;
    int64_t videoFramesWritten() const;
    int64_t audioFramesWritten() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace olvo
