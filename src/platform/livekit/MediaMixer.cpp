/*
 * Runs two threads against one start time: one posts a frame job to the screen actor per tick, the
 * other mixes audio blocks and delivers them itself. A frame job renders the screen, hands the
 * picture to the outputs and, on ending, posts the tick that came due meanwhile. The threads and
 * the jobs share their state under m_mutex, which is released before joining threads or posting
 * jobs. Each start and stop changes the run number, by which a queued job knows that its run is
 * over.
 */
#include "platform/livekit/MediaMixer.h"

#include "platform/gpu/GpuContext.h"
#include "platform/media/NamedThread.h"
#include "platform/livekit/MixerAudioTracks.h"
#include "platform/livekit/MixerError.h"
#include "platform/livekit/MixerOutput.h"
#include "platform/livekit/MixerOutputs.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/ScreenRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace olvo {

namespace {

using Clock = std::chrono::steady_clock;

// Converts to the clock's whole ticks, cutting off any fraction, so a due time can fall a hair
// before the exact moment.
Clock::duration seconds(double value)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

constexpr double blockSeconds = double(MixerAudioTracks::blockFrames) / MixerAudioTracks::sampleRate;

// Asks for the audio thread to run ahead of ordinary work (a real-time
// round-robin class, else a higher share); where the system allows neither,
// it runs as it was.
void raiseAudioThreadPriority()
{
    sched_param param {};
    param.sched_priority = std::max(1, sched_get_priority_min(SCHED_RR));
    if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
        return;
    // Linux keeps the nice value per thread, so the thread's own id is passed and the rest of the
    // process stays as it was. A refusal is ignored.
    setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), -10);
}

} // namespace

MediaMixer::MediaMixer()
    : MediaMixer(Options())
{
}

MediaMixer::MediaMixer(Options options)
    : m_label(options.label)
    , m_actor(options.screenActor ? std::move(options.screenActor) : std::make_shared<ScreenActor>())
    , m_screen(std::make_unique<Screen>())
    , m_outputs(std::make_unique<MixerOutputs>())
    , m_audio(std::make_unique<MixerAudioTracks>(std::move(options.audioConnection)))
{
    // Waits because the job uses this object, and so that the renderer exists before any frame job
    // can be posted.
    m_actor->run([this] { m_renderer = std::make_unique<ScreenRenderer>(); }).waitForFinished();
}

MediaMixer::~MediaMixer()
{
    stop();
    // After every frame job of this mixer, which the queue runs first.
    m_actor->run([this] { m_renderer.reset(); }).waitForFinished();
}

void MediaMixer::setFrameRate(double framesPerSecond)
{
    // NaN passes both range comparisons, hence the separate finiteness test.
    if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0 || framesPerSecond > maxFrameRate)
        throw MixerError(MixerError::Kind::invalidFrameRate, QString::number(framesPerSecond));
    std::lock_guard lock(m_mutex);
    m_frameRate = framesPerSecond;
}

double MediaMixer::frameRate() const
{
    std::lock_guard lock(m_mutex);
    return m_frameRate;
}

void MediaMixer::start()
{
    // m_control is taken before m_mutex here and in stop(); keep that order, or the two could
    // deadlock.
    std::lock_guard control(m_control);
    std::lock_guard lock(m_mutex);
    if (m_running)
        return;
    m_running = true;
    m_stopping = false;
    m_framesComposited = 0;
    m_framesDropped = 0;
    m_audioBlocks = 0;
    m_frameTimes = {};
    m_frameUnderWay = false;
    m_owedFrame.reset();
    m_reportedFailure = false;
    const uint64_t run = ++m_run;
    const double rate = m_frameRate;
    // Set before the threads are created, because both read it without the lock.
    m_startedAt = Clock::now();
    m_clockThread = std::make_unique<NamedThread>(m_label + QStringLiteral(".clock"),
                                                  [this, run, rate] { runClock(run, rate); });
    m_audioThread = std::make_unique<NamedThread>(m_label + QStringLiteral(".audio"), [this, run] { runAudio(run); });
}

void MediaMixer::stop()
{
    std::lock_guard control(m_control);
    {
        // The lock is let go before the joins: both threads need it to wake from sleepUntil and
        // see m_stopping.
        std::lock_guard lock(m_mutex);
        if (!m_running)
            return;
        m_stopping = true;
    }
    m_stop.notify_all();
    m_clockThread->join();
    m_audioThread->join();
    ++m_run; // a frame job still queued does nothing
    if (!m_actor->isCurrent())
        m_actor->run([] {}).waitForFinished(); // and one under way has ended
    std::lock_guard lock(m_mutex);
    m_clockThread.reset();
    m_audioThread.reset();
    // Cleared last, so isRunning() stays true until both threads have ended.
    m_running = false;
}

