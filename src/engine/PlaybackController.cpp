/*
 * Drives one media player from two sides: project changes replace its item, and user actions play,
 * pause or seek it. A rebuild builds on a worker, comes back to this object's thread and goes
 * through install(), unless a newer request has overtaken it. Time and playing state flow the
 * other way, from the player's periodic observer into the published values. The view's size, once
 * settled, sets the output bound and the picture scale that decoding and composing share.
 */
#include "engine/PlaybackController.h"

#include "engine/CompositionBuilder.h"
#include "engine/CompositorOutputSize.h"
#include "engine/GpuCompositor.h"
#include "engine/LiveTransformOverrides.h"
#include "engine/WorkerTask.h"

#include <QPointer>
#include <QTimer>

#include <cmath>
#include <cstdio>

namespace olvo {

namespace {

// The player reports its time this often (0.05 s).
const MediaTime observerInterval(30, 600);

void writeDiagnostic(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A negative or not-a-number time counts as 0.
double clampedSeconds(double seconds)
{
    return seconds >= 0 ? seconds : 0;
}

} // namespace

PlaybackController::PlaybackController(QObject* parent)
    : PlaybackController(Options{}, parent)
{
}

PlaybackController::PlaybackController(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_outputSize(std::make_shared<CompositorOutputSize>())
{
    // The overrides are settled first, because the default compositor's options copy the pointer
    // just below and install() uses it without a check.
    if (!m_options.liveOverrides)
        m_options.liveOverrides = &LiveTransformOverrides::shared();
    if (!m_options.compositor) {
        GpuCompositor::Options compositor;
        compositor.liveOverrides = m_options.liveOverrides;
        compositor.outputSize = m_outputSize;
        m_options.compositor = GpuCompositor::factory(std::move(compositor));
        // Created and put into the player's options before the player is made from them. With a
        // compositor from the caller it stays null, and updatePictureScale() then does nothing.
        m_pictureScale = std::make_shared<std::atomic<double>>(1.0);
        m_options.player.frames.decoding.pictureScale = m_pictureScale;
    }
    m_player = new MediaPlayer(m_options.player, this);
    m_viewSizeTimer = new QTimer(this);
    m_viewSizeTimer->setSingleShot(true);
    m_viewSizeTimer->setInterval(viewSizeSettleMs);
    connect(m_viewSizeTimer, &QTimer::timeout, this, &PlaybackController::applyViewSize);
    installTimeObserver();
}

PlaybackController::~PlaybackController()
{
    if (m_rebuildTask)
        m_rebuildTask->request_stop();
    // The player is a child, deleted by the QObject base after this class's members are gone. Its
    // observer captures `this`, so it has to be removed here.
    m_player->removeTimeObserver(m_timeObserver);
}

void PlaybackController::installTimeObserver()
{
    m_timeObserver = m_player->addPeriodicTimeObserver(observerInterval, [this](const MediaTime& time) { onTime(time); });
}

void PlaybackController::onTime(const MediaTime& time)
{
    const double seconds = time.seconds();
    if (!std::isfinite(seconds))
        return;
    if (std::abs(seconds - m_currentTime) > 0.01) {
        m_currentTime = seconds;
        emit currentTimeChanged(seconds);
    }
    // Read from the player at each tick, so playback that stops without pause() being called is
    // published too.
    setPlaying(m_player->rate() != 0);
}

void PlaybackController::setPlaying(bool playing)
{
    if (playing == m_isPlaying)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged(playing);
}

void PlaybackController::rebuild(const Project& project, std::optional<double> at)
{
    const quint64 generation = ++m_generation;
    // Position and playing state are taken at the request, not when the build is done, so they
    // describe the moment the project changed.
    const MediaTime target = at ? MediaTime::fromSeconds(*at) : m_player->currentTime();
    const bool wasPlaying = m_player->rate() != 0;
    if (m_rebuildTask)
        m_rebuildTask->request_stop();
    auto task = std::make_shared<std::stop_source>();
    m_rebuildTask = task;

    CompositionBuilder::Options options;
    options.compositor = m_options.compositor;
    options.stopToken = task->get_token();
    options.library = m_options.library;
    // Media that cannot be read is left out: the rest of the project plays,
    // and the studio names the file in its banner.
    options.leavesOutUnreadableMedia = true;
    // With `this` as context the continuation runs on the controller's thread, where members may
    // be touched without a lock. It takes the future rather than the value, so that a failed build
    // is rethrown by result() inside the try.
    runOnWorker([project, options] { return CompositionBuilder::build(project, options); })
        .then(this, [this, generation, target, wasPlaying, task](QFuture<CompositionBuild> future) {
            CompositionBuild build;
            try {
                build = future.result();
            } catch (const CompositionBuilder::BuildError& error) {
                if (error.kind() != CompositionBuilder::BuildError::Kind::cancelled)
                    writeDiagnostic(QStringLiteral("Olvo: composition build failed: ") + QString::fromUtf8(error.what()));
                return;
            } catch (const std::exception& error) {
                writeDiagnostic(QStringLiteral("Olvo: composition build failed: ") + QString::fromUtf8(error.what()));
                return;
            }
            // A stop request may come after the build has already finished, so success alone does
            // not prove that the result is current.
            if (task->stop_requested() || generation != m_generation)
                return; // overtaken by a newer rebuild
            install(build, target, wasPlaying);
        });
}

void PlaybackController::install(const CompositionBuild& build, const MediaTime& target, bool wasPlaying)
{
    auto item = std::make_shared<MediaPlayerItem>(PlayerContent{build.composition, build.videoComposition, build.audioMix});
    disconnect(m_statusObservation);
    // A raw pointer is enough, since the connection ends with the item that sends the signal; a
    // shared pointer held in the item's own connection would keep it alive for good.
    MediaPlayerItem* observed = item.get();
    m_statusObservation = connect(observed, &MediaPlayerItem::statusChanged, this, [observed](MediaPlayerItem::Status status) {
        if (status == MediaPlayerItem::Status::failed)
            writeDiagnostic(QStringLiteral("Olvo: playback failed — ") + observed->error());
    });
    m_player->replaceCurrentItem(std::move(item));
    // Stored before the scale is worked out, because updatePictureScale() reads it.
    m_renderSize = build.videoComposition ? build.videoComposition->renderSize() : QSize();
    updatePictureScale();
    // The project now carries the committed values of any gesture.
    m_options.liveOverrides->removeAll();

    const double seconds = target.seconds();
    if (std::isfinite(seconds) && seconds > 0.01)
        m_player->seek(target);
    if (wasPlaying)
        m_player->play();
}

void PlaybackController::play()
{
    if (const MediaPlayerItem* item = m_player->currentItem()) {
        const double duration = item->duration().seconds();
        // Within 0.05 s of the end, play starts over: a 10 s item at 9.97 s goes back to 0, at
        // 9.90 s it plays on.
        if (std::isfinite(duration) && duration > 0 && m_player->currentTime().seconds() >= duration - 0.05)
            m_player->seek(MediaTime::zero());
    }
    m_player->play();
    // Published at once instead of at the next observer tick, so a quick second togglePlay() sees
    // the new state.
    setPlaying(true);
}

void PlaybackController::pause()
{
    m_player->pause();
    setPlaying(false);
}

void PlaybackController::togglePlay()
{
    if (m_isPlaying)
        pause();
    else
        play();
}

void PlaybackController::seek(double seconds)
{
    m_player->seek(MediaTime::fromSeconds(clampedSeconds(seconds)));
}

void PlaybackController::scrub(double seconds)
{
    // Overwrites any target still waiting. If 2.0 is being sought while 2.1 and then 2.4 arrive,
    // 2.1 is dropped and 2.4 is sought next.
    m_pendingScrub = clampedSeconds(seconds);
    if (m_isScrubSeeking)
        return;
    issuePendingScrub();
}

void PlaybackController::setViewSize(QSize devicePixels)
{
    // Every empty size, such as −1 × −1, becomes 0 × 0, so that two of them compare equal in
    // applyViewSize().
    if (devicePixels.isEmpty())
        devicePixels = QSize(0, 0);
    m_pendingViewSize = devicePixels;
    if (!m_hasViewSize) {
        applyViewSize();
        return;
    }
    // Every change starts the wait again: the frames follow once the size
    // holds still.
    m_viewSizeTimer->start();
}

void PlaybackController::applyViewSize()
{
    m_viewSizeTimer->stop();
    if (!m_pendingViewSize)
        return;
    const QSize size = *std::exchange(m_pendingViewSize, std::nullopt);
    const bool first = !std::exchange(m_hasViewSize, true);
    // The first size is applied even if it equals the bound already there; later ones only when
    // they differ, which spares a redraw when a resize ends where it began.
    if (!first && size == m_outputSize->bound())
        return;
    m_outputSize->setBound(size);
    updatePictureScale();
    m_player->redrawFrame();
}

void PlaybackController::updatePictureScale()
{
    if (!m_pictureScale)
        return;
    const QSize output = CompositorOutputSize::fitted(m_renderSize, m_outputSize->bound());
    // Relaxed order is enough: the number stands alone and announces no other data to the threads
    // that read it.
    m_pictureScale->store(CompositorOutputSize::scaleOf(m_renderSize, output), std::memory_order_relaxed);
}

void PlaybackController::issuePendingScrub()
{
    if (!m_pendingScrub)
        return;
    const double target = *m_pendingScrub;
    m_pendingScrub.reset();
    // Set before the seek is issued, so that a completion arriving straight away clears it and is
    // not overwritten. The completion ignores its result, so an unfinished seek also lets the next
    // target go.
    m_isScrubSeeking = true;
    QPointer<PlaybackController> self(this);
    m_player->seek(MediaTime::fromSeconds(target), [self](bool) {
        if (!self)
            return;
        self->m_isScrubSeeking = false;
        self->issuePendingScrub();
    });
}

} // namespace olvo
