/*
 * Holds the state of the live screen and tells listeners when it changes, and owns the mixers,
 * recorders and connections behind it. Setters store the new value before they emit, so a slot
 * that reads back sees it. Changes of settings or format end in refreshStage, and overlay changes
 * in syncOverlays, which bring the running mixers into line. The mixers are made on demand by
 * ensureMixers, so code that touches them has to allow for null pointers. Teardown detaches
 * outputs before it stops what feeds them.
 */
#include "live/session/LiveController.h"

#include "live/control/StreamKeys.h"
#include "live/session/AudioLevelMeter.h"
#include "platform/capture/V4l2CameraSystem.h"
#include "platform/livekit/LiveStream.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/StreamRecorder.h"
#include "platform/livekit/StreamSession.h"

#include <algorithm>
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

LiveController::LiveController(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_dualFormat(QSettings().value(QLatin1String(dualFormatKey), false).toBool())
    , m_settings(LiveSettings::load())
    , m_overlaySettings(LiveOverlaySettings::load())
    , m_audioMeter(std::make_shared<live::AudioLevelMeter>())
    , m_recorder(std::make_shared<StreamRecorder>())
    , m_verticalRecorder(std::make_shared<StreamRecorder>())
{
    // Defaults fill in only the hooks the caller left empty, so a caller can supply its own key
    // reader or access check.
    if (!m_options.readStreamKey)
        m_options.readStreamKey = [](const QUuid& id) { return readStreamKey(id); };
    if (!m_options.requestAccess)
        m_options.requestAccess = [] { return true; };
    // While the timer runs, tick is called about four times a second.
    m_ticker.setInterval(250);
    QObject::connect(&m_ticker, &QTimer::timeout, this, &LiveController::tick);
}

// The order matters: the ticker stops first so that no tick meets half-removed connections, then
// each stream leaves its mixer before its session closes, and each recorder leaves its mixer
// before that mixer stops.
LiveController::~LiveController()
{
    m_ticker.stop();
    for (auto& [id, connection] : m_connections) {
        // A connection may have no mixer; its session is closed all the same.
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

// Makes both mixers on one shared screen actor, or neither. Returns true at once when they exist,
// so it can be called before every start.
bool LiveController::ensureMixers()
{
    if (m_mixer)
        return true;
    try {
        m_screenActor = std::make_shared<ScreenActor>();
        MediaMixer::Options main;
        main.label = QStringLiteral("com.olvo.live.mixer");
        main.screenActor = m_screenActor;
        MediaMixer::Options vertical = main;
        vertical.label = QStringLiteral("com.olvo.live.mixer.vertical");
        m_mixer = std::make_shared<MediaMixer>(main);
        m_verticalMixer = std::make_shared<MediaMixer>(vertical);
        return true;
    } catch (const std::exception& error) {
        std::printf("Olvo: live mixers unavailable: %s\n", error.what());
        std::fflush(stdout);
        // Everything is dropped, even a main mixer that was made before the vertical one failed. A
        // set m_mixer therefore means the pair is complete, and the next call tries again from the
        // start.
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

// Like the setters below it, this returns early on an equal value, so listeners hear only real
// changes.
void LiveController::setPhaseValue(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged(phase);
}

void LiveController::setPreviewing(bool previewing)
{
    if (m_isPreviewing == previewing)
        return;
    m_isPreviewing = previewing;
    emit isPreviewingChanged(previewing);
}

void LiveController::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    emit isRecordingChanged(recording);
}

void LiveController::setElapsed(double elapsed)
{
    if (m_elapsed == elapsed)
        return;
    m_elapsed = elapsed;
    emit elapsedChanged(elapsed);
}

void LiveController::setKbps(int kbps)
{
    if (m_kbps == kbps)
        return;
    m_kbps = kbps;
    emit kbpsChanged(kbps);
}

void LiveController::setOutputs(QList<Output> outputs)
{
    if (m_outputs == outputs)
        return;
    m_outputs = std::move(outputs);
    emit outputsChanged();
}

bool LiveController::hasOutput(const QUuid& destination) const
{
    return std::any_of(m_outputs.cbegin(), m_outputs.cend(),
                       [&](const Output& output) { return output.id == destination; });
}

// Works on a copy and hands it to setOutputs, which compares it with the current list. An unknown
// id or an unchanged state therefore emits nothing.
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

// Emits even when the text is the same, so a repeated message reaches listeners again.
void LiveController::setMessage(std::optional<QString> message)
{
    m_message = std::move(message);
    emit messageChanged(m_message);
}

void LiveController::setSettings(const LiveSettings& settings)
{
    settings.save();
    if (m_settings == settings)
        return;
    // Has to be read before m_settings is replaced, since mainCanvas derives it from the settings
    // in force.
    const QSize oldCanvas = mainCanvas();
    const bool orientationChanged = settings.orientation != m_settings.orientation;
    m_settings = settings;
    emit settingsChanged(m_settings);
    // In the dual format a turn from landscape to portrait leaves the main canvas horizontal, so
    // the orientation is compared as well as the size. The stage is refreshed only for an idle
    // preview; a running stream keeps its mixers as they are.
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
    // No check is needed here, because refreshStage does nothing to the mixers without a preview
    // or while a stream or recording runs.
    refreshStage();
}

void LiveController::setOverlaySettings(const LiveOverlaySettings& settings)
{
    settings.save();
    const bool changed = !(m_overlaySettings == settings);
    m_overlaySettings = settings;
    if (changed)
        emit overlaySettingsChanged();
    // Runs even for equal settings; syncOverlays compares the wanted state with the current one
    // and changes only what differs.
    syncOverlays();
}

// The dual format puts horizontal on the main mixer and leaves vertical to the second one;
// otherwise the orientation decides.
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

// A vertical request without a vertical file falls back to the main recording, and the result is
// empty only when that is missing too.
std::optional<QUrl> LiveController::vodURL(bool vertical) const
{
    if (vertical && m_verticalVODPath)
        return QUrl::fromLocalFile(*m_verticalVODPath);
    if (m_vodPath)
        return QUrl::fromLocalFile(*m_vodPath);
    return std::nullopt;
}

void LiveController::refreshCameras()
{
    // The V4L2 system is made at the first refresh, and only if the options brought no camera
    // system of their own.
    if (!m_options.cameraSystem)
        m_options.cameraSystem = std::make_shared<V4l2CameraSystem>();
    QList<CameraOption> cameras;
    for (const CameraDevice& device : m_options.cameraSystem->cameras()) {
        // V4L2 names a laptop's own camera "Integrated …".
        const bool builtIn = device.name.contains(QLatin1String("Integrated"), Qt::CaseInsensitive)
            || device.id.contains(QLatin1String("Integrated"), Qt::CaseInsensitive);
        cameras.append({device.id, device.name, builtIn});
    }
    if (cameras == m_cameras)
        return;
    m_cameras = std::move(cameras);
    emit camerasChanged();
}

QCoro::Task<> LiveController::toggleMicMute()
{
    m_isMicMuted = !m_isMicMuted;
    emit isMicMutedChanged(m_isMicMuted);
    applyMicMute();
    co_return;
}

// Changes the mute flag of track 0, the microphone, in a copy of each mixer's settings, so their
// other audio settings carry over. It also runs before a mixer starts, so a mute chosen earlier
// holds from the first sound.
void LiveController::applyMicMute()
{
    for (const auto& mixer : {m_mixer, m_verticalMixer}) {
        if (!mixer)
            continue;
        MixerAudioSettings audio = mixer->audioSettings();
        audio.tracks[0].isMuted = m_isMicMuted;
        try {
            mixer->setAudioSettings(audio);
        } catch (const std::exception&) {
        }
    }
}

// Ends the stream, then a recording, then the preview. Each flag is read after the step before it
// has finished, so work already done there is not repeated.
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