bool MediaMixer::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

// A due time already past returns at once, still reporting a stop. The predicate is checked under
// the lock, so a stop set just before the wait is not missed.
bool MediaMixer::sleepUntil(Clock::time_point due)
{
    std::unique_lock lock(m_mutex);
    return !m_stop.wait_until(lock, due, [this] { return m_stopping; });
}

// Each due time is computed from the start rather than from the previous tick, so wake-up delays
// don't add up.
void MediaMixer::runClock(uint64_t run, double rate)
{
    const Clock::time_point start = m_startedAt;
    const double period = 1.0 / rate;
    for (int64_t tick = 0;; ++tick) {
        if (!sleepUntil(start + seconds(tick * period)))
            return;
        // Ticks the clock slept through (the machine was busy) are dropped.
        const auto latest = int64_t(std::floor(std::chrono::duration<double>(Clock::now() - start).count() / period));
        const bool compositing = videoMixerSettings().mode == VideoMixerSettings::Mode::offscreen;
        // At 30 frames a second, tick 3 is due at 100 ms; waking at 170 ms gives latest = 5, so
        // two ticks count as dropped and tick 5 is made. A latest below tick, from rounding,
        // changes nothing.
        if (latest > tick) {
            if (compositing)
                m_framesDropped += latest - tick;
            tick = latest;
        }
        if (!compositing)
            continue;
        const double time = double(tick) * period;
        {
            std::lock_guard lock(m_mutex);
            if (m_frameUnderWay) {
                // The frame under way is late: this tick's frame follows it
                // at once (its time kept), so that one slow frame costs
                // none. A tick already waiting so gets no frame.
                if (m_owedFrame)
                    ++m_framesDropped;
                // With frame 10 under way, tick 11 is owed; if tick 12 comes too, 11 counts as
                // dropped and 12 takes its place.
                m_owedFrame = time;
                continue;
            }
            m_frameUnderWay = true;
        }
        // Posted without the lock, since the failure path in postFrame and the job's frameDone
        // both take it.
        postFrame(run, time);
    }
}

void MediaMixer::postFrame(uint64_t run, double time)
{
    try {
        m_actor->post([this, run, time](GpuContext& context) { composite(run, time, context); });
    } catch (...) {
        // No job will reach frameDone now, so the flag is cleared here; left set, it would make
        // later ticks owed with nothing to post them.
        std::lock_guard lock(m_mutex); // the actor is shutting down
        m_frameUnderWay = false;
        m_owedFrame.reset();
    }
}

void MediaMixer::frameDone(uint64_t run)
{
    std::optional<double> owed;
    {
        std::lock_guard lock(m_mutex);
        if (run == m_run && !m_stopping)
            owed = std::exchange(m_owedFrame, std::nullopt);
        m_owedFrame.reset();
        // Stays true when a tick is owed, so the clock thread can't post a second job before the
        // owed one is queued.
        m_frameUnderWay = owed.has_value();
    }
    // Behind the other stages' frames already queued on the actor.
    if (owed)
        postFrame(run, *owed);
}

void MediaMixer::composite(uint64_t run, double time, GpuContext& context)
{
    // Declared first and so destroyed last: the next frame is posted only after this one's times
    // are added, and the early returns below reach frameDone too.
    struct Done {
        MediaMixer& mixer;
        uint64_t run;
        ~Done() { mixer.frameDone(run); }
    } done {*this, run};
    if (run != m_run)
        return;
    // Read again because the mode may have changed since the tick was posted; such a frame is
    // skipped without counting as dropped.
    const VideoMixerSettings settings = videoMixerSettings();
    if (settings.mode != VideoMixerSettings::Mode::offscreen)
        return;
    const VideoFrame* frame = nullptr;
    const ScreenRenderer::Timings before = m_renderer->timings();
    // The renderer's share of this frame goes to the statistics however the
    // frame ends.
    struct Timed {
        MediaMixer& mixer;
        const ScreenRenderer::Timings& before;
        const ScreenRenderer::Timings& after;
        double outputs = 0;
        ~Timed()
        {
            std::lock_guard lock(mixer.m_mutex);
            mixer.m_frameTimes.pictures += after.pictures - before.pictures;
            mixer.m_frameTimes.drawing += after.drawing - before.drawing;
            mixer.m_frameTimes.readback += after.readback - before.readback;
            mixer.m_frameTimes.outputs += outputs;
        }
    } timed {*this, before, m_renderer->timings()};
    try {
        frame = &m_renderer->renderPicture(*m_screen, context, {settings.isMuted});
    } catch (const std::exception& error) {
        // Only the first failure of a run is printed, since start() clears the flag; each failure
        // still counts as a dropped frame.
        if (!m_reportedFailure.exchange(true)) {
            std::printf("Olvo: %s could not composite a frame — %s\n", m_label.toUtf8().constData(), error.what());
            std::fflush(stdout);
        }
        ++m_framesDropped;
        return;
    }
    const Clock::time_point delivering = Clock::now();
    m_outputs->deliverVideo(*frame, time);
    timed.outputs = std::chrono::duration<double>(Clock::now() - delivering).count();
    ++m_framesComposited;
}

