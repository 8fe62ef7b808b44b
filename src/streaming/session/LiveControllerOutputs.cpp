// A running stream's outputs: switching destinations on and off, dropped
// connections, and the ticker of the elapsed time and the bit rates.
#include "streaming/session/LiveController.h"

#include "platform/livekit/LiveStream.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/StreamSession.h"
#include "platform/livekit/StreamRecorder.h"
#include "streaming/control/Published.h"

#include <QFileInfo>

#include <algorithm>

#include <qcoro/qcorofuture.h>

namespace olvo {

QCoro::Task<> LiveController::runStartOutput(StreamDestination destination)
{
    if (m_phase != Phase::live || m_connections.count(destination.id))
        co_return;
    QList<Output> outputs;
    for (const Output& output : m_outputs) {
        if (output.id != destination.id)
            outputs.append(output);
    }
    outputs.append({destination.id, destination.displayName(), destination.platform, Output::State::connecting(), 0});
    setOutputs(std::move(outputs));
    { auto awaited = connectDestination(destination); co_await awaited; }
    for (const Output& output : m_outputs) {
        if (output.id == destination.id) {
            if (output.state.kind == Output::State::Kind::failed && !output.state.message.isEmpty())
                setMessage(destination.displayName() + QStringLiteral(": ") + output.state.message);
            break;
        }
    }
}

QCoro::Task<> LiveController::runStopOutput(StreamDestination destination)
{
    // An attempt still under way for it ends without going live.
    if (auto attempt = m_attempts.find(destination.id); attempt != m_attempts.end()) {
        attempt->second->cancelled = true;
        m_attempts.erase(attempt);
    }
    if (m_connections.count(destination.id)) {
        if (m_connections.size() == 1 && m_phase == Phase::live) {
            { auto awaited = stopLive(); co_await awaited; }
            co_return;
        }
        { auto awaited = disconnectDestination(destination.id, nullptr); co_await awaited; }
    }
    QList<Output> outputs;
    for (const Output& output : m_outputs) {
        if (output.id != destination.id)
            outputs.append(output);
    }
    setOutputs(std::move(outputs));
}

void LiveController::handleDisconnect(const QUuid& id, const std::shared_ptr<StreamSession>& session)
{
    // Only a drop of the connection that is open now counts; one that
    // drops while the stream is still connecting is closed as well, and the
    // go-live decides by what is left.
    if (m_phase != Phase::live && m_phase != Phase::connecting)
        return;
    const auto found = m_connections.find(id);
    if (found == m_connections.end() || !session || found->second.session != session)
        return;
    setOutputState(id, Output::State::failed(QStringLiteral("Disconnected")));
    dropConnection(id, session);
}

QCoro::Task<> LiveController::dropConnection(QUuid id, std::shared_ptr<StreamSession> session)
{
    const bool wasLive = m_phase == Phase::live;
    { auto awaited = disconnectDestination(id, session); co_await awaited; }
    if (!wasLive)
        co_return;
    if (m_connections.empty() && m_phase == Phase::live) {
        setPhaseValue(Phase::idle);
        m_liveDestination.reset();
        stopTicker();
        // The stream has ended: its rows go with it (the message says why).
        setOutputs({});
        { auto awaited = syncOverlays(); co_await awaited; }
        // Only a recording that runs on is worth a word about it.
        setMessage(m_isRecording
                       ? QStringLiteral("Stream disconnected. Recording is still running — stop it to edit the VOD.")
                       : QStringLiteral("Stream disconnected. The stream has ended."));
        co_return;
    }
    if (m_phase != Phase::live)
        co_return;
    QString name = QStringLiteral("A destination");
    for (const Output& output : m_outputs) {
        if (output.id == id) {
            name = output.name;
            break;
        }
    }
    setMessage(name + QStringLiteral(" disconnected. The other outputs are still live."));
}

void LiveController::startTicker()
{
    m_paceClock.start();
    m_lost.reset();
    publish(this, m_droppedFrames, int64_t(0), &LiveController::droppedFramesChanged);
    m_ticker.start();
}

void LiveController::stopTicker()
{
    if (!m_ticker.isActive())
        return;
    // A recording that runs on keeps its figures coming.
    if (!m_isRecording)
        m_ticker.stop();
    // The last tick: the elapsed time once more, the bit rates of what is left.
    tickStream();
}

void LiveController::tick()
{
    if (m_phase == Phase::live)
        tickStream();
    if (m_isRecording)
        tickRecording();
    else if (m_phase != Phase::live)
        m_ticker.stop();
}

namespace {

// The pictures an output's own encoder and connection dropped.
int64_t ownDroppedOf(const LiveStream::PictureCounts& pictures)
{
    return pictures.droppedByEncoder + pictures.droppedByConnection;
}

} // namespace

void LiveController::tickStream()
{
    if (!m_startedAt)
        return;
    setElapsed(double(m_startedAt->msecsTo(QDateTime::currentDateTime())) / 1000.0);
    int total = 0;
    QList<Output> outputs = m_outputs;
    const double now = double(m_paceClock.nsecsElapsed()) / 1e9;
    for (auto& [id, connection] : m_connections) {
        const int kbps = int(connection.stream->currentVideoSettings().bitRate / 1000);
        total += kbps;
        // The pictures of this output: the mixer's frames that never came
        // count against every output of that mixer.
        const LiveStream::PictureCounts pictures = connection.stream->pictureCounts();
        const int64_t mixerDropped = connection.mixer ? connection.mixer->statistics().framesDropped : 0;
        // An output's pace and losses count from the first picture it sent:
        // what the start-up itself cost (the encoder opening, the first
        // connection) is no picture a viewer missed.
        if (pictures.encoded > 0) {
            if (!connection.ownDroppedBefore)
                connection.ownDroppedBefore = ownDroppedOf(pictures);
            const int64_t ownDropped = std::max<int64_t>(0, ownDroppedOf(pictures) - *connection.ownDroppedBefore);
            m_lost.sample(id, connection.mixer.get(), mixerDropped, ownDropped);
            connection.pace.add(now, pictures.encoded, mixerDropped + ownDropped);
        }
        for (Output& output : outputs) {
            if (output.id == id) {
                output.kbps = kbps;
                output.fps = connection.pace.framesPerSecond();
                output.droppedFrames = connection.pace.dropped();
                output.fallingBehind = connection.pace.isFallingBehind(m_settings.frameRate);
                break;
            }
        }
    }
    setOutputs(std::move(outputs));
    setKbps(total);
    publish(this, m_droppedFrames, m_lost.total(), &LiveController::droppedFramesChanged);
}

void LiveController::tickRecording()
{
    if (!m_recordingStartedAt || !m_vodPath)
        return;
    RecordingFigures figures;
    figures.elapsed = double(m_recordingStartedAt->msecsTo(QDateTime::currentDateTime())) / 1000.0;
    // The files grow a fragment at a time: the average over the whole
    // recording reads steadily.
    qint64 bytes = QFileInfo(*m_vodPath).size();
    if (m_verticalVODPath)
        bytes += QFileInfo(*m_verticalVODPath).size();
    if (figures.elapsed > 0)
        figures.kbps = int(double(bytes) * 8 / 1000 / figures.elapsed);
    const int64_t mixerDropped = m_mixer ? m_mixer->statistics().framesDropped - m_recordingMixerDropsAtStart : 0;
    const int64_t recorderDropped = m_recorder ? m_recorder->droppedFrames() : 0;
    const int64_t composited = m_mixer ? m_mixer->statistics().framesComposited : 0;
    m_recordingPace.add(double(m_paceClock.nsecsElapsed()) / 1e9, composited - recorderDropped,
                        std::max<int64_t>(0, mixerDropped) + recorderDropped);
    figures.fps = m_recordingPace.framesPerSecond();
    figures.droppedFrames = std::max<int64_t>(0, mixerDropped) + recorderDropped;
    publish(this, m_recordingFigures, figures, &LiveController::recordingFiguresChanged);
}

} // namespace olvo
