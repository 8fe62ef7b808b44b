#include "platform/livekit/LiveStream.h"

#include "platform/livekit/BoundedQueue.h"
#include "platform/livekit/FrameFitter.h"
#include "platform/livekit/LiveStreamError.h"
#include "platform/livekit/PacketInterleaver.h"
#include "platform/livekit/StreamEncoders.h"
#include "platform/media/MediaWriter.h"
#include "platform/media/MediaWriterError.h"
#include "platform/media/NamedThread.h"
#include "platform/media/VideoFrame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>
#include <cstdio>
#include <vector>

namespace olvo {

using namespace livekit_detail;

namespace {

// Pictures waiting for the video encoder: enough to ride out one slow
// picture, not enough to fall behind for long.
constexpr std::size_t kVideoQueueLength = 3;
// Chunks of mixer audio waiting for the audio encoder: ten seconds, so that
// an encoder thread the machine keeps from running for a while catches up
// rather than losing sound.
constexpr std::size_t kAudioQueueLength = 1000;
// How long a track waits for the other before its packets go out alone.
constexpr int64_t kInterleaveWaitMicros = 2'000'000;
// Seconds of the stream between two polls of the bit-rate strategy.
constexpr double kStrategyPollSeconds = 1.0;

// Set on the job that asks an encoder thread to hand over what its encoder
// still holds, once the stream stops sending.
using Finished = std::shared_ptr<std::promise<void>>;

struct VideoJob {
    std::shared_ptr<const SharedYuv420> picture; // with the conversion the recording may share
    double seconds = 0;
    uint64_t run = 0;
    Finished finished;
};

struct AudioJob {
    std::vector<float> samples;
    double seconds = 0;
    uint64_t run = 0;
    Finished finished;
};

// A finishing job: the encoder's step for its run (while that run still
// sends), then the waiting thread is told.
template <typename Job, typename Run, typename Step>
void finishFor(const Job& job, const std::shared_ptr<Run>& run, Step step)
{
    if (run && run->id == job.run && !run->failed) {
        try {
            step();
        } catch (const std::exception& error) {
            run->fail(error.what());
        }
    }
    job.finished->set_value();
}

// How long a stopping stream waits for each encoder's tail.
constexpr auto kFinishWait = std::chrono::seconds(3);

// Queues a job that must not be refused: waits while the queue is full.
template <typename Queue, typename Job>
bool pushWaiting(Queue& queue, Job job)
{
    const auto until = std::chrono::steady_clock::now() + kFinishWait;
    while (std::chrono::steady_clock::now() < until) {
        if (queue.push(job))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void checkVideoSettings(const LiveVideoSettings& s)
{
    const QSize size = s.size;
    if (size.width() < 16 || size.height() < 16 || size.width() > 8192 || size.height() > 8192 || size.width() % 2 || size.height() % 2)
        throw LiveStreamError(LiveStreamError::Kind::invalidVideoSettings,
            QStringLiteral("a size of %1 × %2").arg(size.width()).arg(size.height()));
    if (!(s.expectedFrameRate > 0) || s.expectedFrameRate > 240)
        throw LiveStreamError(LiveStreamError::Kind::invalidVideoSettings, QStringLiteral("a frame rate of %1").arg(s.expectedFrameRate));
    if (s.bitRate < 10'000 || s.bitRate > 100'000'000)
        throw LiveStreamError(LiveStreamError::Kind::invalidVideoSettings, QStringLiteral("a bit rate of %1").arg(s.bitRate));
    if (!(s.maxKeyFrameIntervalSeconds > 0) || s.maxKeyFrameIntervalSeconds > 60)
        throw LiveStreamError(LiveStreamError::Kind::invalidVideoSettings,
            QStringLiteral("a key-frame interval of %1 s").arg(s.maxKeyFrameIntervalSeconds));
}

void checkAudioSettings(const LiveAudioSettings& s)
{
    if (s.bitRate < 8'000 || s.bitRate > 512'000)
        throw LiveStreamError(LiveStreamError::Kind::invalidAudioSettings, QStringLiteral("a bit rate of %1").arg(s.bitRate));
    if (s.channels != 1 && s.channels != 2)
        throw LiveStreamError(LiveStreamError::Kind::invalidAudioSettings, QStringLiteral("%1 channels").arg(s.channels));
    if (s.sampleRate != 0 && !MediaWriter::isAacSampleRate(s.sampleRate))
        throw LiveStreamError(LiveStreamError::Kind::invalidAudioSettings, QStringLiteral("a rate of %1 Hz").arg(s.sampleRate));
}

// Raises `latest` to `seconds` (in microseconds) unless it is later already.
void noteQueued(std::atomic<int64_t>& latest, double seconds)
{
    const int64_t micros = std::llround(seconds * 1e6);
    int64_t seen = latest.load();
    while (seen < micros && !latest.compare_exchange_weak(seen, micros)) {
    }
}

int64_t startingBitRate(const LiveVideoSettings& video, const AdaptiveBitRateStrategy* strategy)
{
    return strategy ? std::clamp(video.bitRate, strategy->minBitRate(), strategy->maxBitRate()) : video.bitRate;
}

} // namespace

// The encoders for one transport (or one set of settings), and the order
// their packets go out in.
struct LiveStream::Run {
    uint64_t id = 0;
    std::shared_ptr<StreamTransport> transport;
    std::unique_ptr<StreamVideoEncoder> video; // used on the video thread only
    std::unique_ptr<StreamAudioEncoder> audio; // used on the audio thread only
    std::atomic<bool> failed{false};
    std::optional<double> lastPoll; // stream seconds; the video thread's

    std::mutex sendLock;
    bool retired = false; // replaced or stopped: nothing more goes to the transport
    PacketInterleaver interleaver{kInterleaveWaitMicros};
    std::vector<EncodedPacket> due;

    void deliver(EncodedPacket packet)
    {
        std::lock_guard lock(sendLock);
        if (retired)
            return;
        due.clear();
        interleaver.expect(EncodedPacket::Kind::video, queuedVideo->load());
        interleaver.expect(EncodedPacket::Kind::audio, queuedAudio->load());
        interleaver.push(std::move(packet), due);
        for (EncodedPacket& out : due)
            transport->send(std::move(out));
    }

    // The stream ends: what the interleaver still holds goes out.
    void drain()
    {
        std::lock_guard lock(sendLock);
        if (retired)
            return;
        due.clear();
        interleaver.drain(due);
        for (EncodedPacket& out : due)
            transport->send(std::move(out));
    }

    // The latest media queued for each encoder (the stream's): a track
    // waits for the other's packets while that one's media is on its way.
    const std::atomic<int64_t>* queuedVideo = nullptr;
    const std::atomic<int64_t>* queuedAudio = nullptr;

    void retire()
    {
        std::lock_guard lock(sendLock);
        retired = true;
    }

    void fail(const char* what)
    {
        if (!failed.exchange(true))
            std::printf("Olvo: a live stream stopped encoding: %s\n", what);
    }
};

struct LiveStream::Workers {
    BoundedQueue<VideoJob> video{kVideoQueueLength};
    BoundedQueue<AudioJob> audio{kAudioQueueLength};
    VideoFramePool pictures; // for frames handed in without a shared copy
    NamedThread videoThread;
    NamedThread audioThread;
};

LiveStream::LiveStream()
    : m_preroll(kMixerSampleRate, kMixerChannels)
    , m_workers(std::make_unique<Workers>())
{
    m_workers->videoThread = NamedThread(QStringLiteral("com.olvo.livekit.stream.video"), [this] { videoLoop(); });
    m_workers->audioThread = NamedThread(QStringLiteral("com.olvo.livekit.stream.audio"), [this] { audioLoop(); });
}

LiveStream::~LiveStream()
{
    m_workers->video.close();
    m_workers->audio.close();
    m_workers->videoThread.join();
    m_workers->audioThread.join();
    if (m_run)
        m_run->retire();
}

template <typename Settings>
void LiveStream::changeSettings(Settings& field, const Settings& settings)
{
    std::lock_guard control(m_controlLock);
    std::shared_ptr<StreamTransport> sending;
    Settings previous;
    {
        std::lock_guard lock(m_lock);
        previous = field;
        field = settings;
        if (m_run)
            sending = m_run->transport;
    }
    if (!sending)
        return;
    // While sending, the encoders start again with the new settings; when
    // they cannot, the stream goes on with the old ones.
    try {
        startRun(std::move(sending), true);
    } catch (...) {
        std::lock_guard lock(m_lock);
        field = previous;
        throw;
    }
}

void LiveStream::setVideoSettings(const LiveVideoSettings& settings)
{
    checkVideoSettings(settings);
    changeSettings(m_video, settings);
}

void LiveStream::setAudioSettings(const LiveAudioSettings& settings)
{
    checkAudioSettings(settings);
    changeSettings(m_audio, settings);
}

void LiveStream::setBitRateStrategy(std::shared_ptr<AdaptiveBitRateStrategy> strategy)
{
    std::lock_guard lock(m_lock);
    m_strategy = std::move(strategy);
}

LiveVideoSettings LiveStream::currentVideoSettings() const
{
    std::lock_guard lock(m_lock);
    LiveVideoSettings current = m_video;
    const int64_t running = m_bitRate.load();
    current.bitRate = running > 0 ? running : startingBitRate(m_video, m_strategy.get());
    return current;
}

void LiveStream::setTransport(std::shared_ptr<StreamTransport> transport)
{
    std::lock_guard control(m_controlLock);
    startRun(std::move(transport), false);
}

std::shared_ptr<LiveStream::Run> LiveStream::currentRun() const
{
    std::lock_guard lock(m_lock);
    return m_run;
}

void LiveStream::startRun(std::shared_ptr<StreamTransport> transport, bool sameClock)
{
    std::shared_ptr<Run> previous;
    {
        std::lock_guard lock(m_lock);
        previous = m_run;
    }
    if (!transport) {
        if (previous) {
            // No picture or sound is taken from now on; what the encoders
            // hold goes out before the transport is let go.
            {
                std::lock_guard clock(m_clockLock);
                m_activeRun = 0;
            }
            finishRun(previous);
            previous->retire();
        }
        {
            std::lock_guard lock(m_lock);
            m_run.reset();
            m_bitRate = 0;
        }
        std::lock_guard clock(m_clockLock);
        m_activeRun = 0;
        m_origin.reset();
        m_preroll.clear();
        return;
    }

    LiveVideoSettings video;
    LiveAudioSettings audio;
    int64_t bitRate = 0;
    {
        std::lock_guard lock(m_lock);
        video = m_video;
        audio = m_audio;
        bitRate = startingBitRate(m_video, m_strategy.get());
    }
    auto run = std::make_shared<Run>();
    {
        std::lock_guard clock(m_clockLock);
        run->id = ++m_lastRunId;
    }
    run->transport = transport;
    run->queuedVideo = &m_queuedVideo;
    run->queuedAudio = &m_queuedAudio;
    Run* raw = run.get();
    try {
        run->video = std::make_unique<StreamVideoEncoder>(video, bitRate, [raw](EncodedPacket packet) { raw->deliver(std::move(packet)); });
        // A new clock starts with the first picture, and so does the sound.
        run->audio = std::make_unique<StreamAudioEncoder>(
            audio, [raw](EncodedPacket packet) { raw->deliver(std::move(packet)); },
            sameClock ? std::nullopt : std::optional<double>(0.0));
    } catch (const MediaWriterError& error) {
        throw LiveStreamError(LiveStreamError::Kind::encoderUnavailable, QString::fromUtf8(error.what()));
    }
    StreamFormat format;
    format.avcDecoderConfiguration = run->video->decoderConfiguration();
    format.audioSpecificConfig = run->audio->audioSpecificConfig();
    if (format.avcDecoderConfiguration.isEmpty() || format.audioSpecificConfig.isEmpty())
        throw LiveStreamError(LiveStreamError::Kind::encoderUnavailable, QStringLiteral("no decoder configuration"));
    format.size = video.size;
    format.frameRate = video.expectedFrameRate;
    format.audioSampleRate = run->audio->sampleRate();
    format.audioChannels = run->audio->channels();
    format.videoBitRate = bitRate;
    format.audioBitRate = audio.bitRate;
    // Nothing of the encoders before goes out after the new format.
    if (previous)
        previous->retire();
    transport->sendFormat(format);

    {
        std::lock_guard lock(m_lock);
        m_run = run;
        m_bitRate = bitRate;
    }
    std::lock_guard clock(m_clockLock);
    m_activeRun = run->id;
    if (!sameClock) {
        // The sound kept meanwhile is the mix as it is: it stays for the
        // first picture.
        m_origin.reset();
        m_queuedVideo = INT64_MIN;
        m_queuedAudio = INT64_MIN;
    }
}

void LiveStream::finishRun(const std::shared_ptr<Run>& run)
{
    if (run->failed)
        return;
    auto video = std::make_shared<std::promise<void>>();
    auto audio = std::make_shared<std::promise<void>>();
    std::future<void> videoDone = video->get_future();
    std::future<void> audioDone = audio->get_future();
    // Sound first: its tail is short, and the pictures' tail then closes
    // the interleaving.
    if (pushWaiting(m_workers->audio, AudioJob{{}, 0, run->id, audio}))
        audioDone.wait_for(kFinishWait);
    if (pushWaiting(m_workers->video, VideoJob{{}, 0, run->id, video}))
        videoDone.wait_for(kFinishWait);
    run->drain();
}

void LiveStream::mixerVideoFrame(const BgraImage& frame, double time)
{
    const SharedPicture own(frame, m_workers->pictures);
    mixerVideoPicture(own, time);
}

void LiveStream::mixerVideoPicture(const SharedPicture& picture, double time)
{
    if (picture.isNull())
        return;
    double seconds = 0;
    uint64_t run = 0;
    {
        std::lock_guard clock(m_clockLock);
        if (!m_activeRun)
            return;
        if (!m_origin) {
            m_origin = time;
            // The sound the mixer handed over before this picture that
            // belongs after it goes first, in order.
            m_preroll.release(time, [&](std::vector<float> samples, double from) {
                if (m_workers->audio.push(AudioJob{std::move(samples), from, m_activeRun, {}}))
                    noteQueued(m_queuedAudio, from);
            });
        }
        seconds = time - *m_origin;
        run = m_activeRun;
    }
    if (seconds < 0)
        return;
    if (m_workers->video.isFull()) {
        ++m_droppedFrames;
        return;
    }
    if (m_workers->video.push(VideoJob{picture.encoded(), seconds, run}))
        noteQueued(m_queuedVideo, seconds);
    else
        ++m_droppedFrames;
}

LiveStream::PictureCounts LiveStream::pictureCounts() const
{
    PictureCounts counts;
    counts.encoded = m_encodedFrames.load();
    counts.droppedByEncoder = m_droppedFrames.load();
    if (const std::shared_ptr<Run> run = currentRun(); run && run->transport)
        counts.droppedByConnection = run->transport->health().droppedFrames;
    return counts;
}

void LiveStream::mixerAudio(int track, const float* interleaved, std::size_t frames, double time)
{
    if (track != 255 || !interleaved || frames == 0)
        return;
    double seconds = 0;
    uint64_t run = 0;
    {
        std::lock_guard clock(m_clockLock);
        if (!m_origin) {
            // The stream's clock starts with its first picture, which may
            // come after the sound of its moment, also when that sound came
            // before the connection: the latest is kept for it.
            m_preroll.keep(interleaved, frames, time);
            return;
        }
        if (!m_activeRun)
            return;
        seconds = time - *m_origin;
        run = m_activeRun;
    }
    if (seconds + double(frames) / kMixerSampleRate <= 0)
        return;
    // A chunk the queue cannot take is left out: the encoder's timeline
    // fills its place with silence.
    if (m_workers->audio.push(AudioJob{std::vector<float>(interleaved, interleaved + frames * kMixerChannels), seconds, run}))
        noteQueued(m_queuedAudio, seconds);
}

void LiveStream::videoLoop()
{
    while (auto job = m_workers->video.pop()) {
        const std::shared_ptr<Run> run = currentRun();
        if (job->finished) {
            finishFor(*job, run, [&] { run->video->finish(); });
            continue;
        }
        if (!run || run->id != job->run || run->failed)
            continue;
        try {
            run->video->encode(*job->picture, job->seconds);
            ++m_encodedFrames;
            job->picture.reset(); // back to the pool before the next one is copied
            pollStrategy(*run, job->seconds);
        } catch (const std::exception& error) {
            run->fail(error.what());
        }
    }
}

void LiveStream::audioLoop()
{
    while (auto job = m_workers->audio.pop()) {
        const std::shared_ptr<Run> run = currentRun();
        if (job->finished) {
            finishFor(*job, run, [&] { run->audio->finish(); });
            continue;
        }
        if (!run || run->id != job->run || run->failed)
            continue;
        try {
            run->audio->append(job->samples.data(), job->samples.size() / kMixerChannels, job->seconds);
        } catch (const std::exception& error) {
            run->fail(error.what());
        }
    }
}

void LiveStream::pollStrategy(Run& run, double seconds)
{
    // Polled by the stream's own time, about once a second while it runs.
    if (!run.lastPoll) {
        run.lastPoll = seconds;
        return;
    }
    if (seconds - *run.lastPoll < kStrategyPollSeconds)
        return;
    run.lastPoll = seconds;
    std::shared_ptr<AdaptiveBitRateStrategy> strategy;
    {
        std::lock_guard lock(m_lock);
        strategy = m_strategy;
    }
    if (!strategy)
        return;
    TransportHealth health;
    {
        std::lock_guard lock(run.sendLock);
        if (run.retired)
            return;
        health = run.transport->health();
    }
    const int64_t current = run.video->bitRate();
    const int64_t next = strategy->adjust(health, current);
    if (next == current)
        return;
    run.video->setBitRate(next);
    std::lock_guard lock(m_lock);
    if (m_run.get() == &run)
        m_bitRate = next;
}

} // namespace olvo