void MediaMixer::runAudio(uint64_t)
{
    raiseAudioThreadPriority();
    const Clock::time_point start = m_startedAt;
    m_audio->startClock(start);
    // Block 0 covers the first 10 ms and ends at start + 10 ms, but goes to the outputs with time
    // 0, the time of its first frame.
    const auto blockEnd = [start](int64_t block) { return start + seconds(double(block + 1) * blockSeconds); };
    for (int64_t block = 0;;) {
        // A block is mixed a steady latency after its last frame, once every
        // input that delivers has its sound for it there (up to the longest
        // wait); blocks the thread slept through are mixed at once, in order.
        if (!sleepUntil(blockEnd(block) + MixerAudioTracks::steadyLatency))
            return;
        // Catches up: mixes block after block until one is not due yet, then returns to the long
        // sleep above.
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (blockEnd(block) + MixerAudioTracks::steadyLatency > now)
                break;
            // Past maxLatency the block is mixed whether ready or not, so a silent capture can't
            // hold up the mix. Until then readiness is polled every 2 ms.
            if (now < blockEnd(block) + MixerAudioTracks::maxLatency && !m_audio->isBlockReady(block, now)) {
                // A capture is late: its sound is on its way.
                if (!sleepUntil(now + std::chrono::milliseconds(2)))
                    return;
                continue;
            }
            // Mixing comes before delivery because the outputs read the samples of the block just
            // mixed.
            m_audio->mixBlock(block);
            const MixerAudioTracks& tracks = *m_audio;
            m_outputs->deliverAudio([&](int track) { return tracks.samples(track); }, MixerAudioTracks::blockFrames,
                                    double(block) * blockSeconds);
            ++block;
            ++m_audioBlocks;
        }
    }
}

void MediaMixer::addOutput(std::shared_ptr<MixerOutput> output)
{
    m_outputs->add(std::move(output));
}

void MediaMixer::removeOutput(const std::shared_ptr<MixerOutput>& output)
{
    m_outputs->remove(output);
}

// Returns a copy and takes m_mutex, so it must not be called with that lock held; the clock thread
// calls it before locking.
VideoMixerSettings MediaMixer::videoMixerSettings() const
{
    std::lock_guard lock(m_mutex);
    return m_videoSettings;
}

// Takes effect without a restart: the clock thread reads the mode at each tick, and a job already
// queued reads the settings when it runs.
void MediaMixer::setVideoMixerSettings(const VideoMixerSettings& settings)
{
    std::lock_guard lock(m_mutex);
    m_videoSettings = settings;
}

void MediaMixer::attachAudio(const std::optional<AudioDevice>& device, int track)
{
    m_audio->attach(device, track);
}

void MediaMixer::appendAudio(int track, const float* interleaved, std::size_t frames)
{
    m_audio->append(track, interleaved, frames);
}

MixerAudioSettings MediaMixer::audioSettings() const
{
    return m_audio->settings();
}

void MediaMixer::setAudioSettings(const MixerAudioSettings& settings)
{
    m_audio->setSettings(settings);
}

bool MediaMixer::isAudioClockFollowed(int track) const
{
    return m_audio->isClockFollowed(track);
}

MediaMixer::Statistics MediaMixer::statistics() const
{
    std::lock_guard lock(m_mutex);
    // The values follow the field order of Statistics. The lock keeps the four frame times
    // consistent with each other; the atomic counters can move on between loads.
    return {m_framesComposited.load(), m_framesDropped.load(), m_audioBlocks.load(), m_frameTimes.pictures,
            m_frameTimes.drawing, m_frameTimes.readback, m_frameTimes.outputs, m_audio->resyncs()};
}

} // namespace olvo
