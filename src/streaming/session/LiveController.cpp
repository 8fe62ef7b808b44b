/*
 * Holds the live screen's state on the GUI thread and owns the parts that act on it: two mixers
 * with one screen actor, two recorders, the chat composer, the scene engine and the open
 * connections. Stored settings are loaded at construction, while the mixers wait for
 * ensureMixers(). A setter typically stores its value, saves it where it is a preference, signals
 * the change and then hands it to the scenes, effect or composer that use it. Chat runs the other
 * way, from the composer through a queued event into the list and the scenes. Teardown follows a
 * strict order, from the producers of work to the mixers.
 */
#include "streaming/session/LiveController.h"
#include "streaming/beauty/BeautyEffect.h"

#include "streaming/audio/LiveAudioSources.h"
#include "streaming/control/Published.h"
#include "streaming/control/StreamKeys.h"
#include "streaming/session/AudioLevelMeter.h"
#include "streaming/session/KitCalls.h"
#include "platform/capture/V4l2CameraSystem.h"
#include "platform/livekit/LiveStream.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/StreamRecorder.h"
#include "platform/livekit/StreamSession.h"

#include <algorithm>
#include <qcoro/qcorofuture.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSettings>

#include <cstdio>

namespace olvo {

namespace {

constexpr char dualFormatKey[] = "olvo.live.dualFormat";

} // namespace

LiveController::LiveController(QObject* parent)
    : LiveController(Options{}, parent)
{
}

// Makes no mixer and no screen actor: both stay null until ensureMixers() succeeds, and the
// destructor has a branch for a controller that never got that far.
LiveController::LiveController(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_dualFormat(QSettings().value(QLatin1String(dualFormatKey), false).toBool())
    , m_settings(LiveSettings::load())
    , m_overlaySettings(LiveOverlaySettings::load())
    , m_audioMeter(std::make_shared<live::AudioLevelMeter>())
    , m_recorder(std::make_shared<StreamRecorder>())
    , m_verticalRecorder(std::make_shared<StreamRecorder>())
    , m_audioSources(std::make_unique<LiveAudioSources>())
    , m_scenes(std::make_unique<SceneEngine>(m_options.scenes))
    , m_chatComposer(std::make_shared<ChatOverlayComposer>(m_options.chat))
    , m_chatStyle(ChatWidgetStyle::load())
    , m_beauty(BeautySettings::load())
    , m_beautyEffect(m_options.beautyEffect ? m_options.beautyEffect : std::make_shared<BeautyEffect>())
{
    // Needed here because setBeauty() returns early for an unchanged value: without this call the
    // effect would not hear of the loaded settings until the user changed one.
    m_beautyEffect->setSettings(m_beauty);
    // The composer's client reads on its own thread and hands each message
    // over on the screen actor; it reaches this object on the GUI thread.
    QPointer<LiveController> self(this);
    m_chatComposer->onMessages = [self](const QList<ChatMessage>& messages) {
        if (self)
            self->receiveChat(messages);
    };
    // With no access check supplied, access counts as granted, so callers can invoke the function
    // without testing it for empty.
    if (!m_options.requestAccess)
        m_options.requestAccess = [] { return true; };
    // Sets the pace only, four ticks a second; the timer is not started here.
    m_ticker.setInterval(250);
    QObject::connect(&m_ticker, &QTimer::timeout, this, &LiveController::tick);
}

LiveController::~LiveController()
{
    // No event loop turns here. A preview start or stop, or a stage
    // refresh, still under way ends at its next wait, finding this object
    // gone; the kit calls already handed out end first, so that none starts
    // a mixer after the mixers were stopped below.
    m_ticker.stop();
    // The composer's client and prune loop end here, on the screen actor
    // where it hands messages over: none reaches this object afterwards.
    if (m_screenActor) {
        // Moved out of the member, so m_chatComposer is null from here on; the lambda's copy and
        // this local keep the composer alive until the actor has run the stop.
        std::shared_ptr<ChatOverlayComposer> composer = std::move(m_chatComposer);
        // ensureMixers() sets the actor and the mixer together or clears both, so a live actor
        // means that mixer->screen() can be called.
        std::shared_ptr<MediaMixer> mixer = m_mixer;
        m_screenActor
            ->run([composer, mixer] {
                // Cleared on the actor that also calls it, so the handler cannot be replaced in
                // the middle of a call. The wait below blocks until this has run.
                composer->onMessages = nullptr;
                composer->stop(mixer->screen());
            })
            .waitForFinished();
    } else {
        // Never started: no client runs.
        m_chatComposer->onMessages = nullptr;
    }
    // Waits for every call in the pool, which is shared by the whole process, so the destructor
    // takes as long as the slowest of them.
    KitCalls::pool().waitForDone();
    // Feeds still running (no stopPreview) end with the controller.
    m_scenes->stopNow();
    // The stream leaves its mixer before its session closes, so the mixer no longer feeds a stream
    // whose session is ending. A connection may have no mixer.
    for (auto& [id, connection] : m_connections) {
        if (connection.mixer)
            connection.mixer->removeOutput(connection.stream);
        connection.session->close();
    }
    m_connections.clear();
    // Recordings still running keep what reached their files; the mixers
    // stop as they go.
    if (m_mixer) {
        m_mixer->removeOutput(m_recorder);
        m_mixer->stop();
    }
    if (m_verticalMixer) {
        m_verticalMixer->removeOutput(m_verticalRecorder);
        m_verticalMixer->stop();
    }
}

// All or nothing: on true both mixers and their actor exist, on false all three are null and a
// message is set. Later calls return at once after a success and try again after a failure.
bool LiveController::ensureMixers()
{
    if (m_mixer)
        return true;
    try {
        m_screenActor = std::make_shared<ScreenActor>();
        MediaMixer::Options main;
        main.label = QStringLiteral("com.olvo.live.mixer");
        main.screenActor = m_screenActor;
        // Copied after the actor was assigned, so both mixers draw on the same screen actor; only
        // the label differs.
        MediaMixer::Options vertical = main;
        vertical.label = QStringLiteral("com.olvo.live.mixer.vertical");
        m_mixer = std::make_shared<MediaMixer>(main);
        m_verticalMixer = std::make_shared<MediaMixer>(vertical);
        return true;
    } catch (const std::exception& error) {
        std::printf("Olvo: live mixers unavailable: %s\n", error.what());
        std::fflush(stdout);
        // The second mixer may throw after the first was made. Leaving m_mixer set would make the
        // next call report success without a vertical mixer.
        m_mixer.reset();
        m_verticalMixer.reset();
        m_screenActor.reset();
        setMessage(QStringLiteral("The live preview needs OpenGL ES 3, which isn't available here."));
        return false;
    }
}

void LiveController::setPhase(Phase phase)
{
    setPhaseValue(phase);
}

void LiveController::setPhaseValue(Phase phase)
{
    publish(this, m_phase, phase, &LiveController::phaseChanged);
}

void LiveController::setPreviewing(bool previewing)
{
    publish(this, m_isPreviewing, previewing, &LiveController::isPreviewingChanged);
}

void LiveController::setRecording(bool recording)
{
    publish(this, m_isRecording, recording, &LiveController::isRecordingChanged);
}

void LiveController::setElapsed(double elapsed)
{
    publish(this, m_elapsed, elapsed, &LiveController::elapsedChanged);
}

void LiveController::setKbps(int kbps)
{
    publish(this, m_kbps, kbps, &LiveController::kbpsChanged);
}

void LiveController::setOutputs(QList<Output> outputs)
{
    publish(this, m_outputs, std::move(outputs), &LiveController::outputsChanged);
}

void LiveController::setLastFailures(QList<Output> failures)
{
    publish(this, m_lastFailures, std::move(failures), &LiveController::lastFailuresChanged);
}

bool LiveController::hasOutput(const QUuid& destination) const
{
    return std::any_of(m_outputs.cbegin(), m_outputs.cend(),
                       [&](const Output& output) { return output.id == destination; });
}

// Edits a copy and passes it through setOutputs(), so the old list is still there to compare with
// and the signal has one source. An unknown id changes nothing in the copy.
void LiveController::setOutputState(const QUuid& id, const Output::State& state)
{
    QList<Output> outputs = m_outputs;
    for (Output& output : outputs) {
        if (output.id == id) {
            output.state = state;
            break;
        }
    }
    setOutputs(std::move(outputs));
}

// Signals even when the text is the same as before, so a repeated failure is announced again.
void LiveController::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    emit messageChanged(m_message);
}

// Saves before comparing, so equal settings are still written. The stage is refreshed only during
// an idle preview; in other phases the new canvas is not applied from here.
void LiveController::setSettings(const LiveSettings& settings)
{
    settings.save();
    if (m_settings == settings)
        return;
    // Taken before the assignment because mainCanvas() reads m_settings. Orientation is compared
    // separately: in the dual format the canvas stays horizontal, so turning from landscape to
    // portrait would not show in its size.
    const QSize oldCanvas = mainCanvas();
    const bool orientationChanged = settings.orientation != m_settings.orientation;
    m_settings = settings;
    emit settingsChanged(m_settings);
    if ((oldCanvas != mainCanvas() || orientationChanged) && m_isPreviewing && m_phase == Phase::idle)
        refreshStage();
}

void LiveController::setDualFormat(bool dualFormat)
{
    if (m_dualFormat == dualFormat)
        return;
    m_dualFormat = dualFormat;
    QSettings().setValue(QLatin1String(dualFormatKey), dualFormat);
    emit dualFormatChanged(dualFormat);
    refreshStage();
}

// Only the signal depends on a change; saving and syncOverlays() happen on every call.
void LiveController::setOverlaySettings(const LiveOverlaySettings& settings)
{
    settings.save();
    const bool changed = !(m_overlaySettings == settings);
    m_overlaySettings = settings;
    if (changed)
        emit overlaySettingsChanged();
    syncOverlays();
}

void LiveController::setChatMessages(QList<ChatMessage> messages)
{
    m_chatMessages = std::move(messages);
    emit chatMessagesChanged();
}

// Runs on the screen actor, so it touches no member and only forwards the batch to the GUI thread.
void LiveController::receiveChat(const QList<ChatMessage>& messages)
{
    if (messages.isEmpty())
        return;
    QPointer<LiveController> self(this);
    // Only the newest ones can stay in the list.
    QList<ChatMessage> kept = messages.size() > chatMessageLimit ? messages.last(chatMessageLimit) : messages;
    // Posted to the application object, which outlives the controller; whether the controller
    // still exists is then checked on the GUI thread, just before use.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, kept = std::move(kept)] {
            if (self)
                self->takeChat(kept);
        },
        Qt::QueuedConnection);
}

