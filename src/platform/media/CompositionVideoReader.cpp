/*
 * Runs a pipeline that turns a composition into finished pictures: a decode thread fills a short
 * queue, render threads take frames from it and put the results in a map by index, and the
 * consumer takes them out in index order. One mutex guards the queue, the map, the counters and
 * the status, and one condition variable announces their changes. Limits on the queue and on the
 * distance to the consumer hold the stages back when the consumer is slow. A reader is started at
 * most once; failure and cancellation set a stop flag that is never cleared.
 */
#include "platform/media/CompositionVideoReader.h"

#include "platform/media/CompositionVideoRenderer.h"
#include "platform/media/MediaError.h"
#include "platform/media/NamedThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

namespace olvo {

namespace {

// The source frames of one output frame, decoded and waiting for the
// compositor.
struct DecodedFrame {
    int64_t index = 0;
    MediaTime time;
    // Not owned. decodeLoop() never queues a frame with this null, so renderLoop() dereferences it
    // without a test.
    const VideoCompositionInstruction* instruction = nullptr;
    std::map<int32_t, VideoFrame> sources;
};

// Rethrowing is the way to get at the exception behind the pointer, so that its message can be
// kept as text after the thread has ended.
QString textOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// Everything the threads share. The loops hold a plain reference to it, so it has to outlive them;
// the destructor of the reader joins them first.
struct CompositionVideoReader::Pipeline {
    Pipeline(std::shared_ptr<const MediaComposition> composition, std::shared_ptr<const VideoComposition> video,
        Options readerOptions)
        : composition(composition)
        , videoComposition(video)
        , options(std::move(readerOptions))
        , timing(std::move(composition), std::move(video), options.frames)
        , count(timing.frameCount())
    {
        // With no frames ahead decodeLoop() would wait for room forever, and with no renderers
        // copyNextSample() would report completion at once.
        options.aheadFrames = std::max(1, options.aheadFrames);
        options.renderers = std::clamp(options.renderers, 1, 8);
    }

    std::shared_ptr<const MediaComposition> composition;
    std::shared_ptr<const VideoComposition> videoComposition;
    Options options;
    // Gives the frame times; its frame reader decodes (on the decode thread
    // only). Its own compositor is never made.
    CompositionVideoRenderer timing;
    int64_t count = 0;

    // Guards the members from here down to stopping. Decoding and rendering run without it, so the
    // stages do not hold each other up.
    mutable std::mutex mutex;
    // Decoder, renderers and consumer wait here for different conditions, so changes are announced
    // with notify_all: waking a single thread might pick one that cannot go on.
    std::condition_variable changed;
    std::deque<DecodedFrame> decoded;
    bool decodeDone = false;
    std::map<int64_t, Sample> rendered; // by index, until handed out in order
    // The index the consumer gets next, and the point the renderers' window is measured from.
    int64_t nextOut = 0;
    // Counts renderers that ran out of frames, not those that stopped early or failed.
    int renderersDone = 0;
    Status status = Status::unknown;
    QString error;
    bool stopping = false;

    NamedThread decodeThread;
    std::vector<NamedThread> renderThreads;

    // Under the lock.
    bool running() const { return !stopping && status == Status::reading; }

    // Takes the lock itself, so the caller must not hold it. The first failure's text stays, and a
    // cancelled reader remains cancelled even if a thread then throws.
    void fail(const QString& why)
    {
        std::lock_guard lock(mutex);
        if (status == Status::reading) {
            status = Status::failed;
            error = why;
        }
        stopping = true;
        changed.notify_all();
    }

    // An instruction without a list gets every video track of the composition; a list that is
    // given is used as it is.
    std::vector<int32_t> requiredTracks(const VideoCompositionInstruction& instruction)
    {
        if (instruction.requiredSourceTrackIDs())
            return *instruction.requiredSourceTrackIDs();
        std::vector<int32_t> all;
        for (const CompositionTrack* track : composition->tracks(MediaType::video))
            all.push_back(track->trackID());
        return all;
    }

