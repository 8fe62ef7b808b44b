#include "platform/media/PlayerAudioFeed.h"

#include "platform/audio/AudioRingBuffer.h"
#include "platform/media/CompositionAudioRenderer.h"
#include "platform/media/NamedThread.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace olvo::media_detail {

namespace {

constexpr int channels = CompositionAudioRenderer::channelCount;
constexpr int64_t chunkFrames = 2048;

} // namespace

struct PlayerAudioFeed::State {
    explicit State(Options o)
        : options(std::move(o))
        , aheadFrames(std::max<int64_t>(chunkFrames, int64_t(options.ahead * options.sampleRate)))
        , ring(std::size_t(aheadFrames + chunkFrames), channels)
        , scratch(std::size_t(chunkFrames) * channels)
    {
    }

    Options options;
    int64_t aheadFrames;

    // Everything below is guarded by the mutex. The output's side only ever
    // tries to take it (the mixing side holds it for a copy at most).
    std::mutex mutex;
    std::condition_variable wake;
    AudioRingBuffer ring;
    int64_t front = 0;  // the media frame the ring's first frame is
    uint64_t epoch = 0; // grows whenever `front` moves other than by reading
    std::shared_ptr<const PlayerContent> content;
    uint64_t contentGeneration = 0;
    bool stopping = false;
    std::vector<float> scratch; // the output side's, for frames it skips

    NamedThread thread;

    void reposition(int64_t frame)
    {
        ring.clear();
        front = frame;
        ++epoch;
        wake.notify_one();
    }

    void run();
};

void PlayerAudioFeed::State::run()
{
    std::unique_ptr<CompositionAudioRenderer> renderer;
    uint64_t rendererGeneration = 0;
    bool reported = false;
    std::vector<float> chunk(std::size_t(chunkFrames) * channels);
    for (;;) {
        int64_t position = 0;
        int64_t frames = 0;
        uint64_t startEpoch = 0;
        uint64_t generation = 0;
        std::shared_ptr<const PlayerContent> playing;
        {
            std::unique_lock lock(mutex);
            const auto needsMore = [&] {
                return content && content->hasAudio() && int64_t(ring.readableFrames()) < aheadFrames;
            };
            wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopping || needsMore(); });
            if (stopping)
                return;
            if (!needsMore())
                continue;
            position = front + int64_t(ring.readableFrames());
            frames = std::min<int64_t>(chunkFrames, int64_t(ring.writableFrames()));
            startEpoch = epoch;
            generation = contentGeneration;
            playing = content;
        }
        if (frames <= 0)
            continue;
        if (!renderer || rendererGeneration != generation) {
            CompositionAudioRenderer::Options rendererOptions;
            rendererOptions.sampleRate = options.sampleRate;
            renderer = std::make_unique<CompositionAudioRenderer>(playing->composition, playing->audioMix, rendererOptions);
            rendererGeneration = generation;
            reported = false;
        }
        try {
            renderer->read(position, frames, chunk.data());
        } catch (const std::exception& error) {
            std::fill_n(chunk.data(), std::size_t(frames) * channels, 0.0f);
            if (!reported)
                std::printf("Olvo: preview audio failed — %s\n", error.what());
            std::fflush(stdout);
            reported = true;
        }
        std::lock_guard lock(mutex);
        if (epoch == startEpoch && contentGeneration == generation)
            ring.write(chunk.data(), std::size_t(frames));
    }
}

PlayerAudioFeed::PlayerAudioFeed(Options options)
    : m_state(std::make_unique<State>(std::move(options)))
{
    State* s = m_state.get();
    s->thread = NamedThread(s->options.label, [s] { s->run(); });
}

PlayerAudioFeed::~PlayerAudioFeed()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->wake.notify_all();
    }
    m_state->thread.join();
}

void PlayerAudioFeed::setContent(std::shared_ptr<const PlayerContent> content)
{
    std::lock_guard lock(m_state->mutex);
    m_state->content = std::move(content);
    ++m_state->contentGeneration;
    m_state->reposition(m_state->front);
}

void PlayerAudioFeed::fill(float* samples, std::size_t frames, double mediaTime)
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex, std::try_to_lock);
    for (int attempt = 0; !lock.owns_lock() && attempt < 64; ++attempt) {
        std::this_thread::yield();
        lock.try_lock();
    }
    if (!lock.owns_lock())
        return; // this block plays silent

    const int64_t want = std::isfinite(mediaTime) ? std::llround(mediaTime * s.options.sampleRate) : 0;
    const int64_t readable = int64_t(s.ring.readableFrames());
    if (want > s.front && want < s.front + readable) {
        // Ahead of what is mixed (a short skip): drop the frames in between.
        int64_t skip = want - s.front;
        while (skip > 0) {
            const int64_t step = std::min<int64_t>(skip, chunkFrames);
            s.ring.read(s.scratch.data(), std::size_t(step));
            skip -= step;
        }
        s.front = want;
    } else if (want != s.front) {
        s.reposition(want);
    }

    const std::size_t got = s.ring.read(samples, frames);
    s.front += int64_t(got);
    if (got < frames) {
        // Mixing fell behind: the rest plays silent and the media moves on.
        s.reposition(s.front + int64_t(frames - got));
    }
}

} // namespace olvo::media_detail