// Appends, then drops the oldest from the front. Were the limit 100, 98 held and 5 arriving would
// make 103, and the first 3 would go.
void LiveController::takeChat(const QList<ChatMessage>& arrived)
{
    QList<ChatMessage> messages = m_chatMessages;
    messages.append(arrived);
    if (messages.size() > chatMessageLimit)
        messages.remove(0, messages.size() - chatMessageLimit);
    setChatMessages(std::move(messages));
    m_scenes->setChat(ChatMessage::viewersOf(m_chatMessages), m_chatStyle);
}

void LiveController::setChatStyle(const ChatWidgetStyle& style)
{
    if (style == m_chatStyle)
        return;
    m_chatStyle = style;
    m_chatStyle.save();
    emit chatStyleChanged();
    // The style is captured by value, so the call does not depend on the caller's reference when
    // it runs.
    onComposer([style](ChatOverlayComposer& chat, Screen&) { chat.applyStyle(style); });
    m_scenes->setChat(ChatMessage::viewersOf(m_chatMessages), m_chatStyle);
}

void LiveController::clearFinished()
{
    if (!m_finished)
        return;
    m_finished.reset();
    emit finishedChanged();
}

void LiveController::setBeauty(const BeautySettings& beauty)
{
    if (beauty == m_beauty)
        return;
    m_beauty = beauty;
    m_beauty.save();
    m_beautyEffect->setSettings(m_beauty);
    emit beautyChanged();
    syncOverlays();
}