    void decodeLoop()
    {
        try {
            for (int64_t k = 0; k < count; ++k) {
                {
                    // The lock is released before decoding. The queue cannot fill up in the
                    // meantime, since this thread alone adds to it.
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return !running() || int(decoded.size()) < options.aheadFrames; });
                    if (!running())
                        return;
                }
                DecodedFrame frame;
                frame.index = k;
                frame.time = timing.frameTime(k);
                frame.instruction = videoComposition->instructionAt(frame.time);
                // A time no instruction covers ends the whole reading with an error.
                if (!frame.instruction)
                    throw MediaError(MediaError::Kind::noInstruction, frame.time.toString());
                frame.sources = timing.frameReader().frames(requiredTracks(*frame.instruction), frame.time);
                std::lock_guard lock(mutex);
                decoded.push_back(std::move(frame));
                changed.notify_all();
            }
            // No more source frames are needed, so the decoders can go while the renderers still
            // work on the queue.
            timing.frameReader().closeAllDecoders();
            std::lock_guard lock(mutex);
            // Set after the last frame was queued, so an empty queue together with this flag means
            // nothing more will come.
            decodeDone = true;
            changed.notify_all();
        } catch (...) {
            fail(textOf(std::current_exception()));
        }
    }

    // One of the renderers: takes the next decoded frame, as long as it is
    // not too far ahead of what the consumer has taken, and renders it.
    void renderLoop()
    {
        try {
            // Each renderer makes its own compositor on its own thread and shares it with no
            // other.
            std::unique_ptr<VideoCompositor> compositor = videoComposition->customCompositor()();
            if (!compositor)
                throw MediaError(MediaError::Kind::noCompositor);
            // With 3 frames ahead and 1 renderer the window is 4: while the consumer waits for
            // frame 0, frames 0 to 3 may be taken and frame 4 stays queued. The frame the consumer
            // needs is never held back, because its distance is 0.
            const int64_t window = options.aheadFrames + options.renderers;
            for (;;) {
                DecodedFrame next;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] {
                        return !running() || (decoded.empty() && decodeDone)
                            || (!decoded.empty() && decoded.front().index - nextOut < window);
                    });
                    if (!running())
                        return;
                    if (decoded.empty())
                        break; // every frame decoded, and taken by a renderer
                    // Taken under the lock, so a frame goes to exactly one renderer. The
                    // notification tells the decoder that there is room again.
                    next = std::move(decoded.front());
                    decoded.pop_front();
                    changed.notify_all();
                }
                // Moves the source frames into the request; the time and index of the frame are
                // still needed below.
                const VideoCompositionRequest request(next.time, *next.instruction, videoComposition->renderSize(),
                    std::move(next.sources));
                Sample sample{compositor->render(request), next.time, next.index};
                if (sample.frame.isNull() || sample.frame.size() != videoComposition->renderSize())
                    throw MediaError(MediaError::Kind::noCompositor,
                        QStringLiteral("the compositor gave no frame of the render size at %1").arg(next.time.toString()));
                std::lock_guard lock(mutex);
                // Reading may have stopped during the rendering. The picture is then dropped, so
                // nothing is added after cancelReading() has cleared the map.
                if (!running())
                    return;
                rendered.emplace(next.index, std::move(sample));
                changed.notify_all();
            }
            std::lock_guard lock(mutex);
            // Reached when the frames ran out. The consumer treats the end as reached once every
            // renderer has counted itself here.
            ++renderersDone;
            changed.notify_all();
        } catch (...) {
            fail(textOf(std::current_exception()));
        }
    }
};

CompositionVideoReader::CompositionVideoReader(std::shared_ptr<const MediaComposition> composition,
    std::shared_ptr<const VideoComposition> videoComposition)
    : CompositionVideoReader(std::move(composition), std::move(videoComposition), Options{})
{
}

CompositionVideoReader::CompositionVideoReader(std::shared_ptr<const MediaComposition> composition,
    std::shared_ptr<const VideoComposition> videoComposition, Options options)
    : m_pipeline(std::make_unique<Pipeline>(std::move(composition), std::move(videoComposition), std::move(options)))
{
}

