#include "platform/livekit/MixerAudioTracks.h"

#include "platform/audio/AudioCapture.h"
#include "platform/audio/AudioConnection.h"
#include "platform/audio/AudioRingBuffer.h"
#include "platform/livekit/AudioClockFollower.h"
#include "platform/livekit/MixerError.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace olvo {

namespace {

using Clock = MixerAudioTracks::Clock;

constexpr int64_t nanosPerSecond = 1'000'000'000;
constexpr int64_t noTime = std::numeric_limits<int64_t>::min();

// Room for the longest wait and a burst after it.
constexpr std::size_t capacityFrames = std::size_t(MixerAudioTracks::sampleRate) * 4;
// How long the earliest arrival of an input is watched before its origin may
// creep later (its clock may be slower than the mixer's), and by how much at
// most: a clock 0.1 % slow, ten times what a sound card's crystal is off.
// Creeping in small steps, the origin of a slow clock gives the clock
// follower a smooth course…
constexpr int64_t creepWindowNanos = nanosPerSecond;
constexpr int64_t creepNanos = creepWindowNanos / 1000;
// …while sound that has come later than that for this long takes the origin
// along in one step (a feed that paused and lost its sound meanwhile). A
// spell of late deliveries on a busy machine rarely lasts this long.
constexpr int64_t lateWindowNanos = 3 * nanosPerSecond;

// The input's own rate is measured from its deliveries: in each window the
// one that came least late marks where its clock stood; over the marks of
// the last rateWindows windows the frames made per second of the mixer's
// clock give the rate, measured once per window.
constexpr int64_t rateWindowNanos = nanosPerSecond;
constexpr std::size_t rateWindows = 7;
// The rate is steady when the measures of both halves of those windows and
// the last steadyMeasures measures agree within steadySpread (a fraction of the
// rate). A steady rate
// more than nominalSpread off the stated one (a device in another mode than
// it says; a crystal is off by far less, and the origin's creep and the
// clock follower take care of that) is what the input is laid out with from
// then on, and again whenever it moves by more than moveSpread.
constexpr std::size_t steadyMeasures = 3;
constexpr double steadySpread = 0.002;
constexpr double nominalSpread = 0.003;
constexpr double moveSpread = 0.0005;
// Rates the input can be followed at: beyond, the clock follower's filter
// would let through what no longer belongs in the sound.
constexpr double leastRatio = 0.5;
constexpr double mostRatio = 2.0;
// An input that delivers without a steady rate this long (or steadily at a
// rate beyond those) is given up on: it plays on, jumping where it must,
// and its track is reported as not followed.
constexpr int64_t unsteadyLimitNanos = 15 * nanosPerSecond;

int64_t nanos(std::chrono::nanoseconds value)
{
    return int64_t(value.count());
}

int64_t nanosOf(Clock::time_point time)
{
    return nanos(time.time_since_epoch());
}

// Frames in `nanoseconds`.
double framesIn(int64_t nanoseconds)
{
    return double((long double)nanoseconds * MixerAudioTracks::sampleRate / nanosPerSecond);
}

void checkTrack(int track)
{
    if (track < 0 || track > MixerAudioTracks::maxSourceTrack)
        throw MixerError(MixerError::Kind::invalidTrack, QString::number(track));
}

} // namespace

// One stream of samples into a track, laid on the mixer's clock by its own
// sample count. Written by one producer at a time (the fields under
// "producer"); the fields under "audio thread" are the mixer's.
struct MixerAudioTracks::Input {
    AudioRingBuffer ring {capacityFrames, MixerAudioTracks::channels};

    // Producer.
    int64_t written = 0;              // frames that went into the ring
    int64_t origin = noTime;          // steady-clock nanoseconds of frame 0
    // A watch over the arrivals: when it began and the earliest origin they
    // gave since.
    struct Watch {
        int64_t start = noTime;
        int64_t earliest = noTime;
        void restart(int64_t now, int64_t candidate)
        {
            start = now;
            earliest = candidate;
        }
    };
    Watch creepWatch;
    Watch lateWatch;
    // Input frames per mixer frame that the origin is laid out with: frame
    // n belongs at origin + n ÷ (48000 × ratio) seconds.
    double ratio = 1;
    // The measure of the input's rate (see rateWindowNanos).
    struct Mark {
        int64_t time = noTime;
        int64_t frames = 0;
        int64_t lateness = 0; // against the window's first delivery
    };
    Mark windowMark;
    int64_t windowStart = noTime;
    std::vector<Mark> marks;       // the last rateWindows, oldest first
    std::vector<double> measures;  // the last steadyMeasures, oldest first
    int64_t unsteadySince = noTime;