// The chat box in main canvas pixels. Origin and size are fractions of the canvas, and scale
// affects the size only: on 1280 × 720, an origin of (0.5, 0.25) lands at (640, 180) at any scale.
// Nothing is clamped, so the box may reach past the canvas. A stored layout replaces the default
// as a whole.
QRectF LiveController::chatWidgetFrame() const
{
    WidgetLayout layout;
    layout.origin = {defaultChatOriginX, defaultChatOriginY};
    layout.scale = 1;
    const auto& stored = m_overlaySettings.layouts.layouts;
    if (const auto found = stored.find(LiveOverlayKind::chat); found != stored.end())
        layout = found->second;
    const QSizeF canvas = mainCanvas();
    return {layout.origin.x * canvas.width(), layout.origin.y * canvas.height(),
            chatWidthFactor * canvas.width() * layout.scale, chatHeightFactor * canvas.height() * layout.scale};
}

// Both sizes are filled in even when only one format is live; isDual and primaryFormat tell which
// count.
StageLayout LiveController::stageLayout() const
{
    StageLayout layout;
    layout.primaryFormat = primaryFormat();
    layout.isDual = m_dualFormat;
    layout.horizontalSize = QSizeF(horizontalFrame());
    layout.verticalSize = QSizeF(verticalFrame());
    return layout;
}

