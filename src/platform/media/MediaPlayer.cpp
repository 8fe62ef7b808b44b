/*
 * Coordinates three parts from the GUI thread: the audio feed mixes sound, the audio output pulls
 * it and provides the clock, and the video worker renders pictures against that clock. Worker
 * results come back as queued calls and are checked against m_generation, which changes with each
 * item, and against seek IDs, so that stale ones are ignored. While playing, frames rendered ahead
 * wait in m_framesAhead until presentDue() finds them due. While paused, m_pausedTime is the
 * position, and play() and seek() hand it to the worker.
 */
#include "platform/media/MediaPlayer.h"

#include "platform/media/PlayerAudioFeed.h"
#include "platform/media/PlayerVideoWorker.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace olvo {

using media_detail::PlayerAudioFeed;
using media_detail::PlayerVideoWorker;

namespace {

// How often a playing player looks whether it has reached the end.
constexpr int endCheckMilliseconds = 20;

} // namespace

AudioOutput::Options MediaPlayer::Options::defaultAudio()
{
    AudioOutput::Options audio;
    audio.streamName = QStringLiteral("Preview");
    audio.latency = 0.08;
    return audio;
}

MediaPlayer::MediaPlayer(QObject* parent)
    : MediaPlayer(Options{}, parent)
{
}

MediaPlayer::MediaPlayer(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_endTimer = new QTimer(this);
    m_endTimer->setInterval(endCheckMilliseconds);
    connect(m_endTimer, &QTimer::timeout, this, &MediaPlayer::checkEnd);
    m_prerollTimer = new QTimer(this);
    m_prerollTimer->setSingleShot(true);
    // Seconds to whole milliseconds, 0.5 giving 500; a negative limit becomes 0.
    m_prerollTimer->setInterval(std::max(0, int(std::lround(m_options.prerollLimit * 1000))));
    connect(m_prerollTimer, &QTimer::timeout, this, &MediaPlayer::startClock);
    m_presentTimer = new QTimer(this);
    m_presentTimer->setSingleShot(true);
    // A coarse timer may be off by several percent of its interval, which would show in the timing
    // of pictures.
    m_presentTimer->setTimerType(Qt::PreciseTimer);
    connect(m_presentTimer, &QTimer::timeout, this, &MediaPlayer::presentDue);

    m_feed = std::make_unique<PlayerAudioFeed>(PlayerAudioFeed::Options{m_options.audio.sampleRate, m_options.audioAhead});
    // The output's callback keeps this bare pointer, so the feed must outlive the output.
    PlayerAudioFeed* feed = m_feed.get();
    m_output = std::make_unique<AudioOutput>(m_options.audio,
        [feed](float* samples, std::size_t frames, double mediaTime) { feed->fill(samples, frames, mediaTime); });

    AudioOutput* output = m_output.get();
    PlayerVideoWorker::Callbacks callbacks;
    callbacks.clock = [output] { return output->clock(); };
    callbacks.report = [this](PlayerVideoWorker::Report report) {
        // Queued, so that the body runs on the player's thread and not inside the worker's call.
        // With the player as context, Qt drops calls still pending when it is destroyed.
        QMetaObject::invokeMethod(
            this,
            [this, report = std::move(report)] {
                if (report.ahead && report.frame)
                    onFrameAhead(report.generation, report.seeksDone, *report.frame, report.time);
                else
                    onReport(report.generation, report.seekID, report.frame, report.time, report.error);
            },
            Qt::QueuedConnection);
    };
    callbacks.prerolled = [this](uint64_t generation) {
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                // A preroll finished for an earlier item must not start the clock of the present
                // one.
                if (generation == m_generation)
                    startClock();
            },
            Qt::QueuedConnection);
    };
    PlayerVideoWorker::Options frames{m_options.frames};
    frames.framesAhead = m_options.framesAhead;
    m_worker = std::make_unique<PlayerVideoWorker>(frames, std::move(callbacks));
}

MediaPlayer::~MediaPlayer()
{
    m_worker.reset();
    m_output.reset();
    m_feed.reset();
}

void MediaPlayer::replaceCurrentItem(std::shared_ptr<MediaPlayerItem> item)
{
    // Seeks of the old item are settled before the generation changes; reports still on their way
    // then fail the generation check.
    completeAllSeeks();
    m_item = std::move(item);
    ++m_generation;
    dropFramesAhead();
    m_pausedTime = MediaTime::zero();
    std::shared_ptr<const PlayerContent> content = m_item ? m_item->content() : nullptr;
    // Content with no picture to show (an empty project) shows none: the
    // last picture of the content before would stay until a later one.
    if ((!content || !content->videoComposition || content->duration() <= MediaTime::zero()) && !m_frame.isNull()) {
        m_frame = VideoFrame();
        m_frameTime = MediaTime::zero();
        emit frameChanged();
    }
    // The feed gets its own reference first, because the content is moved from in the call to the
    // worker.
    m_feed->setContent(content);
    m_output->flush(0);
    m_worker->setContent(std::move(content), m_generation, m_pausedTime);
}