    // Shared: the producer's latest origin and ratio (written under
    // `version`: odd while they change), and its latest delivery.
    std::atomic<uint64_t> version {0};
    std::atomic<int64_t> publishedOrigin {noTime};
    std::atomic<double> publishedRatio {1};
    std::atomic<int64_t> lastArrival {noTime};
    std::atomic<bool> clockFollowed {true};

    // Nanoseconds `frames` input frames last at the ratio.
    int64_t nanosFor(int64_t frames) const
    {
        return int64_t((long double)frames * nanosPerSecond / (MixerAudioTracks::sampleRate * (long double)ratio));
    }

    void publish()
    {
        const uint64_t at = version.load(std::memory_order_relaxed);
        version.store(at + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        publishedOrigin.store(origin, std::memory_order_relaxed);
        publishedRatio.store(ratio, std::memory_order_relaxed);
        version.store(at + 2, std::memory_order_release);
    }

    // Audio thread: the producer's latest origin and ratio, as one.
    std::pair<int64_t, double> published() const
    {
        for (;;) {
            const uint64_t before = version.load(std::memory_order_acquire);
            const int64_t seenOrigin = publishedOrigin.load(std::memory_order_relaxed);
            const double seenRatio = publishedRatio.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (before % 2 == 0 && version.load(std::memory_order_relaxed) == before)
                return {seenOrigin, seenRatio};
        }
    }

    // Producer: the sound went missing or came back after a gap; the rate
    // is measured afresh from here.
    void forgetRate()
    {
        windowStart = noTime;
        marks.clear();
        measures.clear();
    }

    // Producer: notes the delivery that brought frames up to `written` at
    // `now`; once per window, measures the rate and lays the input out
    // with it when it is steady and off the stated one.
    void measureRate(int64_t now)
    {
        if (windowStart == noTime || now - windowStart >= rateWindowNanos) {
            if (windowStart != noTime) {
                marks.push_back(windowMark);
                if (marks.size() > rateWindows)
                    marks.erase(marks.begin());
                judgeRate(now);
            }
            windowStart = now;
            windowMark = {now, written, 0};
            return;
        }
        // Lateness against the window's first delivery, at the rate the
        // input is laid out with: while that is off, the mark leans to one
        // end of its window, the same in every window.
        const int64_t lateness = (now - windowMark.time) - nanosFor(written - windowMark.frames);
        if (lateness < windowMark.lateness)
            windowMark = {now, written, lateness};
    }

    void judgeRate(int64_t now)
    {
        if (unsteadySince == noTime)
            unsteadySince = now;
        if (marks.size() < rateWindows)
            return;
        const auto slope = [](const Mark& from, const Mark& to) {
            return double((long double)(to.frames - from.frames) * nanosPerSecond
                          / ((long double)(to.time - from.time) * MixerAudioTracks::sampleRate));
        };
        const Mark& oldest = marks.front();
        const Mark& middle = marks[rateWindows / 2];
        const Mark& newest = marks.back();
        if (newest.time <= middle.time || middle.time <= oldest.time)
            return;
        const double measured = slope(oldest, newest);
        measures.push_back(measured);
        if (measures.size() > steadyMeasures)
            measures.erase(measures.begin());
        const auto [least, most] = std::minmax_element(measures.begin(), measures.end());
        const bool steady = measures.size() == steadyMeasures && *most - *least <= steadySpread * measured
                            && std::abs(slope(oldest, middle) - slope(middle, newest)) <= steadySpread * measured;
        if (!steady || measured < leastRatio || measured > mostRatio) {
            if (now - unsteadySince >= unsteadyLimitNanos)
                clockFollowed.store(false, std::memory_order_relaxed);
            return;
        }
        unsteadySince = noTime;
        const double wanted = std::abs(measured - 1) <= nominalSpread ? 1.0 : measured;
        if (std::abs(wanted - ratio) <= moveSpread * wanted)
            return;
        // Laid out anew: frame 0 lies where the least late of the latest
        // deliveries puts it at that rate (the input jumps there once).
        ratio = wanted;
        const int64_t candidate = now - nanosFor(written);
        origin = std::min(newest.time - nanosFor(newest.frames), candidate);
        creepWatch.restart(now, candidate);
        lateWatch.restart(now, candidate);
    }

    // Audio thread.
    int64_t read = 0; // frames taken from the ring
    AudioClockFollower follower {MixerAudioTracks::channels, MixerAudioTracks::sampleRate};
    int64_t settledAt = 0; // the mixer frame where the origin is taken to have settled

    virtual ~Input() = default;
    // Whether sound may still come (a device that the server has ended never
    // delivers again).
    virtual bool isOpen() const { return true; }

    // Producer: the next frames, arrived at `arrival`.
    void write(const float* interleaved, std::size_t frames, Clock::time_point arrival)
    {
        written += int64_t(ring.write(interleaved, frames));
        const int64_t now = nanosOf(arrival);
        // Where frame 0 lies if this delivery came without delay.
        const int64_t candidate = now - nanosFor(written);
        if (origin == noTime || candidate < origin
            || candidate - origin > nanos(MixerAudioTracks::maxLatency)) {
            // The earliest yet; or so late that the audio thread has given up
            // on this sound (a feed that paused): it starts again from here,
            // and so does the measure of its rate.
            if (origin != noTime && candidate > origin)
                forgetRate();
            origin = candidate;
            creepWatch.restart(now, candidate);
            lateWatch.restart(now, candidate);
        } else {
            // Nothing came as early as the origin says for a while: the
            // input's clock is slower than the mixer's, or sound was lost.
            creepWatch.earliest = std::min(creepWatch.earliest, candidate);
            lateWatch.earliest = std::min(lateWatch.earliest, candidate);
            if (now - creepWatch.start >= creepWindowNanos) {
                origin = std::min(creepWatch.earliest, origin + creepNanos);
                creepWatch.restart(now, candidate);
            }
            if (now - lateWatch.start >= lateWindowNanos) {
                origin = std::max(origin, lateWatch.earliest);
                lateWatch.restart(now, candidate);
            }
        }
        measureRate(now);
        publish();
        lastArrival.store(now, std::memory_order_release);
    }

    // Audio thread: keeps the follower on the producer's origin at mixer
    // frame `first`, the start of the next block; returns where the origin
    // puts that frame in the input (none before the first delivery). The
    // follower is set there at the first sound, and again (a jump) when the
    // origin has moved more than jumpLimit from what plays: later (sound was
    // lost; silence for it), or earlier (what it moves past is dropped).
    // For settleTime after each of these the origin still settles (the
    // first deliveries of a stream often come late, later ones show how
    // early it can be): the follower jumps to it beyond settleLimit, rather
    // than bending the pitch for seconds. Jumps after settling are counted
    // in `resyncs`.
    std::optional<double> follow(int64_t mixStart, int64_t first, std::atomic<int64_t>& resyncs)
    {
        const auto [laidOrigin, laidRatio] = published();
        if (laidOrigin == noTime) {
            follower.reset();
            return std::nullopt;
        }
        follower.setRatio(laidRatio);
        const double target = (double(first) - framesIn(laidOrigin - mixStart)) * laidRatio;
        const double settleFrames = framesIn(nanos(MixerAudioTracks::settleTime));
        if (!follower.isSynced()) {
            follower.sync(target);
            settledAt = first + int64_t(settleFrames);
            return target;
        }
        const bool settling = first < settledAt;
        const double limit = framesIn(nanos(settling ? MixerAudioTracks::settleLimit : MixerAudioTracks::jumpLimit));
        if (std::abs(target - follower.position()) > limit) {
            follower.sync(target);
            settledAt = first + int64_t(settleFrames);
            if (!settling)
                resyncs.fetch_add(1, std::memory_order_relaxed);
        }
        return target;
    }

    bool isDelivering(Clock::time_point now) const
    {
        const int64_t last = lastArrival.load(std::memory_order_acquire);
        return isOpen() && last != noTime && nanosOf(now) - last < nanos(MixerAudioTracks::maxLatency);
    }

    // Audio thread, after follow(): whether the sound for the next `frames`
    // mixer frames is here.
    bool hasNext(std::size_t frames) const
    {
        return !follower.isSynced() || read + int64_t(ring.readableFrames()) >= follower.framesNeededFor(frames);
    }

    // Audio thread: adds the next `frames` mixer frames, from mixer frame
    // `first` on, to `block`.
    void pullInto(float* block, int64_t mixStart, int64_t first, std::size_t frames, std::atomic<int64_t>& resyncs)
    {
        const std::optional<double> target = follow(mixStart, first, resyncs);
        if (!target)
            return;
        follower.steer(*target, frames);
        follower.pullInto(ring, read, block, frames);
    }
};

// A capture device recording into its input. The capture goes first, so no
// delivery reaches a ring that is gone.
struct MixerAudioTracks::DeviceInput : Input {
    std::unique_ptr<AudioCapture> capture;