CompositionVideoReader::~CompositionVideoReader()
{
    // Has to come before the joins: a thread waiting for room or for the consumer would otherwise
    // never return. A decode or render call already under way is waited for.
    cancelReading();
    m_pipeline->decodeThread.join();
    for (NamedThread& thread : m_pipeline->renderThreads)
        thread.join();
}

bool CompositionVideoReader::hasVideoOutput() const
{
    const Pipeline& p = *m_pipeline;
    return p.composition && p.videoComposition && p.videoComposition->customCompositor()
        && !p.composition->tracks(MediaType::video).empty();
}

int64_t CompositionVideoReader::frameCount() const
{
    return m_pipeline->count;
}

MediaTime CompositionVideoReader::frameTime(int64_t index) const
{
    return m_pipeline->timing.frameTime(index);
}

QSize CompositionVideoReader::renderSize() const
{
    return m_pipeline->videoComposition ? m_pipeline->videoComposition->renderSize() : QSize();
}

bool CompositionVideoReader::startReading()
{
    Pipeline& p = *m_pipeline;
    const bool usable = hasVideoOutput();
    {
        std::lock_guard lock(p.mutex);
        if (p.status != Status::unknown) {
            // A second start also stops a reader that is running or has completed. One that failed
            // or was cancelled keeps its status and error.
            if (p.status == Status::reading || p.status == Status::completed) {
                p.status = Status::failed;
                p.error = QStringLiteral("reading was started before");
                p.stopping = true;
                p.changed.notify_all();
            }
            return false;
        }
        if (!usable) {
            p.status = Status::failed;
            p.error = MediaError(MediaError::Kind::noCompositor).what();
            return false;
        }
        // Set before the threads exist, because both loops return as soon as they find the reader
        // not running.
        p.status = Status::reading;
    }
    p.decodeThread = NamedThread(p.options.label + QStringLiteral(".decode"), [&p] { p.decodeLoop(); });
    for (int i = 0; i < p.options.renderers; ++i) {
        const QString label = p.options.label + QStringLiteral(".render") + (i > 0 ? QString::number(i + 1) : QString());
        p.renderThreads.emplace_back(label, [&p] { p.renderLoop(); });
    }
    return true;
}

// Waits for the frame with index nextOut, even when later ones are finished already. On a reader
// that was never started it returns none without waiting.
std::optional<CompositionVideoReader::Sample> CompositionVideoReader::copyNextSample()
{
    Pipeline& p = *m_pipeline;
    std::unique_lock lock(p.mutex);
    p.changed.wait(lock, [&] {
        return !p.running() || p.rendered.count(p.nextOut) || p.renderersDone == p.options.renderers;
    });
    // Tested before the map, so pictures finished before a failure are not handed out after it.
    if (p.status != Status::reading)
        return std::nullopt;
    const auto found = p.rendered.find(p.nextOut);
    // Still reading and no such frame means the wait ended because all renderers are done, so the
    // last frame was handed out.
    if (found == p.rendered.end()) {
        p.status = Status::completed;
        return std::nullopt;
    }
    Sample sample = std::move(found->second);
    p.rendered.erase(found);
    // Moves the renderers' window on by one frame; the notification wakes a renderer held back by
    // it.
    ++p.nextOut;
    p.changed.notify_all();
    return sample;
}

// A reader that has completed or failed keeps that status. One not yet started becomes cancelled,
// and startReading() then returns false.
void CompositionVideoReader::cancelReading()
{
    Pipeline& p = *m_pipeline;
    std::lock_guard lock(p.mutex);
    if (p.status == Status::reading || p.status == Status::unknown)
        p.status = Status::cancelled;
    p.stopping = true;
    // Finished pictures are released right away, while frames still in the decoded queue stay
    // until the reader is destroyed.
    p.rendered.clear();
    p.changed.notify_all();
}

CompositionVideoReader::Status CompositionVideoReader::status() const
{
    std::lock_guard lock(m_pipeline->mutex);
    return m_pipeline->status;
}

QString CompositionVideoReader::error() const
{
    // The text is copied under the lock, as fail() may be writing it on another thread.
    std::lock_guard lock(m_pipeline->mutex);
    return m_pipeline->error;
}

} // namespace olvo
