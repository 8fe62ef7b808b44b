// The preview: the main mixer (and, in the dual format, the vertical one)
// running and composited, the microphone and the audio sources on their
// tracks, the scene engine's stages on the mixers' screens, the level meter
// on the main mixer's mix and the chat composer while live.
#include "streaming/session/LiveController.h"
#include "streaming/beauty/BeautyEffect.h"

#include "streaming/audio/LiveAudioSources.h"
#include "streaming/chat/ChatWidgetScreenObject.h"
#include "streaming/session/AudioLevelMeter.h"
#include "streaming/session/KitCalls.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"

#include <qcoro/qcorofuture.h>

#include <QFuture>
#include <QPointer>
#include <QPromise>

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

constexpr char microphoneUnavailable[] = "Microphone unavailable — the stream will be silent.";

// On the screen actor: the chat widget's top-left corner at the frame's
// origin of its container, at the frame's size.
void layOutWidget(ChatWidgetScreenObject& widget, const QRectF& frame)
{
    widget.setLayoutMargins({frame.y(), frame.x(), 0, 0});
    widget.setSize(frame.size());
    widget.invalidateLayout();
}

// One place in a line (of preview starts and stops, or of stage refreshes):
// it waits for the one before and lets the next go when it ends, however it
// ends.
class PreviewTurn {
public:
    explicit PreviewTurn(std::optional<QFuture<void>>& latest)
        : m_previous(latest)
        , m_done(std::make_shared<QPromise<void>>())
    {
        m_done->start();
        latest = m_done->future();
    }
    ~PreviewTurn() { m_done->finish(); }
    PreviewTurn(const PreviewTurn&) = delete;
    PreviewTurn& operator=(const PreviewTurn&) = delete;

    QFuture<void> previous() const
    {
        return m_previous ? *m_previous : QtFuture::makeReadyFuture();
    }

private:
    std::optional<QFuture<void>> m_previous;
    std::shared_ptr<QPromise<void>> m_done;
};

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

void LiveController::onComposer(std::function<void(ChatOverlayComposer&, Screen&)> job)
{
    if (!m_screenActor)
        return;
    std::weak_ptr<ChatOverlayComposer> composer = m_chatComposer;
    std::weak_ptr<MediaMixer> mixer = m_mixer;
    m_screenActor->post([composer, mixer, job = std::move(job)] {
        const std::shared_ptr<ChatOverlayComposer> chat = composer.lock();
        const std::shared_ptr<MediaMixer> target = mixer.lock();
        if (chat && target)
            job(*chat, target->screen());
    });
}

