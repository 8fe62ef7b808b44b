#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/livekit/MixerSettings.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace olvo {

class AudioConnection;

// The numbered audio tracks of a mixer and their mix. A track takes the sound
// of a capture device (a microphone, or a monitor such as the desktop audio)
// and the samples appended to it; the mixer's audio thread mixes one block at
// a time from every track, applies the track's level and sums the tracks into
// track 255. All audio is 48 kHz stereo float.
//
// Each input is laid on the mixer's clock by its own sample count: sample n
// of an input belongs at the input's origin + n ÷ 48000, the origin being the
// earliest its deliveries have ever come (arrival less the samples before).
// A delivery that comes late (its thread was kept waiting, the sound server
// handed over a burst) changes nothing of where its samples go: the audio
// thread waits for it, up to maxLatency, instead of playing silence. Silence
// is mixed where an input really delivered nothing: before its first sample,
// after it has gone quiet for maxLatency, and for sound later than that.
//
// An input's clock is never exactly the mixer's (a sound card's crystal is
// off by some parts in 100 000): its origin creeps earlier or later. The
// input is resampled by an AudioClockFollower whose rate follows that creep
// smoothly, so no sample is ever dropped or repeated for it. Only after a
// real gap does an input jump: when its origin has moved more than
// jumpLimit from what plays, later (sound that never came, as when an
// appending feed paused; silence for it) or earlier (what it moves past is
// dropped); such jumps are counted (resyncs()). Right after its first sound
// and after each jump an input's origin settles for a while, and the input
// jumps already beyond settleLimit.
//
// An input may run far off the stated 48 kHz (a device in another mode than
// it says): its real rate is measured from its deliveries and, while steady,
// the input is laid out and resampled at that rate. An input whose rate
// will not settle, or lies beyond what can be followed, plays on as before
// (jumping where it must), and isClockFollowed() says so for its track.
class MixerAudioTracks {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;
    static constexpr std::size_t blockFrames = 480; // 10 ms
    static constexpr int mixTrack = 255;
    static constexpr int maxSourceTrack = 250;
    // The audio thread mixes a block this long after its end at the earliest
    // (one capture fragment and the usual wake-up delay)…
    static constexpr std::chrono::milliseconds steadyLatency {30};
    // …and waits for late sound up to this long.
    static constexpr std::chrono::milliseconds maxLatency {1500};
    // An input whose origin moves this far from what plays jumps there
    // (closing that by resampling would take seconds of a changed pitch)…
    static constexpr std::chrono::milliseconds jumpLimit {20};
    // …and this far, while its origin settles: for this long after its first
    // sound and after each jump.
    static constexpr std::chrono::milliseconds settleLimit {2};
    static constexpr std::chrono::milliseconds settleTime {2000};

    // Opens captures on `connection`, or on a connection of its own made at
    // the first attach when it is null.
    explicit MixerAudioTracks(std::shared_ptr<AudioConnection> connection);
    ~MixerAudioTracks();

    MixerAudioTracks(const MixerAudioTracks&) = delete;
    MixerAudioTracks& operator=(const MixerAudioTracks&) = delete;

    // Any thread. With a device, records it (by its name) into `track` from
    // now on, replacing the device the track had once it records; with none,
    // drops the track's device. Throws MixerError (invalidTrack) for a track
    // outside 0…250, and AudioError when the device cannot be recorded, the
    // track then left as it was.
    void attach(const std::optional<AudioDevice>& device, int track);
    // Any thread: queues interleaved stereo samples for `track`, following
    // what was appended before (one producer at a time per track).
    void append(int track, const float* interleaved, std::size_t frames);
    // The same, for samples that arrived at `arrival` (the latest first).
    void append(int track, const float* interleaved, std::size_t frames, Clock::time_point arrival);

    MixerAudioSettings settings() const;
    // Throws MixerError: invalidTrack, invalidAudioSettings (a volume below 0
    // or not a number).
    void setSettings(const MixerAudioSettings& settings);

    // The audio thread: block 0 of the mix ends blockFrames after `start`.
    void startClock(Clock::time_point start);
    // The audio thread: whether every input that is delivering has delivered
    // its sound up to the end of block `block` by `now`.
    bool isBlockReady(int64_t block, Clock::time_point now);
    // The audio thread: mixes block `block` (after the block before).
    void mixBlock(int64_t block);
    // The audio thread, after mixBlock(): the block of a track after its
    // level, or of the mix for track 255; silence for a track without sound.
    const float* samples(int track) const;
    // Any thread: how often an input has jumped to its origin after a gap
    // (not counting the jumps while its origin settles).
    int64_t resyncs() const { return m_resyncs.load(std::memory_order_relaxed); }
    // Any thread: false once an input of the track has delivered for a while
    // at a rate that can't be followed (until the track's input is replaced).
    bool isClockFollowed(int track) const;

private:
    struct Input;
    struct DeviceInput;
    struct Track;
    struct Source;

    std::shared_ptr<AudioConnection> connection();
    std::shared_ptr<Track> trackLocked(int track);
    void collectSources();

    mutable std::mutex m_mutex;
    std::shared_ptr<AudioConnection> m_connection;
    std::map<int, std::shared_ptr<Track>> m_tracks;
    MixerAudioSettings m_settings;

    // The audio thread's own.
    Clock::time_point m_start;
    std::vector<Source> m_sources;
    std::vector<float> m_mix;
    std::vector<float> m_silence;
    std::array<const float*, 256> m_blocks {};
    std::atomic<int64_t> m_resyncs {0};
};

} // namespace olvo