void MediaPlayer::play()
{
    if (m_rate != 0)
        return;
    // The rate is 1 at once, although the output starts only in startClock(), so a second play()
    // during the wait returns early.
    m_rate = 1;
    // The worker renders the first frames of play ahead while the clock
    // stands at the paused time; it says when they are there.
    m_prerolling = true;
    m_worker->setPlaying(true, m_pausedTime);
    m_prerollTimer->start();
}

void MediaPlayer::startClock()
{
    m_prerollTimer->stop();
    // Both the worker's message and the preroll timer lead here. The exchange lets the first one
    // start the output and turns the other into a no-op; after a pause() neither does anything.
    if (!std::exchange(m_prerolling, false) || m_rate == 0)
        return;
    m_output->start();
    m_endTimer->start();
    presentDue();
}

void MediaPlayer::pause()
{
    if (m_rate == 0)
        return;
    m_prerolling = false;
    m_prerollTimer->stop();
    // The output is paused before its clock is read, so that the time kept is where the sound
    // stopped.
    m_output->pause();
    m_pausedTime = clamped(MediaTime::fromSeconds(m_output->clock()));
    m_rate = 0;
    m_endTimer->stop();
    dropFramesAhead();
    m_worker->setPlaying(false, m_pausedTime);
}

MediaTime MediaPlayer::clamped(const MediaTime& time) const
{
    const MediaTime duration = m_item ? m_item->duration() : MediaTime::zero();
    // Invalid, indefinite and negative times become 0. With a duration of 10 s, 12 s becomes 10 s;
    // without an item the duration is zero, and so is the result.
    if (!time.isValid() || time.isIndefinite() || time < MediaTime::zero())
        return MediaTime::zero();
    return time > duration ? duration : time;
}

MediaTime MediaPlayer::currentTime() const
{
    if (!m_item)
        return MediaTime::zero();
    if (m_rate == 0)
        return m_pausedTime;
    return clamped(MediaTime::fromSeconds(m_output->clock()));
}

void MediaPlayer::seek(const MediaTime& time, SeekCompletion completion)
{
    // IDs start at 1, which leaves 0 to mean "no seek" in a report. The completion is stored
    // before the item check, so that a seek without an item also ends, with false.
    const uint64_t id = ++m_lastSeekID;
    m_pendingSeeks[id] = PendingSeek{std::move(completion)};
    if (!m_item) {
        completeSeeksUpTo(id, false);
        return;
    }
    m_pausedTime = clamped(time);
    dropFramesAhead();
    m_output->flush(m_pausedTime.seconds());
    // Frames rendered ahead carry the newest seek their worker had done; onFrameAhead() refuses
    // those that do not match this ID.
    m_lastSeekSent = id;
    m_worker->seek(m_pausedTime, id);
}

void MediaPlayer::redrawFrame()
{
    if (!m_item)
        return;
    dropFramesAhead();
    m_worker->redraw();
}

void MediaPlayer::completeSeeksUpTo(uint64_t seekID, bool lastFinished)
{
    // Later seeks may be issued from a completion: take the due ones first,
    // and call them from the event loop, never from inside a member.
    std::vector<std::pair<SeekCompletion, bool>> due;
    // The map is ordered by ID, so the due seeks are at its front. With 3, 4 and 5 pending, a
    // successful report for 4 ends 3 with false and 4 with true, and leaves 5 waiting.
    while (!m_pendingSeeks.empty() && m_pendingSeeks.begin()->first <= seekID) {
        auto first = m_pendingSeeks.begin();
        due.emplace_back(std::move(first->second.completion), lastFinished && first->first == seekID);
        m_pendingSeeks.erase(first);
    }
    for (auto& [completion, finished] : due) {
        if (completion)
            QMetaObject::invokeMethod(
                this, [completion = std::move(completion), finished = finished] { completion(finished); },
                Qt::QueuedConnection);
    }
}

void MediaPlayer::completeAllSeeks()
{
    completeSeeksUpTo(m_lastSeekID, false);
}

