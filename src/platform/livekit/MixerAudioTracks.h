#pragma once

#include "platform/audio/AudioDevice.h"
#include "platform/livekit/MixerSettings.h"

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace olvo {

class AudioConnection;

// The numbered audio tracks of a mixer and their mix. A track takes the sound
// of a capture device (a microphone, or a monitor such as the desktop audio)
// and the samples appended to it, each through a small jitter buffer; the
// mixer's audio thread pulls one block at a time from every track, applies
// the track's level and sums the tracks into track 255. A track that has run
// dry plays silence until enough has arrived again; one that has gathered
// too much (its device's clock runs ahead of the mixer's) drops the oldest.
// All audio is 48 kHz stereo float.
class MixerAudioTracks {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;
    static constexpr std::size_t blockFrames = 480; // 10 ms
    static constexpr int mixTrack = 255;
    static constexpr int maxSourceTrack = 250;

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
    // Any thread: queues interleaved stereo samples for `track`.
    void append(int track, const float* interleaved, std::size_t frames);

    MixerAudioSettings settings() const;
    // Throws MixerError: invalidTrack, invalidAudioSettings (a volume below 0
    // or not a number).
    void setSettings(const MixerAudioSettings& settings);

    // The audio thread: mixes the next block of blockFrames frames.
    void mixBlock();
    // The audio thread, after mixBlock(): the block of a track after its
    // level, or of the mix for track 255; silence for a track without sound.
    const float* samples(int track) const;

private:
    struct Input;
    struct DeviceInput;
    struct Track;

    std::shared_ptr<AudioConnection> connection();
    std::shared_ptr<Track> trackLocked(int track);

    mutable std::mutex m_mutex;
    std::shared_ptr<AudioConnection> m_connection;
    std::map<int, std::shared_ptr<Track>> m_tracks;
    MixerAudioSettings m_settings;

    // The audio thread's own.
    std::vector<float> m_mix;
    std::vector<float> m_silence;
    std::vector<float> m_scratch;
    std::array<const float*, 256> m_blocks {};
};

} // namespace olvo
