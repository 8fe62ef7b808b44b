#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/livekit/MixerSettings.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace olvo {

class AudioConnection;
class GpuContext;
class MixerAudioTracks;
class MixerOutput;
class MixerOutputs;
class NamedThread;
class Screen;
class ScreenActor;
class ScreenRenderer;

// A media mixer of the live-media kit: it composites its screen at its frame
// rate on the screen actor and mixes numbered audio tracks into track 255,
// and hands both to its outputs (streams, recorders, meters, previews) on
// one clock: seconds since it started.
//
// Video: while running in off-screen mode, a clock thread asks the screen
// actor for one frame per tick (time = tick ÷ frame rate). A tick that comes
// while a frame is still being made is owed: its frame is made as soon as
// that one is done, with the tick's own time. At most one tick is owed: a
// further tick while one is owed makes the owed one a dropped frame, so a
// single late frame costs nothing and a screen that cannot keep up drops
// frames instead of falling further and further behind. Audio: the mixer's audio thread mixes a block of
// 10 ms for every 10 ms of the same clock and never skips a block, so
// streams get continuous audio. Each block goes out once the sound of every
// delivering input is there for it: a capture that is late (the machine is
// busy) delays the mix by up to MixerAudioTracks::maxLatency rather than
// leaving silence; the block keeps its time on the clock. Silence is mixed
// only where no sound came (see MixerAudioTracks).
//
// Every operation may be called from any thread; the screen itself is
// touched only on the screen actor.
class MediaMixer {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;
    static constexpr int mixTrack = 255;
    static constexpr int maxSourceTrack = 250;
    static constexpr double maxFrameRate = 240;

    struct Options {
        // Names the mixer's threads: "<label>.clock" and "<label>.audio".
        QString label = QStringLiteral("com.olvo.livekit.mixer");
        // The screen actor, shared by the program's mixers; when null the
        // mixer makes one of its own.
        std::shared_ptr<ScreenActor> screenActor;
        // The sound server connection for attached devices; when null one is
        // made at the first attach.
        std::shared_ptr<AudioConnection> audioConnection;
    };

    struct Statistics {
        int64_t framesComposited = 0; // frames handed to the outputs
        int64_t framesDropped = 0;    // ticks without a frame: the last one was still being made
        int64_t audioBlocks = 0;      // blocks of 10 ms mixed
        // Where the frames' time went on the screen actor, seconds of the
        // wall clock: the objects' new pictures (uploads included), drawing,
        // reading the frame back, handing it to the outputs.
        double picturesSeconds = 0;
        double drawingSeconds = 0;
        double readbackSeconds = 0;
        double outputsSeconds = 0;
        // Jumps of an audio input after a gap in its sound (see
        // MixerAudioTracks); the drift of an input's clock is followed
        // without any.
        int64_t audioResyncs = 0;
    };

    // Throws GpuError (unavailable) when the screen actor has to be made and
    // no OpenGL ES 3 context can be.
    explicit MediaMixer(Options options);
    MediaMixer();
    // Stops, then releases the outputs and the screen.
    ~MediaMixer();

    MediaMixer(const MediaMixer&) = delete;
    MediaMixer& operator=(const MediaMixer&) = delete;

    // Frames a second, 30 at first; a new rate takes effect at the next
    // start. Throws MixerError (invalidFrameRate) unless above 0 and at most
    // maxFrameRate.
    void setFrameRate(double framesPerSecond);
    double frameRate() const;

    // Starts the clock at 0 (statistics from 0). Running already: nothing.
    void start();
    // Stops the clock; once it returns no output is called any more (called
    // on the screen actor, a frame already under way there may still follow).
    void stop();
    bool isRunning() const;

    ScreenActor& screenActor() { return *m_actor; }
    // Only on the screen actor.
    Screen& screen() { return *m_screen; }

    // An output present already changes nothing; removing one that is absent
    // neither. Removal returns once no call into the output runs.
    void addOutput(std::shared_ptr<MixerOutput> output);
    void removeOutput(const std::shared_ptr<MixerOutput>& output);

    VideoMixerSettings videoMixerSettings() const;
    void setVideoMixerSettings(const VideoMixerSettings& settings);

    // With a device (a microphone or a monitor, by its server name): its
    // sound on `track` from now on, replacing the track's device; with none:
    // the track's device dropped. Opening a device waits for the sound
    // server (up to its connection's time-out): call it off the GUI thread. Throws MixerError (invalidTrack outside
    // 0…maxSourceTrack) and AudioError (the device cannot be recorded; the
    // track is left as it was).
    void attachAudio(const std::optional<AudioDevice>& device, int track);
    // Mixes interleaved 48 kHz stereo float samples as `track`, after what
    // was appended before. Throws MixerError (invalidTrack).
    void appendAudio(int track, const float* interleaved, std::size_t frames);

    MixerAudioSettings audioSettings() const;
    // Applies from the next block on. Throws MixerError (invalidTrack,
    // invalidAudioSettings).
    void setAudioSettings(const MixerAudioSettings& settings);

    // False once an input of the track delivers at a rate that can't be
    // followed (see MixerAudioTracks::isClockFollowed).
    bool isAudioClockFollowed(int track) const;

    Statistics statistics() const;

private:
    void runClock(uint64_t run, double rate);
    void runAudio(uint64_t run);
    void composite(uint64_t run, double time, GpuContext& context);
    void postFrame(uint64_t run, double time);
    // After each frame job: the tick owed meanwhile, if any, goes to the actor.
    void frameDone(uint64_t run);
    // Waits until `due`; false when the mixer stops first.
    bool sleepUntil(std::chrono::steady_clock::time_point due);

    QString m_label;
    std::shared_ptr<ScreenActor> m_actor;
    std::unique_ptr<Screen> m_screen;
    std::unique_ptr<ScreenRenderer> m_renderer; // made, used and destroyed on the actor
    std::unique_ptr<MixerOutputs> m_outputs;
    std::unique_ptr<MixerAudioTracks> m_audio;

    std::mutex m_control;       // one start() or stop() at a time
    mutable std::mutex m_mutex; // the settings below and the run state
    double m_frameRate = 30;
    VideoMixerSettings m_videoSettings;
    bool m_running = false;
    bool m_stopping = false;
    std::condition_variable m_stop;
    std::chrono::steady_clock::time_point m_startedAt;
    std::unique_ptr<NamedThread> m_clockThread;
    std::unique_ptr<NamedThread> m_audioThread;

    std::atomic<uint64_t> m_run {0};     // which run a frame belongs to
    bool m_frameUnderWay = false;         // under m_mutex
    std::optional<double> m_owedFrame;    // under m_mutex: a tick that came while a frame was under way
    std::atomic<bool> m_reportedFailure {false};
    std::atomic<int64_t> m_framesComposited {0};
    std::atomic<int64_t> m_framesDropped {0};
    std::atomic<int64_t> m_audioBlocks {0};
    struct FrameTimes {
        double pictures = 0;
        double drawing = 0;
        double readback = 0;
        double outputs = 0;
    };
    FrameTimes m_frameTimes; // under m_mutex
};

} // namespace olvo
