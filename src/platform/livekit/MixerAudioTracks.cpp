#include "platform/livekit/MixerAudioTracks.h"

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioConnection.h"
#include "platform/audio/AudioRingBuffer.h"
#include "platform/livekit/MixerError.h"

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

constexpr std::size_t capacityFrames = MixerAudioTracks::sampleRate;        // 1 s
constexpr std::size_t primedFrames = MixerAudioTracks::sampleRate / 25;     // 40 ms
constexpr std::size_t mostFrames = MixerAudioTracks::sampleRate / 4;        // 250 ms

void checkTrack(int track)
{
    if (track < 0 || track > MixerAudioTracks::maxSourceTrack)
        throw MixerError(MixerError::Kind::invalidTrack, QString::number(track));
}

} // namespace

// One stream of samples into a track, behind a jitter buffer. Written by one
// producer at a time; `primed` belongs to the audio thread.
struct MixerAudioTracks::Input {
    AudioRingBuffer ring {capacityFrames, MixerAudioTracks::channels};
    bool primed = false;

    virtual ~Input() = default;

    // Adds the next `frames` frames to `block`, or nothing while the buffer
    // fills up again after running dry.
    void pullInto(float* block, std::size_t frames, std::vector<float>& scratch)
    {
        std::size_t ready = ring.readableFrames();
        scratch.resize(std::max(scratch.size(), frames * channels));
        if (ready > mostFrames) {
            for (std::size_t excess = ready - primedFrames; excess > 0;)
                excess -= ring.read(scratch.data(), std::min(excess, frames));
            ready = primedFrames;
        }
        if (!primed) {
            if (ready < primedFrames)
                return;
            primed = true;
        }
        const std::size_t got = ring.read(scratch.data(), frames);
        for (std::size_t i = 0; i < got * channels; ++i)
            block[i] += scratch[i];
        if (got < frames)
            primed = false;
    }
};

// A capture device recording into its input. The capture goes first, so no
// delivery reaches a ring that is gone.
struct MixerAudioTracks::DeviceInput : Input {
    std::unique_ptr<AudioCapture> capture;
};

struct MixerAudioTracks::Track {
    std::shared_ptr<DeviceInput> device;
    std::shared_ptr<Input> appended;
    std::mutex appendMutex; // one producer at a time into `appended`
    std::vector<float> block = std::vector<float>(blockFrames * channels);
};

MixerAudioTracks::MixerAudioTracks(std::shared_ptr<AudioConnection> connection)
    : m_connection(std::move(connection))
    , m_mix(blockFrames * channels)
    , m_silence(blockFrames * channels)
{
    m_blocks.fill(m_silence.data());
}

MixerAudioTracks::~MixerAudioTracks()
{
    // The captures stop before the rings they write into go.
    std::lock_guard lock(m_mutex);
    for (auto& [number, track] : m_tracks)
        track->device.reset();
}

std::shared_ptr<AudioConnection> MixerAudioTracks::connection()
{
    std::lock_guard lock(m_mutex);
    if (!m_connection || !m_connection->isConnected())
        m_connection = AudioConnection::connect();
    return m_connection;
}

std::shared_ptr<MixerAudioTracks::Track> MixerAudioTracks::trackLocked(int track)
{
    std::shared_ptr<Track>& held = m_tracks[track];
    if (!held)
        held = std::make_shared<Track>();
    return held;
}

void MixerAudioTracks::attach(const std::optional<AudioDevice>& device, int track)
{
    checkTrack(track);
    std::shared_ptr<DeviceInput> input;
    if (device) {
        input = std::make_shared<DeviceInput>();
        AudioCapture::Options options;
        options.device = device->name;
        options.sampleRate = sampleRate;
        options.channels = channels;
        options.blockDuration = 0.01;
        options.streamName = QStringLiteral("Live mix");
        options.connection = connection();
        AudioRingBuffer* ring = &input->ring;
        input->capture = std::make_unique<AudioCapture>(options, [ring](const AudioCapture::Block& block) {
            if (const float* samples = block.floatSamples())
                ring->write(samples, block.frames);
        });
    }
    std::shared_ptr<DeviceInput> replaced;
    {
        std::lock_guard lock(m_mutex);
        replaced = std::exchange(trackLocked(track)->device, std::move(input));
    }
    // The old capture stops here, outside the lock (unless the audio thread
    // still holds it for the block it mixes; then it stops there).
}

void MixerAudioTracks::append(int track, const float* interleaved, std::size_t frames)
{
    checkTrack(track);
    if (!interleaved || frames == 0)
        return;
    std::shared_ptr<Track> held;
    std::shared_ptr<Input> input;
    {
        std::lock_guard lock(m_mutex);
        held = trackLocked(track);
        if (!held->appended)
            held->appended = std::make_shared<Input>();
        input = held->appended;
    }
    std::lock_guard lock(held->appendMutex);
    input->ring.write(interleaved, frames); // what does not fit is dropped
}

MixerAudioSettings MixerAudioTracks::settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

void MixerAudioTracks::setSettings(const MixerAudioSettings& settings)
{
    for (const auto& [track, level] : settings.tracks) {
        checkTrack(track);
        if (!std::isfinite(level.volume) || level.volume < 0)
            throw MixerError(MixerError::Kind::invalidAudioSettings,
                             QStringLiteral("volume %1 on track %2").arg(level.volume).arg(track));
    }
    std::lock_guard lock(m_mutex);
    m_settings = settings;
}

void MixerAudioTracks::mixBlock()
{
    struct Source {
        int number;
        std::shared_ptr<Track> track;
        std::shared_ptr<DeviceInput> device;
        std::shared_ptr<Input> appended;
    };
    std::vector<Source> sources;
    MixerAudioSettings settings;
    {
        std::lock_guard lock(m_mutex);
        sources.reserve(m_tracks.size());
        for (const auto& [number, track] : m_tracks)
            sources.push_back({number, track, track->device, track->appended});
        settings = m_settings;
    }

    m_blocks.fill(m_silence.data());
    std::fill(m_mix.begin(), m_mix.end(), 0.0f);
    for (Source& source : sources) {
        // A muted track is still drained, so that it stays in time.
        std::vector<float>& block = source.track->block;
        std::fill(block.begin(), block.end(), 0.0f);
        for (Input* input : {static_cast<Input*>(source.device.get()), source.appended.get()}) {
            if (input)
                input->pullInto(block.data(), blockFrames, m_scratch);
        }
        const auto level = settings.tracks.find(source.number);
        const AudioTrackSettings track = level == settings.tracks.end() ? AudioTrackSettings() : level->second;
        const float gain = settings.isMuted || track.isMuted ? 0.0f : track.volume;
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] *= gain;
            m_mix[i] += block[i];
        }
        m_blocks[std::size_t(source.number)] = block.data();
    }
    for (float& sample : m_mix)
        sample = std::clamp(sample, -1.0f, 1.0f);
    m_blocks[mixTrack] = m_mix.data();
}

const float* MixerAudioTracks::samples(int track) const
{
    if (track < 0 || track >= int(m_blocks.size()))
        return nullptr;
    return m_blocks[std::size_t(track)];
}

} // namespace olvo
