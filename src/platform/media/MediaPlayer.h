#pragma once

#include "platform/audio/AudioOutput.h"
#include "platform/media/CompositionFrameReader.h"
#include "platform/media/MediaPlayerItem.h"
#include "platform/media/MediaTime.h"
#include "platform/media/VideoFrame.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace olvo {

namespace media_detail {
class PlayerAudioFeed;
class PlayerVideoWorker;
} // namespace media_detail

// Plays one item at a time: its audio mix through an audio output, which is
// the clock (the picture follows the sound; without a sound device the
// output runs on the monotonic clock), and every picture rendered through
// the item's video composition on a thread of the player's own (the
// compositor renders on its own thread in turn), so the GUI thread never
// waits for a frame. While playing, the frames rendered ahead are handed
// over as they are made and shown when the clock reaches them, so that a
// frame slow to render holds back none made before it. At the end of the
// item the player pauses.
//
// Lives on the GUI thread; every member is called there, and observers and
// seek completions are called there.
class MediaPlayer : public QObject {
    Q_OBJECT

public:
    struct Options {
        AudioOutput::Options audio = defaultAudio();
        // Seconds of sound mixed ahead of the output.
        double audioAhead = 0.3;
        CompositionFrameReader::Options frames;
        // At play, the clock waits at most this long for the first frames to
        // be rendered ahead (a busy machine would otherwise show the first
        // frame still while the sound runs on).
        double prerollLimit = 0.5;
        // While playing, the frames rendered ahead of their time at most.
        int framesAhead = 12;

        static AudioOutput::Options defaultAudio();
    };

    explicit MediaPlayer(QObject* parent = nullptr);
    explicit MediaPlayer(Options options, QObject* parent = nullptr);
    ~MediaPlayer() override;

    MediaPlayerItem* currentItem() const { return m_item.get(); }
    // The new item (or none) starts at its beginning; the rate stays. Seeks
    // still in flight end unfinished.
    void replaceCurrentItem(std::shared_ptr<MediaPlayerItem> item);

    // Rate 1. The clock (and the sound) starts once the first frames of play
    // are rendered ahead, or after Options::prerollLimit. At the end of the
    // item the player pauses by itself.
    void play();
    // Rate 0; the time stands at what was audible.
    void pause();
    double rate() const { return m_rate; }

    // The item's time: the audio clock while playing, within [0, duration].
    MediaTime currentTime() const;

    // Called once on the GUI thread: true when the frame at the target is
    // shown, false when the seek was replaced by a later one before it was
    // begun, the item was replaced, or the frame cannot be shown.
    using SeekCompletion = std::function<void(bool finished)>;
    // An exact seek: the time is clamped to [0, duration] and the frame shown
    // afterwards is the one at it (the last frame starting at or before it).
    void seek(const MediaTime& time, SeekCompletion completion = {});

    // Calls the observer with the current time every `interval` (at least
    // 1 ms) on the GUI thread, playing or not. Returns a token for
    // removeTimeObserver().
    using TimeObserver = std::function<void(const MediaTime& time)>;
    int addPeriodicTimeObserver(const MediaTime& interval, TimeObserver observer);
    void removeTimeObserver(int token);

    // The picture shown now (BGRA, of the compositor's output size: the
    // render size unless the compositor composes smaller; null before the
    // first one) and its time on the item's timeline. frameChanged() tells
    // when it changes.
    VideoFrame currentFrame() const { return m_frame; }
    MediaTime currentFrameTime() const { return m_frameTime; }

    // Renders the picture shown now again, and the ones after it afresh: for
    // a compositor whose output has changed (the preview's size). The new
    // picture arrives through frameChanged(); without an item nothing
    // happens.
    void redrawFrame();

    // Whether a sound device plays the sound (false: the monotonic clock runs).
    bool hasAudioDevice() const;

signals:
    void frameChanged();

private:
    struct PendingSeek {
        SeekCompletion completion;
    };

    void onReport(uint64_t generation, uint64_t seekID, std::optional<VideoFrame> frame, const MediaTime& time,
        const QString& error);
    // A frame rendered ahead while playing: kept until the clock reaches it.
    void onFrameAhead(uint64_t generation, uint64_t seeksDone, VideoFrame frame, const MediaTime& time);
    // Shows the newest frame rendered ahead that is due, and looks again
    // when the next one is.
    void presentDue();
    void dropFramesAhead();
    void completeSeeksUpTo(uint64_t seekID, bool lastFinished);
    void completeAllSeeks();
    void checkEnd();
    // Starts the clock of a play that waits for its first frames.
    void startClock();
    MediaTime clamped(const MediaTime& time) const;

    Options m_options;
    std::shared_ptr<MediaPlayerItem> m_item;
    uint64_t m_generation = 0;
    double m_rate = 0;
    MediaTime m_pausedTime = MediaTime::zero();
    uint64_t m_lastSeekID = 0;
    uint64_t m_lastSeekSent = 0; // the newest seek handed to the worker
    std::map<uint64_t, PendingSeek> m_pendingSeeks;
    std::map<int, QTimer*> m_observers;
    int m_nextObserverToken = 1;
    QTimer* m_endTimer = nullptr;
    QTimer* m_prerollTimer = nullptr;
    bool m_prerolling = false;
    VideoFrame m_frame;
    MediaTime m_frameTime;
    // While playing, the frames rendered ahead, by time, and whether one of
    // them is shown (a frame the worker reports as it shows it may then be
    // older than the one shown).
    std::deque<std::pair<MediaTime, VideoFrame>> m_framesAhead;
    bool m_showsFrameAhead = false;
    QTimer* m_presentTimer = nullptr;

    // Destroyed in reverse: the worker (which reads the clock) first, then the
    // output (which calls the feed), then the feed.
    std::unique_ptr<media_detail::PlayerAudioFeed> m_feed;
    std::unique_ptr<AudioOutput> m_output;
    std::unique_ptr<media_detail::PlayerVideoWorker> m_worker;
};

} // namespace olvo
