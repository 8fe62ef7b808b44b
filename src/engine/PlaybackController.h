#pragma once

#include "document/Project.h"
#include "engine/AssetLibrary.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/VideoComposition.h"

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QSize>

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>

class QTimer;

namespace olvo {

class CompositorOutputSize;
class LiveTransformOverrides;
struct CompositionBuild;

// The editor's preview player. Its one player's item is always built from
// the open project by the composition builder, off the GUI thread; a newer
// rebuild cancels and overtakes an older one (a generation counter drops a
// stale result even when it has been built already). The visible time and
// the playing state survive a rebuild. Publishes the current time (moves of
// more than 0.01 s) and the playing state, reported by the player every
// 0.05 s, and offers play, pause, toggle, an exact seek and a scrub seek
// that keeps at most one seek in flight. Its compositor composes at the
// size the player view shows the frames at (never above the render size),
// and the source pictures are converted that much smaller as they are
// decoded; exports and frame grabs read and compose at the render size.
//
// Lives on the GUI thread; every member is called there and returns at once.
class PlaybackController : public QObject {
    Q_OBJECT
    Q_PROPERTY(double currentTime READ currentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)

public:
    // How long the view's size must hold still before the frames follow it
    // (a window edge being dragged re-sizes the view many times a second).
    static constexpr int viewSizeSettleMs = 150;

    struct Options {
        // The compositor of the preview; the GPU compositor reading
        // `liveOverrides` and the view's size when unset.
        VideoComposition::CompositorFactory compositor;
        // Where asset IDs are looked up; null means AssetLibrary::shared().
        const AssetLibrary* library = nullptr;
        // The canvas's in-progress transforms, emptied after every install;
        // null means LiveTransformOverrides::shared().
        LiveTransformOverrides* liveOverrides = nullptr;
        MediaPlayer::Options player;
    };

    explicit PlaybackController(QObject* parent = nullptr);
    explicit PlaybackController(Options options, QObject* parent = nullptr);
    ~PlaybackController() override;

    // The player the editor's preview shows (its currentFrame() and
    // frameChanged()). Made once, never replaced.
    MediaPlayer& player() { return *m_player; }

    double currentTime() const { return m_currentTime; }
    bool isPlaying() const { return m_isPlaying; }
    // Rebuild requests so far.
    quint64 generation() const { return m_generation; }

    // Builds a new item from a copy of the project and installs it when no
    // newer rebuild has been asked for meanwhile, showing it at `at` seconds
    // (absent: the player's time now) and playing on if the player played
    // at this call. Items whose media cannot be read are left out (black
    // and silence where they were); a build that fails otherwise keeps the
    // item shown and is written to standard output.
    void rebuild(const Project& project, std::optional<double> at = std::nullopt);

    void play();
    void pause();
    // Looks at the published isPlaying, not the player.
    void togglePlay();
    // An exact seek; a negative or not-a-number time seeks to 0.
    void seek(double seconds);
    // An exact seek for continuous scrubbing: while one seek is in flight
    // only the newest of the targets that arrive is kept, and issued when
    // it completes.
    void scrub(double seconds);

    // The size in device pixels the player view shows the frames at. The
    // first size applies at once; a change applies once the size has held
    // still for viewSizeSettleMs, and the frame shown is rendered again at
    // it. An empty size composes at the render size.
    void setViewSize(QSize devicePixels);

signals:
    void currentTimeChanged(double currentTime);
    void isPlayingChanged(bool isPlaying);

private:
    void installTimeObserver();
    void onTime(const MediaTime& time);
    void install(const CompositionBuild& build, const MediaTime& target, bool wasPlaying);
    void issuePendingScrub();
    void setPlaying(bool playing);
    void applyViewSize();
    void updatePictureScale();

    Options m_options;
    MediaPlayer* m_player = nullptr; // a child: made once, never replaced
    double m_currentTime = 0;
    bool m_isPlaying = false;
    int m_timeObserver = 0;
    QMetaObject::Connection m_statusObservation;
    std::shared_ptr<std::stop_source> m_rebuildTask; // the latest rebuild's cancellation
    quint64 m_generation = 0;
    bool m_isScrubSeeking = false;
    std::optional<double> m_pendingScrub;
    std::shared_ptr<CompositorOutputSize> m_outputSize; // read by the compositors of the default factory
    // How much smaller the sources are read: output ÷ render size, with the
    // default compositor only.
    std::shared_ptr<std::atomic<double>> m_pictureScale;
    QSize m_renderSize; // of the item installed last
    std::optional<QSize> m_pendingViewSize;
    bool m_hasViewSize = false;
    QTimer* m_viewSizeTimer = nullptr; // a child
};

} // namespace olvo
