#pragma once

#include "platform/livekit/AdaptiveBitRateStrategy.h"
#include "platform/livekit/AudioTimeline.h"
#include "platform/livekit/LiveStreamSettings.h"
#include "platform/livekit/MixerOutput.h"
#include "platform/livekit/StreamTransport.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace olvo {

// A mixer output that encodes what it receives (the composited pictures and
// the mix of all tracks, 255) into H.264 and AAC on two threads of its own
// and hands the packets, with the format first, to its transport.
//
// Until a transport is set, what the mixer hands over is dropped unencoded.
// With a transport, the stream's clock starts at the first picture: the
// first packet sent is a key frame at 0, and the sound starts at 0 as well
// (sound of that moment handed over before the picture is kept for it).
// The mixer's threads only copy: when an encoder falls behind, pictures are
// dropped (and counted) rather than queued without end; audio that its queue
// cannot take becomes silence on the stream's clock.
class LiveStream : public MixerOutput {
public:
    LiveStream();
    ~LiveStream() override;

    LiveStream(const LiveStream&) = delete;
    LiveStream& operator=(const LiveStream&) = delete;

    // Throws LiveStreamError (invalidVideoSettings) for a size with an odd
    // side or outside 16 to 8192, a frame rate outside (0, 240], a bit rate
    // outside 10 kbit/s to 100 Mbit/s, a key-frame interval outside (0, 60] s.
    // While sending, the encoders start again with the new settings and
    // the format is sent anew (settings they cannot take are refused, with
    // LiveStreamError encoderUnavailable, and the old ones kept).
    void setVideoSettings(const LiveVideoSettings& settings);
    // Throws LiveStreamError (invalidAudioSettings) for a bit rate outside
    // 8 to 512 kbit/s, a channel count other than 1 and 2, a rate that AAC
    // does not take.
    void setAudioSettings(const LiveAudioSettings& settings);
    void setBitRateStrategy(std::shared_ptr<AdaptiveBitRateStrategy> strategy);
    // The video settings with the bit rate the encoder runs at: the one the
    // strategy set last.
    LiveVideoSettings currentVideoSettings() const;

    // Encoding and sending start when a transport is set (the session has
    // published): the format comes first, then a key frame. Throws
    // LiveStreamError (encoderUnavailable) when an encoder cannot be opened.
    // nullptr stops sending, after the pictures and sound the encoders
    // still hold have gone to the transport (waits for the encoders).
    void setTransport(std::shared_ptr<StreamTransport> transport);

    // Pictures dropped because the video encoder fell behind.
    int64_t droppedFrames() const { return m_droppedFrames.load(); }

    // What became of the pictures since the stream was made. Any thread.
    struct PictureCounts {
        int64_t encoded = 0;             // went through the video encoder
        int64_t droppedByEncoder = 0;    // droppedFrames()
        int64_t droppedByConnection = 0; // the current transport's: the connection fell behind
    };
    PictureCounts pictureCounts() const;

    void mixerVideoFrame(const BgraImage& frame, double time) override;
    void mixerVideoPicture(const SharedPicture& picture, double time) override;
    void mixerAudio(int track, const float* interleaved, std::size_t frames, double time) override;

private:
    struct Run;
    struct Workers;

    // Sets one kind of settings and, while sending, starts the encoders
    // again with them.
    template <typename Settings>
    void changeSettings(Settings& field, const Settings& settings);
    // Opens the encoders for a transport and makes them current; with
    // `sameClock`, the stream's clock runs on (new settings while sending).
    void startRun(std::shared_ptr<StreamTransport> transport, bool sameClock);
    std::shared_ptr<Run> currentRun() const;
    // Has the encoder threads hand over what the encoders of `run` still
    // hold and sends it (a stream that stops sending loses no tail).
    void finishRun(const std::shared_ptr<Run>& run);
    void videoLoop();
    void audioLoop();
    void pollStrategy(Run& run, double seconds);

    std::mutex m_controlLock;  // one change of settings or transport at a time
    mutable std::mutex m_lock; // settings, strategy, the current run
    LiveVideoSettings m_video;
    LiveAudioSettings m_audio;
    std::shared_ptr<AdaptiveBitRateStrategy> m_strategy;
    std::shared_ptr<Run> m_run;
    std::atomic<int64_t> m_bitRate{0}; // the encoder's, 0: none running

    // What the mixer's threads read: the run to feed and the stream's clock.
    mutable std::mutex m_clockLock;
    uint64_t m_activeRun = 0; // 0: not sending
    uint64_t m_lastRunId = 0;
    std::optional<double> m_origin; // mixer time of the stream's 0
    livekit_detail::AudioPreroll m_preroll; // sound before the first picture

    // The latest picture and sound queued for the encoders (microseconds on
    // the stream's clock).
    std::atomic<int64_t> m_queuedVideo{INT64_MIN};
    std::atomic<int64_t> m_queuedAudio{INT64_MIN};

    std::atomic<int64_t> m_droppedFrames{0};
    std::atomic<int64_t> m_encodedFrames{0};
    std::unique_ptr<Workers> m_workers;
};

} // namespace olvo