void MediaPlayer::onReport(uint64_t generation, uint64_t seekID, std::optional<VideoFrame> frame, const MediaTime& time,
    const QString& error)
{
    const bool current = generation == m_generation && m_item;
    // Done before the check for a stale report, so a seek is never left waiting; a stale report or
    // one without a frame ends it with false.
    if (seekID != 0)
        completeSeeksUpTo(seekID, current && frame.has_value());
    if (!current)
        return;
    // While playing, a frame the worker shows late may be older than one
    // rendered ahead and shown already.
    if (frame && seekID == 0 && m_rate != 0 && m_showsFrameAhead && time <= m_frameTime)
        frame.reset();
    if (frame) {
        // Waiting frames at or before this one are passed over, or presentDue() could step the
        // picture back.
        while (!m_framesAhead.empty() && m_framesAhead.front().first <= time)
            m_framesAhead.pop_front();
        m_frame = std::move(*frame);
        m_frameTime = time;
        m_item->setStatus(MediaPlayerItem::Status::readyToPlay);
        emit frameChanged();
    }
    if (!error.isEmpty())
        m_item->setStatus(MediaPlayerItem::Status::failed, error);
}

void MediaPlayer::onFrameAhead(uint64_t generation, uint64_t seeksDone, VideoFrame frame, const MediaTime& time)
{
    // Of another item, of a play that has ended, or from before a seek.
    if (generation != m_generation || !m_item || m_rate == 0 || seeksDone != m_lastSeekSent)
        return;
    if (m_showsFrameAhead && time <= m_frameTime)
        return;
    // Keeps the queue strictly ascending and lets a new rendering replace an older one: with 1.00,
    // 1.04 and 1.08 waiting, a new frame at 1.04 removes the last two and is appended.
    while (!m_framesAhead.empty() && m_framesAhead.back().first >= time)
        m_framesAhead.pop_back();
    m_framesAhead.emplace_back(time, std::move(frame));
    presentDue();
}

void MediaPlayer::presentDue()
{
    if (m_rate == 0 || !m_item)
        return;
    // While the clock waits for the first frames of play it stands at the
    // paused time, where no frame rendered ahead is due.
    const MediaTime now = currentTime();
    std::optional<std::pair<MediaTime, VideoFrame>> due;
    // Only the newest due frame survives: at 1.05, with 1.00, 1.04 and 1.08 waiting, 1.00 is
    // skipped, 1.04 is shown and 1.08 stays.
    while (!m_framesAhead.empty() && m_framesAhead.front().first <= now) {
        due = std::move(m_framesAhead.front());
        m_framesAhead.pop_front();
    }
    if (due && !(m_showsFrameAhead && due->first <= m_frameTime)) {
        m_frame = std::move(due->second);
        m_frameTime = due->first;
        m_showsFrameAhead = true;
        emit frameChanged();
    }
    if (m_framesAhead.empty()) {
        m_presentTimer->stop();
        return;
    }
    const double wait = (m_framesAhead.front().first - now).seconds();
    // Rounded up so that the timer does not fire just before the frame is due: 12.3 ms becomes 13.
    // The cap of 50 ms makes a longer wait look at the clock again, as it need not run in step
    // with the timer.
    m_presentTimer->start(std::clamp(int(std::ceil(wait * 1000)), 1, 50));
}

void MediaPlayer::dropFramesAhead()
{
    m_framesAhead.clear();
    // Cleared so that the next picture may be earlier than the one shown, as after a seek
    // backwards.
    m_showsFrameAhead = false;
    if (m_presentTimer)
        m_presentTimer->stop();
}

void MediaPlayer::checkEnd()
{
    if (m_rate == 0 || !m_item)
        return;
    const MediaTime duration = m_item->duration();
    // currentTime() is clamped to the duration, so reaching the end shows as equality.
    if (currentTime() >= duration) {
        pause();
        // Overrides the clock reading pause() took, so the position is exactly the end. play()
        // does not rewind from there.
        m_pausedTime = duration;
    }
}

int MediaPlayer::addPeriodicTimeObserver(const MediaTime& interval, TimeObserver observer)
{
    const int token = m_nextObserverToken++;
    auto* timer = new QTimer(this);
    const double seconds = interval.seconds();
    // An interval of 1/30 s becomes 33 ms; zero, negative and non-finite intervals become 1 ms.
    timer->setInterval(std::isfinite(seconds) ? std::max(1, int(std::lround(seconds * 1000))) : 1);
    connect(timer, &QTimer::timeout, this, [this, observer = std::move(observer)] { observer(currentTime()); });
    timer->start();
    m_observers[token] = timer;
    return token;
}

void MediaPlayer::removeTimeObserver(int token)
{
    const auto found = m_observers.find(token);
    if (found == m_observers.end())
        return;
    found->second->stop();
    // An observer may remove itself while its timer is calling it, so the timer is deleted later
    // from the event loop. An unknown token has already been ignored above.
    found->second->deleteLater();
    m_observers.erase(found);
}

bool MediaPlayer::hasAudioDevice() const
{
    return m_output->hasDevice();
}

} // namespace olvo
