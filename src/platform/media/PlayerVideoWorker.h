#pragma once

// The pictures of a MediaPlayer (internal to platform/media): a thread of
// its own renders the frame the player shows through the item's video
// composition — the frame at a seek's target, the frame at the paused time,
// and while playing the frame at the clock, with the ones after it rendered
// ahead — and reports each one. While playing, a second thread opens the decoders
// of the sources that start soon and reads their first frames, so that a
// source starting does not hold the frames up; it also closes the decoders
// the frames no longer need, which on a busy machine takes long enough to
// hold them up as well.

#include "platform/media/CompositionFrameReader.h"
#include "platform/media/MediaPlayerItem.h"
#include "platform/media/VideoFrame.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace olvo::media_detail {

class PlayerVideoWorker {
public:
    struct Options {
        CompositionFrameReader::Options frames;
        QString label = QStringLiteral("com.olvo.player.video");
        QString openerLabel = QStringLiteral("com.olvo.player.open");
        // While playing, sources that start within this time after the
        // frames rendered are opened ahead (one at a time).
        MediaTime openAhead = MediaTime(3, 2);
        // While playing, at most this many frames are rendered ahead of
        // their time: slack for a frame that takes longer than its duration
        // (a busy machine, the first frames of a clip after a cut).
        int framesAhead = 12;
        // At play, the frames rendered ahead before the worker says it is
        // prerolled (fewer near the end); paused, as many are rendered ahead
        // once the player has sat still for a moment, before play is pressed.
        int prerollFrames = 6;
    };

    // What the worker did for a content generation; reported on its thread.
    struct Report {
        uint64_t generation = 0;
        uint64_t seekID = 0;       // the seek this frame answers, 0 for none
        std::optional<VideoFrame> frame; // a frame to show
        MediaTime time;            // its time on the composition's timeline
        QString error;             // not empty: the content cannot be shown
        // A frame rendered ahead while playing, to be shown once the clock
        // reaches its time (by the player itself: the worker may then be
        // busy rendering a later frame); reported again when the worker
        // shows it. Frames rendered ahead before play are told as play
        // begins.
        bool ahead = false;
        uint64_t seeksDone = 0;    // the newest seek the worker had begun
    };

    struct Callbacks {
        // The media time in seconds now, while playing. Called on the worker.
        std::function<double()> clock;
        std::function<void(Report)> report;
        // After setPlaying(true): the frame at the clock and the first ones
        // after it are rendered; the clock may start. Called on the worker,
        // once per play.
        std::function<void(uint64_t generation)> prerolled;
    };

    PlayerVideoWorker(Options options, Callbacks callbacks);
    // Stops and waits for the thread.
    ~PlayerVideoWorker();

    PlayerVideoWorker(const PlayerVideoWorker&) = delete;
    PlayerVideoWorker& operator=(const PlayerVideoWorker&) = delete;

    // Shows this content from now on (none: nothing), starting at `at` when
    // no seek comes with it.
    void setContent(std::shared_ptr<const PlayerContent> content, uint64_t generation, const MediaTime& at);
    // Shows the frame at `time`; replaces a seek the worker has not begun.
    void seek(const MediaTime& time, uint64_t seekID);
    // While playing the worker follows the clock; paused, it shows the frame
    // at `pausedAt`.
    void setPlaying(bool playing, const MediaTime& pausedAt);
    // Renders the frame it shows again (and every frame after it afresh),
    // for a compositor whose output has changed.
    void redraw();

    // The frame index shown at a time: the last frame starting at or before
    // it, within [0, count − 1]. Exact for any timescale.
    static int64_t frameIndexAt(const MediaTime& time, const MediaTime& frameDuration, int64_t count);

    // Decoders opened ahead of a source's start and taken by the reader so
    // far (for tests).
    int decodersOpenedAhead() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace olvo::media_detail
