#include "platform/media/PlayerVideoWorker.h"

#include "platform/media/CompositionVideoRenderer.h"
#include "platform/media/MediaRational.h"
#include "platform/media/NamedThread.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <numeric>
#include <set>
#include <tuple>
#include <vector>

namespace olvo::media_detail {

namespace {

struct SeekRequest {
    MediaTime time;
    uint64_t id = 0;
};

// The item being shown, as the worker thread keeps it.
struct Showing {
    std::shared_ptr<const PlayerContent> content;
    uint64_t generation = 0;
    std::unique_ptr<CompositionVideoRenderer> renderer;
    int64_t count = 0;
    MediaTime frameDuration;
    bool failed = false;
    int64_t shown = -1; // the index of the frame last reported
    VideoFrame shownFrame;
    // Frames rendered before their time, by index, each the one after the
    // previous (the first after the one shown).
    std::deque<std::pair<int64_t, VideoFrame>> ahead;
    // Paused: the time the source frames around are held for, and whether
    // holding them needs more decoding.
    std::optional<MediaTime> heldAround;
    bool holding = false;
    // How far the clock runs on while a frame renders while playing: the
    // mean of the last few renders.
    struct RenderLag {
        std::array<double, 4> last{};
        int count = 0;
        void add(double seconds) { last[std::size_t(count++) % last.size()] = std::min(seconds, 1.0); }
        double expected() const
        {
            const int n = std::min<int>(count, int(last.size()));
            return n == 0 ? 0.0 : std::accumulate(last.begin(), last.begin() + n, 0.0) / n;
        }
    } renderLag;
    // The sources opened ahead, or being opened (each segment once).
    std::set<std::tuple<int32_t, const MediaAsset*, int32_t, double>> openedAhead;

    bool canShow() const { return renderer && !failed && count > 0; }
    std::chrono::steady_clock::time_point shownAt; // when `shown` was rendered or taken

    // Paused at `index`: the first frames after it are not all rendered yet.
    // Once the player has sat still there for a moment (not while scrubbing
    // or editing, when each render would hold back the next request), they
    // are rendered ahead, one at a time, so that playing starts from frames
    // at hand: the first frames of playing are the slowest, as every source
    // starts moving.
    static constexpr std::chrono::milliseconds prerollAfter{150};
    int prerollFrames = 1;
    int64_t nextAhead() const { return ahead.empty() ? shown + 1 : ahead.back().first + 1; }
    // Not once another consumer's read (a frame grab, an export) has closed
    // a decoder of large pictures, or waits to: that would take it back, or
    // hold the other up, for frames nobody may ask for. Play, a seek or a
    // move of the playhead reads again.
    bool awaitsPreroll(int64_t index) const
    {
        return shown == index && nextAhead() < count && int(ahead.size()) < prerollFrames
            && !renderer->frameReader().yieldsToAnother();
    }
    // Paused, the frames ahead are those right after the one shown: frames
    // skipped while playing behind the clock are not, so those after the
    // first gap go.
    void keepAheadInTurn()
    {
        for (std::size_t i = 0; i < ahead.size(); ++i) {
            if (ahead[i].first != shown + 1 + int64_t(i)) {
                ahead.erase(ahead.begin() + std::ptrdiff_t(i), ahead.end());
                return;
            }
        }
    }
    bool wantsPreroll(int64_t index) const
    {
        return awaitsPreroll(index) && std::chrono::steady_clock::now() - shownAt >= prerollAfter;
    }
};

} // namespace

struct PlayerVideoWorker::State {
    Options options;
    Callbacks callbacks;

    std::mutex mutex;
    std::condition_variable wake;
    std::shared_ptr<const PlayerContent> content;
    uint64_t generation = 0;
    std::optional<SeekRequest> seek;
    bool redraw = false;
    bool playing = false;
    bool prerollPending = false; // a play waits to hear that its first frames are there
    bool playBegan = false;      // the frames rendered ahead are to be told as play begins
    MediaTime pausedAt = MediaTime::zero();
    bool stopping = false;

    NamedThread thread;

    // The opener: one source at a time, taken from `opening`, its decoder
    // left in `opened` for the worker to hand to its reader.
    struct Opened {
        uint64_t generation = 0;
        CompositionFrameReader::UpcomingSource source;
        std::unique_ptr<AssetFrameReader> decoder;
    };
    std::mutex openMutex;
    std::condition_variable openWake;
    std::optional<std::pair<uint64_t, CompositionFrameReader::UpcomingSource>> opening;
    AssetFrameReader::Options openingDecoding; // as the renderer of the content opening reads
    std::optional<Opened> opened;
    // Decoders the reader let go, closed by the opener when it has nothing
    // to open: closing one waits for its decoding threads to end, which on
    // a busy machine would hold the frames up.
    std::vector<std::unique_ptr<AssetFrameReader>> closing;
    bool openerStopping = false;
    std::atomic<int> adoptedAhead{0};
    NamedThread opener;

