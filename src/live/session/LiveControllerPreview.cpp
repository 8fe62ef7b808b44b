// The preview: the main mixer (and, in the dual format, the vertical one)
// running and composited, the level meter on the main mixer's mix.
#include "live/session/LiveController.h"

#include "live/session/AudioLevelMeter.h"
#include "live/session/KitCalls.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace olvo {

namespace {

constexpr int microphoneTrack = 0;

double mixerFrameRate(const LiveSettings& settings)
{
    return std::clamp(settings.frameRate, LiveSettings::minFrameRate, LiveSettings::maxFrameRate);
}

// Starts a mixer at the settings' frame rate (a rate it refuses leaves the
// one it had).
QFuture<void> startMixer(std::shared_ptr<MediaMixer> mixer, double frameRate)
{
    return KitCalls::run([mixer = std::move(mixer), frameRate] {
        try {
            mixer->setFrameRate(frameRate);
        } catch (const std::exception&) {
        }
        mixer->start();
    });
}

// Stops a mixer and drops the sound device of the microphone's track.
QFuture<void> stopMixer(std::shared_ptr<MediaMixer> mixer)
{
    return KitCalls::run([mixer = std::move(mixer)] {
        mixer->setVideoMixerSettings({VideoMixerSettings::Mode::passThrough, false});
        mixer->stop();
        try {
            mixer->attachAudio(std::nullopt, microphoneTrack);
        } catch (const std::exception&) {
        }
    });
}

} // namespace

void LiveController::sizeScreen(const std::shared_ptr<MediaMixer>& mixer, QSize size)
{
    // The job holds the mixer weakly: a mixer is never released on its own
    // screen actor.
    std::weak_ptr<MediaMixer> weak = mixer;
    mixer->screenActor().post([weak, size] {
        if (const std::shared_ptr<MediaMixer> target = weak.lock()) {
            target->screen().setSize(size);
            target->screen().setVideoTrackGravity(VideoGravity::resizeAspectFill);
        }
    });
}

QCoro::Task<> LiveController::startPreview()
{
    if (m_isPreviewing || m_isStartingPreview)
        co_return;
    m_isStartingPreview = true;
    const bool granted = m_options.requestAccess();
    if (!granted) {
        if (m_isAuthorized) {
            m_isAuthorized = false;
            emit isAuthorizedChanged(false);
        }
        setMessage(QStringLiteral("Camera and microphone access are off. Enable them in Settings to go live."));
        m_isStartingPreview = false;
        co_return;
    }
    if (!m_isAuthorized) {
        m_isAuthorized = true;
        emit isAuthorizedChanged(true);
    }
    if (!ensureMixers()) {
        m_isStartingPreview = false;
        co_return;
    }
    // The microphone joins through the live audio sources (track 0); until
    // one is chosen the mix carries their sources and silence.
    applyMicMute();
    { auto awaited = startMixer(m_mixer, mixerFrameRate(m_settings)); co_await awaited; }
    setPreviewing(true);
    { auto awaited = syncOverlays(); co_await awaited; }
    { auto awaited = syncVerticalMixer(); co_await awaited; }
    m_isStartingPreview = false;
}

QCoro::Task<> LiveController::stopPreview()
{
    // A stream, or a recording that outlived its connections, ends first:
    // the mixers are not stopped under a recorder.
    if (m_phase != Phase::idle || m_isRecording)
        { auto awaited = stopLive(); co_await awaited; }
    if (m_isRecording)
        { auto awaited = finishRecording(true); co_await awaited; }
    if (m_isVerticalMixerRunning) {
        m_isVerticalMixerRunning = false;
        { auto awaited = stopMixer(m_verticalMixer); co_await awaited; }
    }
    { auto awaited = teardownOverlays(); co_await awaited; }
    if (m_mixer)
        { auto awaited = stopMixer(m_mixer); co_await awaited; }
    setPreviewing(false);
}

QCoro::Task<> LiveController::refreshStage()
{
    // Refreshes run one after another; one asked for while another runs
    // runs once more after it, with the state of that moment.
    if (m_stageRefreshRunning) {
        m_stageRefreshAgain = true;
        co_return;
    }
    m_stageRefreshRunning = true;
    do {
        m_stageRefreshAgain = false;
        // Neither a stream nor a recording that runs without one has its
        // mixers changed under it.
        if (!m_isPreviewing || m_phase != Phase::idle || m_isRecording)
            continue;
        { auto awaited = syncVerticalMixer(); co_await awaited; }
        if (m_videoMixerMode == VideoMixerSettings::Mode::offscreen)
            sizeScreen(m_mixer, mainCanvas());
    } while (m_stageRefreshAgain);
    m_stageRefreshRunning = false;
}

QCoro::Task<> LiveController::syncVerticalMixer()
{
    if (!m_verticalMixer)
        co_return;
    if (m_dualFormat && !m_isVerticalMixerRunning) {
        m_isVerticalMixerRunning = true;
        applyMicMute();
        { auto awaited = startMixer(m_verticalMixer, mixerFrameRate(m_settings)); co_await awaited; }
        sizeScreen(m_verticalMixer, verticalFrame());
        m_verticalMixer->setVideoMixerSettings({VideoMixerSettings::Mode::offscreen, false});
    } else if (!m_dualFormat && m_isVerticalMixerRunning) {
        m_isVerticalMixerRunning = false;
        { auto awaited = stopMixer(m_verticalMixer); co_await awaited; }
    } else if (m_isVerticalMixerRunning) {
        sizeScreen(m_verticalMixer, verticalFrame());
    }
}

QCoro::Task<> LiveController::syncOverlays()
{
    if (!m_mixer)
        co_return;
    // The level meter: an output of the main mixer while previewing.
    if (m_isPreviewing != m_isMicMeterAttached) {
        const bool attach = m_isPreviewing;
        m_isMicMeterAttached = attach;
        std::shared_ptr<MediaMixer> mixer = m_mixer;
        std::shared_ptr<MixerOutput> meter = m_audioMeter;
        QFuture<void> wired = KitCalls::run([mixer, meter, attach] {
            if (attach)
                mixer->addOutput(meter);
            else
                mixer->removeOutput(meter);
        });
        co_await wired;
        if (!attach)
            m_audioMeter->reset();
    }
    // The main mixer composites its screen while previewing.
    const VideoMixerSettings::Mode wanted
        = m_isPreviewing ? VideoMixerSettings::Mode::offscreen : VideoMixerSettings::Mode::passThrough;
    if (wanted != m_videoMixerMode) {
        m_videoMixerMode = wanted;
        if (wanted == VideoMixerSettings::Mode::offscreen)
            sizeScreen(m_mixer, mainCanvas());
        m_mixer->setVideoMixerSettings({wanted, false});
    }
}

QCoro::Task<> LiveController::teardownOverlays()
{
    if (!m_mixer)
        co_return;
    if (m_isMicMeterAttached) {
        m_isMicMeterAttached = false;
        std::shared_ptr<MediaMixer> mixer = m_mixer;
        std::shared_ptr<MixerOutput> meter = m_audioMeter;
        { auto awaited = KitCalls::run([mixer, meter] { mixer->removeOutput(meter); }); co_await awaited; }
        m_audioMeter->reset();
    }
    if (m_videoMixerMode != VideoMixerSettings::Mode::passThrough) {
        m_videoMixerMode = VideoMixerSettings::Mode::passThrough;
        m_mixer->setVideoMixerSettings({VideoMixerSettings::Mode::passThrough, false});
    }
}

} // namespace olvo