QCoro::Task<bool> LiveController::attachMicrophone(std::shared_ptr<MediaMixer> mixer)
{
    // Asked off the GUI thread: the sound server may take seconds to answer.
    QFuture<std::optional<AudioDevice>> looking = m_audioSources->findMicrophone();
    const std::optional<AudioDevice> microphone = co_await looking;
    if (!microphone)
        co_return false;
    QFuture<void> attached = KitCalls::run([mixer, microphone] { mixer->attachAudio(microphone, microphoneTrack); });
    try {
        co_await attached;
    } catch (const std::exception&) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<> LiveController::rewireAudioSources()
{
    const QPointer<LiveController> self(this);
    { auto awaited = m_audioSources->detachSources(); co_await awaited; }
    if (!self)
        co_return;
    std::vector<std::shared_ptr<MediaMixer>> mixers{m_mixer};
    if (m_isVerticalMixerRunning)
        mixers.push_back(m_verticalMixer);
    m_audioSources->setMixers(std::move(mixers));
    m_audioSources->setMicMuted(m_isMicMuted);
    { auto awaited = m_audioSources->attachSources(); co_await awaited; }
    if (!self)
        co_return;
    { auto awaited = m_audioSources->applyVolumes(); co_await awaited; }
}

QCoro::Task<> LiveController::startPreview()
{
    const QPointer<LiveController> self(this);
    // Running with no stop asked for: nothing to do.
    if (m_isPreviewing && !(m_previewChange && !m_previewChange->isFinished()))
        co_return;
    PreviewTurn turn(m_previewChange);
    { auto awaited = turn.previous(); co_await awaited; }
    if (!self)
        co_return;
    if (m_isPreviewing)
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
    // The microphone on track 0; without one the preview goes on silent.
    auto micAttached = attachMicrophone(m_mixer);
    const bool hasMicrophone = co_await micAttached;
    if (!self)
        co_return;
    if (!hasMicrophone)
        setMessage(QString::fromUtf8(microphoneUnavailable));
    { auto awaited = startMixer(m_mixer, mixerFrameRate(m_settings)); co_await awaited; }
    if (!self)
        co_return;
    // From here on the preview counts as running, so a stage refresh asked
    // for meanwhile (a new format) waits until this start has laid out the
    // stages, and then lays them out again.
    PreviewTurn stageTurn(m_stageTask);
    { auto awaited = stageTurn.previous(); co_await awaited; }
    if (!self)
        co_return;
    setPreviewing(true);
    { auto awaited = syncOverlays(); co_await awaited; }
    if (!self)
        co_return;
    { auto awaited = syncVerticalMixer(); co_await awaited; }
    if (!self)
        co_return;
    { auto awaited = rewireAudioSources(); co_await awaited; }
    if (!self)
        co_return;
    // Every picture of the outputs comes from the scene engine's stages.
    m_scenes->setMixers(m_mixer, m_verticalMixer);
    m_scenes->setFrameRate(mixerFrameRate(m_settings));
    { auto awaited = m_scenes->applyLayout(stageLayout()); co_await awaited; }
    if (!self)
        co_return;
    m_scenes->setChat(ChatMessage::viewersOf(m_chatMessages), m_chatStyle);
    m_isStartingPreview = false;
}

QCoro::Task<> LiveController::stopPreview()
{
    const QPointer<LiveController> self(this);
    PreviewTurn turn(m_previewChange);
    { auto awaited = turn.previous(); co_await awaited; }
    if (!self)
        co_return;
    // A stream, or a recording that outlived its connections, ends first:
    // the mixers are not stopped under a recorder.
    if (m_phase != Phase::idle || m_isRecording) {
        auto awaited = stopLive();
        co_await awaited;
        if (!self)
            co_return;
    }
    if (m_isRecording) {
        auto awaited = finishRecording(true);
        co_await awaited;
        if (!self)
            co_return;
    }
    // A stage refresh under way ends first; those asked for from now on
    // leave the stages alone.
    m_isStoppingPreview = true;
    if (m_stageTask) {
        auto awaited = *m_stageTask;
        co_await awaited;
        if (!self)
            co_return;
    }
    // Every capture feed stops and every stage leaves its screen.
    { auto awaited = m_scenes->stop(); co_await awaited; }
    if (!self)
        co_return;
    { auto awaited = m_audioSources->detachSources(); co_await awaited; }
    if (!self)
        co_return;
    m_audioSources->setMixers({});
    if (m_isVerticalMixerRunning) {
        m_isVerticalMixerRunning = false;
        { auto awaited = stopMixer(m_verticalMixer); co_await awaited; }
        if (!self)
            co_return;
    }
    { auto awaited = teardownOverlays(); co_await awaited; }
    if (!self)
        co_return;
    if (m_mixer) {
        auto awaited = stopMixer(m_mixer);
        co_await awaited;
        if (!self)
            co_return;
    }
    setPreviewing(false);
    m_isStoppingPreview = false;
}

QCoro::Task<> LiveController::refreshStage()
{
    const QPointer<LiveController> self(this);
    // Refreshes run one after another in the order they were asked for,
    // each with the state of the moment it starts.
    const std::optional<QFuture<void>> previous = m_stageTask;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    m_stageTask = done->future();
    if (previous) {
        auto awaited = *previous;
        co_await awaited;
        if (!self)
            co_return;
    }
    // Neither a stream nor a recording that runs without one has its
    // mixers changed under it, nor a preview being stopped.
    if (m_isPreviewing && !m_isStoppingPreview && m_phase == Phase::idle && !m_isRecording) {
        const bool verticalWasRunning = m_isVerticalMixerRunning;
        { auto awaited = syncVerticalMixer(); co_await awaited; }
        if (!self)
            co_return;
        if (verticalWasRunning != m_isVerticalMixerRunning) {
            auto awaited = rewireAudioSources();
            co_await awaited;
            if (!self)
                co_return;
        }
        if (m_videoMixerMode == VideoMixerSettings::Mode::offscreen)
            sizeScreen(m_mixer, mainCanvas());
        { auto awaited = m_scenes->applyLayout(stageLayout()); co_await awaited; }
        if (!self)
            co_return;
    }
    done->finish();
}

QCoro::Task<> LiveController::syncVerticalMixer()
{
    const QPointer<LiveController> self(this);
    if (!m_verticalMixer)
        co_return;
    if (m_dualFormat && !m_isVerticalMixerRunning) {
        m_isVerticalMixerRunning = true;
        // A vertical mixer without the microphone is silent without a word.
        { auto awaited = attachMicrophone(m_verticalMixer); co_await awaited; }
        if (!self)
            co_return;
        { auto awaited = startMixer(m_verticalMixer, mixerFrameRate(m_settings)); co_await awaited; }
        if (!self)
            co_return;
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
    const QPointer<LiveController> self(this);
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
        if (!self)
            co_return;
        if (!attach)
            m_audioMeter->reset();
    }
    // The chat composer reads the live destination's chat while live. Its
    // widget stays off the mixers' screens: the scenes' chat sources draw
    // the messages it hands over.
    const bool wantsChat = m_phase == Phase::live && m_liveDestination.has_value();
    if (wantsChat && !m_isChatAttached) {
        m_isChatAttached = true;
        setChatMessages({});
        m_scenes->setChat({}, m_chatStyle);
        onComposer([actor = std::weak_ptr<ScreenActor>(m_screenActor), destination = *m_liveDestination,
                    style = m_chatStyle, frame = chatWidgetFrame()](ChatOverlayComposer& chat, Screen& screen) {
            chat.start(destination, screen, false, actor.lock());
            chat.applyStyle(style);
            layOutWidget(chat.widget(), frame);
        });
    } else if (!wantsChat && m_isChatAttached) {
        m_isChatAttached = false;
        onComposer([](ChatOverlayComposer& chat, Screen& screen) { chat.stop(screen); });
    } else if (wantsChat) {
        onComposer([frame = chatWidgetFrame()](ChatOverlayComposer& chat, Screen& screen) {
            chat.setAttached(false, screen);
            layOutWidget(chat.widget(), frame);
        });
    }
    // The face effects run in the scenes' camera layers (never on a
    // mixer's screen) while a strength is on and the preview runs.
    const bool wantsBeauty = m_isPreviewing && m_beauty.anyOn();
    if (wantsBeauty != m_isBeautyRegistered) {
        m_isBeautyRegistered = wantsBeauty;
        m_scenes->setBeautyEffect(wantsBeauty ? m_beautyEffect : nullptr);
        m_scenes->rebuild();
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
    const QPointer<LiveController> self(this);
    if (!m_mixer)
        co_return;
    if (m_isBeautyRegistered) {
        m_isBeautyRegistered = false;
        m_scenes->setBeautyEffect(nullptr);
        m_scenes->rebuild();
    }
    if (m_isMicMeterAttached) {
        m_isMicMeterAttached = false;
        std::shared_ptr<MediaMixer> mixer = m_mixer;
        std::shared_ptr<MixerOutput> meter = m_audioMeter;
        { auto awaited = KitCalls::run([mixer, meter] { mixer->removeOutput(meter); }); co_await awaited; }
        if (!self)
            co_return;
        m_audioMeter->reset();
    }
    if (m_isChatAttached) {
        m_isChatAttached = false;
        onComposer([](ChatOverlayComposer& chat, Screen& screen) { chat.stop(screen); });
    }
    if (m_videoMixerMode != VideoMixerSettings::Mode::passThrough) {
        m_videoMixerMode = VideoMixerSettings::Mode::passThrough;
        m_mixer->setVideoMixerSettings({VideoMixerSettings::Mode::passThrough, false});
    }
}

} // namespace olvo