    uint64_t seeksDone = 0; // worker thread only

    void run();
    void runOpener();
    void closeLater(std::unique_ptr<AssetFrameReader> decoder);
    void openAhead(Showing& showing, const MediaTime& now);
    // Hands the decoder the opener has finished to the reader; false when
    // there is none.
    bool adoptOpened(Showing& showing);
    // When the source the opener is opening starts at or before `time`,
    // waits for it and adopts it: the opener is part way through the very
    // work the read of that frame would otherwise begin again, on the same
    // processors.
    void awaitOpening(Showing& showing, const MediaTime& time);
    void reportPrerolled(const Showing& showing);
    void install(Showing& showing);
    void show(Showing& showing, int64_t index, uint64_t seekID);
    void showPlaying(Showing& showing, int64_t index);
    void reportAhead(const Showing& showing, int64_t index, const VideoFrame& frame);
    void hold(Showing& showing, const MediaTime& pausedAt);
    VideoFrame render(Showing& showing, int64_t index, uint64_t seekID);
};

int64_t PlayerVideoWorker::frameIndexAt(const MediaTime& time, const MediaTime& frameDuration, int64_t count)
{
    if (count <= 0)
        return 0;
    if (!time.isNumeric() || !frameDuration.isNumeric() || frameDuration.value() <= 0)
        return time.isPositiveInfinity() ? count - 1 : 0;
    const Int128 index = floorDiv(Int128(time.value()) * frameDuration.timescale(),
        Int128(frameDuration.value()) * time.timescale());
    return int64_t(std::clamp<Int128>(index, 0, count - 1));
}

void PlayerVideoWorker::State::install(Showing& showing)
{
    // Called with the lock held: the new content replaces the old one. Its
    // decoders carry on where the old content's stood (a rebuild mostly
    // shows the same sources at the same place).
    std::unique_ptr<CompositionVideoRenderer> earlier = std::move(showing.renderer);
    showing = Showing{};
    showing.content = content;
    showing.generation = generation;
    if (!content || !content->composition || !content->videoComposition)
        return;
    showing.renderer = std::make_unique<CompositionVideoRenderer>(content->composition, content->videoComposition, options.frames);
    if (earlier)
        showing.renderer->frameReader().adoptDecoders(earlier->frameReader());
    showing.count = showing.renderer->frameCount();
    showing.prerollFrames = std::clamp(options.prerollFrames, 1, std::max(1, options.framesAhead));
    showing.frameDuration = content->videoComposition->frameDuration();
}

VideoFrame PlayerVideoWorker::State::render(Showing& showing, int64_t index, uint64_t seekID)
{
    try {
        return showing.renderer->renderFrame(showing.renderer->frameTime(index));
    } catch (const std::exception& error) {
        showing.failed = true;
        callbacks.report(Report{showing.generation, seekID, std::nullopt, showing.renderer->frameTime(index),
            QString::fromUtf8(error.what())});
        return {};
    }
}

void PlayerVideoWorker::State::show(Showing& showing, int64_t index, uint64_t seekID)
{
    if (index != showing.shown) {
        while (!showing.ahead.empty() && showing.ahead.front().first < index)
            showing.ahead.pop_front();
        VideoFrame frame;
        if (!showing.ahead.empty() && showing.ahead.front().first == index) {
            frame = std::move(showing.ahead.front().second);
            showing.ahead.pop_front();
        } else {
            showing.ahead.clear(); // not the frames that follow this one
            frame = render(showing, index, seekID);
            if (showing.failed)
                return;
        }
        showing.shown = index;
        showing.shownAt = std::chrono::steady_clock::now();
        showing.shownFrame = std::move(frame);
    }
    callbacks.report(Report{showing.generation, seekID, showing.shownFrame, showing.renderer->frameTime(index), {}});
}

void PlayerVideoWorker::State::showPlaying(Showing& showing, int64_t index)
{
    // The newest frame rendered ahead that is due, even one whose time has
    // passed (the frame at the clock was skipped as it could not be ready
    // in time): showing it costs nothing, rendering the frame at the clock
    // now would make it late too. Without one the picture stays until a
    // frame rendered ahead is due (one is rendered next), unless nothing
    // before the clock is shown.
    std::optional<std::pair<int64_t, VideoFrame>> due;
    while (!showing.ahead.empty() && showing.ahead.front().first <= index) {
        due = std::move(showing.ahead.front());
        showing.ahead.pop_front();
    }
    if (!due) {
        if (showing.shown >= 0 && showing.shown < index)
            return;
        show(showing, index, 0);
        return;
    }
    showing.shown = due->first;
    showing.shownAt = std::chrono::steady_clock::now();
    showing.shownFrame = std::move(due->second);
    callbacks.report(Report{showing.generation, 0, showing.shownFrame, showing.renderer->frameTime(showing.shown), {}});
}

void PlayerVideoWorker::State::reportAhead(const Showing& showing, int64_t index, const VideoFrame& frame)
{
    Report report{showing.generation, 0, frame, showing.renderer->frameTime(index), {}};
    report.ahead = true;
    report.seeksDone = seeksDone;
    callbacks.report(std::move(report));
}

void PlayerVideoWorker::State::hold(Showing& showing, const MediaTime& pausedAt)
{
    CompositionFrameReader& reader = showing.renderer->frameReader();
    try {
        if (showing.heldAround != pausedAt) {
            reader.holdAround(pausedAt);
            showing.heldAround = pausedAt;
            showing.holding = true;
            return;
        }
        showing.holding = reader.holdNextFrame();
    } catch (const std::exception&) {
        // Held frames only spare decoding; a source that cannot be read
        // fails the reads at the playhead, which report it.
        reader.releaseHeldFrames();
        showing.holding = false;
    }
}

void PlayerVideoWorker::State::closeLater(std::unique_ptr<AssetFrameReader> decoder)
{
    std::lock_guard lock(openMutex);
    closing.push_back(std::move(decoder));
    openWake.notify_all();
}

void PlayerVideoWorker::State::runOpener()
{
    for (;;) {
        std::pair<uint64_t, CompositionFrameReader::UpcomingSource> job;
        AssetFrameReader::Options decoding;
        {
            std::unique_lock lock(openMutex);
            openWake.wait(lock, [&] { return openerStopping || (opening && !opened) || !closing.empty(); });
            if (openerStopping)
                return;
            if (!opening || opened) {
                // Nothing to open: close what was let go (outside the lock),
                // one at a time, so that a source to open waits for one
                // closing at most.
                std::unique_ptr<AssetFrameReader> done = std::move(closing.back());
                closing.pop_back();
                lock.unlock();
                done.reset();
                continue;
            }
            job = *opening;
            decoding = openingDecoding;
        }
        std::unique_ptr<AssetFrameReader> decoder;
        try {
            decoder = CompositionFrameReader::openAhead(job.second, decoding);
        } catch (const std::exception&) {
            // The read at the source's start opens it again and reports why
            // it cannot be read.
        }
        std::lock_guard lock(openMutex);
        opened = Opened{job.first, std::move(job.second), std::move(decoder)};
        opening.reset();
        openWake.notify_all(); // a worker may wait for this source
    }
}

void PlayerVideoWorker::State::reportPrerolled(const Showing& showing)
{
    {
        std::lock_guard lock(mutex);
        if (!std::exchange(prerollPending, false))
            return;
    }
    if (callbacks.prerolled)
        callbacks.prerolled(showing.generation);
}

bool PlayerVideoWorker::State::adoptOpened(Showing& showing)
{
    std::optional<Opened> done;
    {
        std::lock_guard lock(openMutex);
        done = std::exchange(opened, std::nullopt);
    }
    if (!done)
        return false;
    // Of an earlier content the decoder is closed.
    if (done->generation == showing.generation && done->decoder) {
        if (showing.renderer->frameReader().adoptDecoder(done->source, std::move(done->decoder)))
            ++adoptedAhead;
    } else if (done->decoder) {
        closeLater(std::move(done->decoder));
    }
    return true;
}

void PlayerVideoWorker::State::awaitOpening(Showing& showing, const MediaTime& time)
{
    {
        std::unique_lock lock(openMutex);
        if (!opening || opening->first != showing.generation || opening->second.start > time)
            return;
        openWake.wait(lock, [&] { return !opening || openerStopping; });
    }
    adoptOpened(showing);
}

void PlayerVideoWorker::State::openAhead(Showing& showing, const MediaTime& now)
{
    CompositionFrameReader& reader = showing.renderer->frameReader();
    {
        std::lock_guard lock(openMutex);
        if (opening)
            return; // one at a time
    }
    if (adoptOpened(showing))
        return;
    for (CompositionFrameReader::UpcomingSource& source : reader.upcomingSources(now, options.openAhead)) {
        if (!showing.openedAhead.emplace(source.trackID, source.asset.get(), source.sourceTrackID, source.start.seconds()).second)
            continue;
        std::lock_guard lock(openMutex);
        opening.emplace(showing.generation, std::move(source));
        openingDecoding = CompositionVideoRenderer::decodingFor(options.frames.decoding, showing.content->videoComposition.get());
        openWake.notify_all();
        return;
    }
}

void PlayerVideoWorker::State::run()
{
    using namespace std::chrono_literals;
    Showing showing;
    for (;;) {
        std::optional<SeekRequest> seekNow;
        bool playingNow = false;
        bool prerollNow = false;
        bool playBeganNow = false;
        MediaTime pausedNow;
        {
            std::unique_lock lock(mutex);
            // Paused, the picture is the frame of the paused time: the first
            // frame of new content, and the frame where playing stopped (which
            // a busy machine may not have shown while playing, the last frame
            // at the end among them); then the frames around it are held.
            const auto hasWork = [&] {
                if (stopping || generation != showing.generation || seek || (redraw && showing.canShow()))
                    return true;
                if (!showing.canShow())
                    return false;
                const int64_t pausedIndex = frameIndexAt(pausedAt, showing.frameDuration, showing.count);
                return playing || showing.shown != pausedIndex || showing.heldAround != pausedAt || showing.holding
                    || showing.wantsPreroll(pausedIndex);
            };
            const int64_t stillAt = frameIndexAt(pausedAt, showing.frameDuration, showing.count);
            if (!playing && showing.canShow() && showing.awaitsPreroll(stillAt))
                wake.wait_until(lock, showing.shownAt + Showing::prerollAfter, hasWork);
            else
                wake.wait(lock, hasWork);
            if (stopping)
                return;
            if (generation != showing.generation)
                install(showing);
            if (std::exchange(redraw, false)) {
                showing.shown = -1;
                showing.ahead.clear();
            }
            seekNow = std::exchange(seek, std::nullopt);
            playingNow = playing;
            prerollNow = playing && prerollPending;
            playBeganNow = playing && std::exchange(playBegan, false);
            pausedNow = pausedAt;
        }

        if (!showing.canShow()) {
            if (seekNow) // nothing to show: the seek ends unfinished
                callbacks.report(Report{showing.generation, seekNow->id, std::nullopt, seekNow->time, {}});
            if (prerollNow) // nothing to wait for
                reportPrerolled(showing);
            continue;
        }
        if (seekNow) {
            seeksDone = seekNow->id;
            show(showing, frameIndexAt(seekNow->time, showing.frameDuration, showing.count), seekNow->id);
            continue;
        }
        if (!playingNow) {
            const int64_t index = frameIndexAt(pausedNow, showing.frameDuration, showing.count);
            showing.keepAheadInTurn();
            if (index != showing.shown) {
                show(showing, index, 0);
            } else if (showing.heldAround == pausedNow && showing.wantsPreroll(index)) {
                // After the held ranges are set (the frames read feed them),
                // before they are filled.
                const int64_t next = showing.nextAhead();
                VideoFrame frame = render(showing, next, 0);
                if (!showing.failed)
                    showing.ahead.emplace_back(next, std::move(frame));
            } else {
                hold(showing, pausedNow);
            }
            continue;
        }

        // Playing: the frame at the clock, then the ones after it ahead of time.
        // Frames held while paused still answer the reads they cover, but
        // none are added while playing (each one kept would make its decoder
        // allocate a new picture, slow work at the start of playing); when
        // paused again they are held around the new time.
        if (showing.heldAround) {
            showing.renderer->frameReader().keepHeldFramesOnly();
            showing.heldAround.reset();
        }
        showing.holding = false;
        if (playBeganNow) {
            for (const auto& [ahead, frame] : showing.ahead)
                reportAhead(showing, ahead, frame);
        }
        const MediaTime now = MediaTime::fromSeconds(callbacks.clock(), 60000);
        const int64_t index = frameIndexAt(now, showing.frameDuration, showing.count);
        if (index != showing.shown)
            showPlaying(showing, index);
        // Then the frames after it, ahead of their time, up to framesAhead of
        // them: slack for a frame that takes longer than its duration. When
        // rendering falls behind the clock, the next frame rendered is the
        // one due by the time it will be ready, not one already past: the
        // picture then moves on at a lower rate, on time, instead of standing
        // still until the renders catch up.
        int64_t next = showing.nextAhead();
        const int framesAhead = std::max(1, options.framesAhead);
        // Sources starting soon after the frames rendered are opened ahead.
        openAhead(showing, showing.renderer->frameTime(std::clamp<int64_t>(next, 0, showing.count - 1)));
        if (showing.canShow() && next < showing.count && int(showing.ahead.size()) < framesAhead) {
            const auto began = std::chrono::steady_clock::now();
            const double before = callbacks.clock();
            next = std::max(next, frameIndexAt(MediaTime::fromSeconds(before + showing.renderLag.expected(), 60000),
                                               showing.frameDuration, showing.count));
            awaitOpening(showing, showing.renderer->frameTime(next));
            VideoFrame frame = render(showing, next, 0);
            if (!showing.failed) {
                reportAhead(showing, next, frame);
                showing.ahead.emplace_back(next, std::move(frame));
            }
            // A clock that went back, or on by clearly more than the render
            // took, was moved, not run: that tells nothing of the renders.
            const double ran = callbacks.clock() - before;
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            if (ran >= 0 && ran <= took + 0.05)
                showing.renderLag.add(ran);
        }
        // Prerolled once the first frames of play are at hand (as many as
        // the item still has), or when there is nothing more to render.
        if (prerollNow) {
            const int64_t left = showing.count - 1 - std::max<int64_t>(showing.shown, 0);
            const int64_t wanted = std::min<int64_t>({std::max(1, options.prerollFrames), framesAhead, left});
            if (!showing.canShow() || int64_t(showing.ahead.size()) >= wanted)
                reportPrerolled(showing);
        }
        // Wait for the next frame's time, or barely when more are to be
        // rendered ahead.
        double wait = 0.01;
        const int64_t following = showing.ahead.empty() ? showing.shown + 1 : showing.ahead.front().first;
        if (showing.canShow() && following < showing.count)
            wait = showing.renderer->frameTime(following).seconds() - callbacks.clock();
        if (showing.canShow() && next + 1 < showing.count && int(showing.ahead.size()) < framesAhead)
            wait = 0;
        const auto timeout = std::chrono::duration<double>(std::clamp(wait, 0.001, 0.01));
        std::unique_lock lock(mutex);
        wake.wait_for(lock, timeout,
                      [&] { return stopping || generation != showing.generation || seek || redraw || !playing; });
    }
}

PlayerVideoWorker::PlayerVideoWorker(Options options, Callbacks callbacks)
    : m_state(std::make_unique<State>())
{
    State* s = m_state.get();
    s->options = std::move(options);
    s->options.frames.closeDecoder = [s](std::unique_ptr<AssetFrameReader> decoder) { s->closeLater(std::move(decoder)); };
    // The readers of every content shown, and the decoders opened ahead,
    // read for the one player.
    if (!s->options.frames.decoding.consumer)
        s->options.frames.decoding.consumer = std::make_shared<DecoderConsumer>();
    s->callbacks = std::move(callbacks);
    s->thread = NamedThread(s->options.label, [s] { s->run(); });
    s->opener = NamedThread(s->options.openerLabel, [s] { s->runOpener(); });
}

int PlayerVideoWorker::decodersOpenedAhead() const
{
    return m_state->adoptedAhead.load();
}

PlayerVideoWorker::~PlayerVideoWorker()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->wake.notify_all();
    }
    m_state->thread.join();
    {
        std::lock_guard lock(m_state->openMutex);
        m_state->openerStopping = true;
        m_state->openWake.notify_all();
    }
    m_state->opener.join();
}