    bool isOpen() const override { return capture && capture->isRunning(); }
};

struct MixerAudioTracks::Track {
    std::shared_ptr<DeviceInput> device;
    std::shared_ptr<Input> appended;
    std::mutex appendMutex; // one producer at a time into `appended`
    std::vector<float> block = std::vector<float>(blockFrames * channels);
};

struct MixerAudioTracks::Source {
    int number;
    std::shared_ptr<Track> track;
    std::shared_ptr<DeviceInput> device;
    std::shared_ptr<Input> appended;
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
    m_sources.clear();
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
        Input* into = input.get();
        input->capture = std::make_unique<AudioCapture>(options, [into](const AudioCapture::Block& block) {
            // The capture hands over every frame in order (what the server
            // lost as silence), so the count of frames is the device's clock.
            if (const float* samples = block.floatSamples())
                into->write(samples, block.frames, Clock::now());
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
    append(track, interleaved, frames, Clock::now());
}

void MixerAudioTracks::append(int track, const float* interleaved, std::size_t frames, Clock::time_point arrival)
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
    input->write(interleaved, frames, arrival); // what does not fit is dropped
}

MixerAudioSettings MixerAudioTracks::settings() const
{
    std::lock_guard lock(m_mutex);
    return m_settings;
}

bool MixerAudioTracks::isClockFollowed(int track) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_tracks.find(track);
    if (found == m_tracks.end())
        return true;
    const Track& held = *found->second;
    for (const Input* input : {static_cast<const Input*>(held.device.get()), static_cast<const Input*>(held.appended.get())}) {
        if (input && !input->clockFollowed.load(std::memory_order_relaxed))
            return false;
    }
    return true;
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

void MixerAudioTracks::startClock(Clock::time_point start)
{
    m_start = start;
    m_sources.clear();
}

void MixerAudioTracks::collectSources()
{
    m_sources.clear();
    std::lock_guard lock(m_mutex);
    m_sources.reserve(m_tracks.size());
    for (const auto& [number, track] : m_tracks)
        m_sources.push_back({number, track, track->device, track->appended});
}

bool MixerAudioTracks::isBlockReady(int64_t block, Clock::time_point now)
{
    collectSources();
    const int64_t start = nanosOf(m_start);
    const int64_t first = block * int64_t(blockFrames);
    for (const Source& source : m_sources) {
        for (Input* input : {static_cast<Input*>(source.device.get()), source.appended.get()}) {
            if (!input || !input->isDelivering(now))
                continue;
            input->follow(start, first, m_resyncs);
            if (!input->hasNext(blockFrames)) {
                m_sources.clear();
                return false;
            }
        }
    }
    m_sources.clear();
    return true;
}

void MixerAudioTracks::mixBlock(int64_t block)
{
    collectSources();
    MixerAudioSettings settings;
    {
        std::lock_guard lock(m_mutex);
        settings = m_settings;
    }
    const int64_t start = nanosOf(m_start);
    const int64_t first = block * int64_t(blockFrames);

    m_blocks.fill(m_silence.data());
    std::fill(m_mix.begin(), m_mix.end(), 0.0f);
    for (Source& source : m_sources) {
        // A muted track is still drained, so that it stays in time.
        std::vector<float>& samples = source.track->block;
        std::fill(samples.begin(), samples.end(), 0.0f);
        for (Input* input : {static_cast<Input*>(source.device.get()), source.appended.get()}) {
            if (!input)
                continue;
            input->pullInto(samples.data(), start, first, blockFrames, m_resyncs);
        }
        const auto level = settings.tracks.find(source.number);
        const AudioTrackSettings track = level == settings.tracks.end() ? AudioTrackSettings() : level->second;
        const float gain = settings.isMuted || track.isMuted ? 0.0f : track.volume;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            samples[i] *= gain;
            m_mix[i] += samples[i];
        }
        m_blocks[std::size_t(source.number)] = samples.data();
    }
    for (float& sample : m_mix)
        sample = std::clamp(sample, -1.0f, 1.0f);
    m_blocks[mixTrack] = m_mix.data();
    // The tracks (and their blocks) stay in m_tracks; a capture replaced
    // while this block was mixed stops here.
    m_sources.clear();
}

const float* MixerAudioTracks::samples(int track) const
{
    if (track < 0 || track >= int(m_blocks.size()))
        return nullptr;
    return m_blocks[std::size_t(track)];
}

} // namespace olvo
