// A running stream's outputs: switching destinations on and off, dropped
// connections, and the ticker of the elapsed time and the bit rates.
#include "streaming/session/LiveController.h"

#include "platform/livekit/LiveStream.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/StreamSession.h"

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
        { auto awaited = syncOverlays(); co_await awaited; }
        setMessage(QStringLiteral("Stream disconnected. Recording is still running — stop it to edit the VOD."));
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
    m_ticker.start();
}

void LiveController::stopTicker()
{
    if (!m_ticker.isActive())
        return;
    m_ticker.stop();
    // The last tick: the elapsed time once more, the bit rates of what is left.
    tick();
}

void LiveController::tick()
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
        connection.pace.add(now, pictures.encoded,
                            mixerDropped + pictures.droppedByEncoder + pictures.droppedByConnection);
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
}

} // namespace olvo