void PlayerVideoWorker::setContent(std::shared_ptr<const PlayerContent> content, uint64_t generation, const MediaTime& at)
{
    std::lock_guard lock(m_state->mutex);
    m_state->content = std::move(content);
    m_state->generation = generation;
    m_state->pausedAt = at;
    // A seek not yet taken belongs to the previous item; the player has
    // already completed it, and it must not move the new item.
    m_state->seek.reset();
    m_state->wake.notify_all();
}

void PlayerVideoWorker::seek(const MediaTime& time, uint64_t seekID)
{
    std::lock_guard lock(m_state->mutex);
    m_state->seek = SeekRequest{time, seekID};
    m_state->pausedAt = time;
    m_state->wake.notify_all();
}

void PlayerVideoWorker::redraw()
{
    std::lock_guard lock(m_state->mutex);
    m_state->redraw = true;
    m_state->wake.notify_all();
}

void PlayerVideoWorker::setPlaying(bool playing, const MediaTime& pausedAt)
{
    std::lock_guard lock(m_state->mutex);
    m_state->prerollPending = playing && !m_state->playing;
    m_state->playBegan = m_state->playBegan || m_state->prerollPending;
    m_state->playing = playing;
    if (!playing)
        m_state->pausedAt = pausedAt;
    m_state->wake.notify_all();
}

} // namespace olvo::media_detail
