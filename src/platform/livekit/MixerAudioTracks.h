#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/livekit/MixerSettings.h"

#include <array>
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
// after it has gone quiet for maxLatency, for sound later than that, and once
// when an input has fallen more than lagLimit behind its origin (its clock is
// slower than the mixer's, or an appending feed paused). An input whose clock
// runs faster than the mixer's loses the samples its origin moves past.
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
    // An input this far behind its origin is taken to have delivered nothing
    // for that time.
    static constexpr std::chrono::milliseconds lagLimit {250};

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
    std::vector<float> m_scratch;
    std::array<const float*, 256> m_blocks {};
};

} // namespace olvo