LiveFormat LiveController::primaryFormat() const
{
    if (m_dualFormat)
        return LiveFormat::horizontal;
    return m_settings.orientation == LiveSettings::Orientation::portrait ? LiveFormat::vertical : LiveFormat::horizontal;
}

QSize LiveController::horizontalFrame() const
{
    return LiveSettings::horizontalFrame(m_settings.quality);
}

QSize LiveController::verticalFrame() const
{
    return LiveSettings::verticalFrame(m_settings.quality);
}

QSize LiveController::mainCanvas() const
{
    // The frame of the format the main mixer carries: in the dual format the
    // horizontal one, whatever the orientation, so that the main mixer's
    // screen never flips between the two shapes.
    return primaryFormat() == LiveFormat::horizontal ? horizontalFrame() : verticalFrame();
}

// A vertical request falls back to the main recording when there is no vertical one; none when
// neither path is set.
std::optional<QUrl> LiveController::vodURL(bool vertical) const
{
    if (vertical && m_verticalVODPath)
        return QUrl::fromLocalFile(*m_verticalVODPath);
    if (m_vodPath)
        return QUrl::fromLocalFile(*m_vodPath);
    return std::nullopt;
}

// Seconds from the start of the recording to the start of the live. Recording from 12:00:00 and
// live from 12:00:02.5 gives 2.5; a recording begun after the live would give a negative value and
// yields 0.
double LiveController::liveOffset() const
{
    if (!m_recordingStartedAt || !m_startedAt)
        return 0;
    return std::max(0.0, double(m_recordingStartedAt->msecsTo(*m_startedAt)) / 1000.0);
}

void LiveController::refreshCameras()
{
    if (!m_options.cameraSystem)
        m_options.cameraSystem = std::make_shared<V4l2CameraSystem>();
    QList<CameraOption> cameras;
    for (const CameraDevice& device : m_options.cameraSystem->cameras()) {
        // V4L2 names a laptop's own camera "Integrated …".
        const bool builtIn = device.name.contains(QLatin1String("Integrated"), Qt::CaseInsensitive)
            || device.id.contains(QLatin1String("Integrated"), Qt::CaseInsensitive);
        cameras.append({device.id, device.name, builtIn});
    }
    // The lists are compared in order, so the same cameras in another order count as a change.
    if (cameras == m_cameras)
        return;
    m_cameras = std::move(cameras);
    emit camerasChanged();
}

QCoro::Task<> LiveController::toggleMicMute()
{
    // Flipped and signalled before the first wait, so the button follows at once and a second
    // toggle during the wait starts from the new value.
    m_isMicMuted = !m_isMicMuted;
    emit isMicMutedChanged(m_isMicMuted);
    // Track 0 of every running mixer, through the audio sources' level write.
    m_audioSources->setMicMuted(m_isMicMuted);
    { auto awaited = m_audioSources->applyVolumes(); co_await awaited; }
}

// Each flag is read after the previous wait, so a recording or preview that an earlier step
// already ended is not stopped twice. Members are used after every wait, so the controller must
// outlive the returned task.
QCoro::Task<> LiveController::shutDown()
{
    { auto awaited = stopLive(); co_await awaited; }
    // A recording that outlived its connections, or one a stop left running.
    if (m_isRecording)
        { auto awaited = finishRecording(true); co_await awaited; }
    if (m_isPreviewing)
        { auto awaited = stopPreview(); co_await awaited; }
}

} // namespace olvo
