// Going live: one stream session per ready destination, all connecting at
// once, the local recording started before the first of them.
#include "streaming/session/LiveController.h"

#include "streaming/control/StreamKeys.h"
#include "streaming/session/ConnectionErrorMessage.h"
#include "streaming/session/KitCalls.h"
#include "streaming/session/StreamEncoding.h"
#include "platform/livekit/LiveStream.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/SessionBuilderFactory.h"
#include "platform/livekit/StreamSession.h"
#include "platform/rtmp/RtmpSessionFactory.h"

#include <QCoreApplication>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <vector>

namespace olvo {

namespace {

// Set once per process, before the registration itself.
bool isRTMPFactoryRegistered = false;

// Each go-live calls this, so the flag keeps a second start from handing the shared builder
// factory another RtmpSessionFactory. In runGoLive it comes before the connections, which ask that
// factory for their builders.
void registerRtmpFactory()
{
    if (isRTMPFactoryRegistered)
        return;
    isRTMPFactoryRegistered = true;
    SessionBuilderFactory::shared().registerFactory(std::make_shared<RtmpSessionFactory>());
}

bool isChatPlatform(StreamDestination::Platform platform)
{
    return platform == StreamDestination::Platform::twitch || platform == StreamDestination::Platform::youtube;
}

} // namespace

// A reader given in the options answers at once; otherwise the coroutine suspends until the
// keyring replies. The controller can be gone by then, so callers check a QPointer before touching
// members again.
QCoro::Task<std::optional<QString>> LiveController::streamKey(QUuid id) const
{
    if (m_options.readStreamKey)
        co_return m_options.readStreamKey(id);
    co_return co_await readStreamKeyLater(id);
}

// Reads the current rows, so it has to be called before they are cleared. Two failed rows A and B
// give "A: reason" and "B: reason" on separate lines; without a failed row the result is empty.
QString LiveController::failureSummary() const
{
    QStringList lines;
    for (const Output& output : m_outputs) {
        if (output.state.kind == Output::State::Kind::failed)
            lines.append(output.name + QStringLiteral(": ") + output.state.message);
    }
    return lines.join(u'\n');
}

// The map holds the newest attempt per destination. An older one still running keeps its own
// shared pointer, so it sees the cancelled flag at its next check although its entry has been
// replaced.
std::shared_ptr<LiveController::Attempt> LiveController::beginAttempt(const QUuid& id)
{
    auto attempt = std::make_shared<Attempt>();
    if (auto previous = m_attempts.find(id); previous != m_attempts.end())
        previous->second->cancelled = true;
    m_attempts[id] = attempt;
    return attempt;
}

void LiveController::cancelAttempts()
{
    for (auto& [id, attempt] : m_attempts)
        attempt->cancelled = true;
    m_attempts.clear();
}

// Filters the destinations, brings up preview and recording, then connects all at once. Every wait
// can let a stop or another start in, so the state is checked again after each stage before
// anything more is changed.
QCoro::Task<> LiveController::runGoLive(QList<StreamDestination> destinations)
{
    if (m_phase != Phase::idle || destinations.isEmpty())
        co_return;
    QList<StreamDestination> ready;
    const QPointer<LiveController> self(this);
    for (const StreamDestination& destination : destinations) {
        const std::optional<QString> key = co_await streamKey(destination.id);
        if (!self)
            co_return;
        // Only readiness is decided here; the key is not kept, and connectDestination reads it
        // again.
        if (key && destination.ingestURL(*key))
            ready.append(destination);
    }
    // Another start may have come while the keyring answered.
    if (m_phase != Phase::idle)
        co_return;
    if (ready.isEmpty()) {
        setMessage(QStringLiteral("Add a server URL and stream key for %1 first.").arg(destinations.first().displayName()));
        co_return;
    }
    setLastFailures({});
    const quint64 generation = ++m_generation;
    // The number catches what the phase alone would miss: if this run holds 5 and a stop and a new
    // start raise it to 7, the phase is connecting again, yet this run must end.
    auto overtaken = [this, generation] { return generation != m_generation || m_phase != Phase::connecting; };
    setPhaseValue(Phase::connecting);
    // The first ready destination stands unless one has a chat: custom, youtube, twitch picks
    // youtube.
    m_liveDestination = ready.first();
    for (const StreamDestination& destination : ready) {
        if (isChatPlatform(destination.platform)) {
            m_liveDestination = destination;
            break;
        }
    }
    QList<Output> rows;
    for (const StreamDestination& destination : ready)
        rows.append({destination.id, destination.displayName(), destination.platform, Output::State::connecting(), 0});
    setOutputs(std::move(rows));
    registerRtmpFactory();

    // A stream needs its mixers running: the preview starts if it has not.
    if (!m_isPreviewing)
        { auto awaited = startPreview(); co_await awaited; }
    if (!m_isPreviewing || overtaken()) {
        // Only a run that is still current resets the state; after a stop or a newer start, these
        // fields belong to that one.
        if (!overtaken()) {
            setPhaseValue(Phase::idle);
            m_liveDestination.reset();
            setOutputs({});
        }
        co_return;
    }

    auto startedRecordingAwaited = startRecording();
    const bool startedRecording = co_await startedRecordingAwaited;
    if (overtaken()) {
        // Stopped while the recording started: a stream that never went
        // live leaves no file.
        if (startedRecording)
            { auto awaited = finishRecording(false); co_await awaited; }
        co_return;
    }

    // A QCoro task starts running when it is called, so this loop sets all connections going and
    // the next one merely collects them. Attempts of 2 and 5 seconds take about 5 together, not 7.
    std::vector<QCoro::Task<>> attempts;
    attempts.reserve(std::size_t(ready.size()));
    for (const StreamDestination& destination : ready)
        attempts.push_back(connectDestination(destination));
    for (QCoro::Task<>& attempt : attempts)
        co_await attempt;

    if (overtaken()) {
        // Ended by stopLive() while connecting; it closed the connections
        // and finished the recording.
        co_return;
    }
    if (!m_connections.empty()) {
        m_startedAt = QDateTime::currentDateTime();
        setElapsed(0);
        setPhaseValue(Phase::live);
        startTicker();
        { auto awaited = syncOverlays(); co_await awaited; }
        // One connection is enough to be live, so the failures of the others are reported while
        // the stream goes on.
        const QString summary = failureSummary();
        if (!summary.isEmpty())
            setMessage(summary);
        co_return;
    }
    // Nothing connected: what this attempt started is discarded; a
    // recording that ran before it goes on.
    if (startedRecording)
        { auto awaited = finishRecording(false); co_await awaited; }
    setPhaseValue(Phase::idle);
    m_liveDestination.reset();
    // The summary and the failed rows are taken before setOutputs clears the list they come from.
    const QString summary = failureSummary();
    QList<Output> failures;
    for (const Output& output : m_outputs)
        if (output.state.kind == Output::State::Kind::failed)
            failures.append(output);
    setLastFailures(std::move(failures));
    setOutputs({});
    setMessage(summary);
}

// Errors while building, configuring or connecting end in a failed row instead of leaving the
// coroutine, so one bad destination does not keep runGoLive from awaiting the rest.
QCoro::Task<> LiveController::connectDestination(StreamDestination destination)
{
    const QUuid id = destination.id;
    const std::shared_ptr<Attempt> attempt = beginAttempt(id);
    auto fail = [this, id, attempt](const std::exception_ptr& error) {
        if (!attempt->cancelled)
            setOutputState(id, Output::State::failed(connectionErrorMessage(error)));
    };
    // Removes the entry only while it is still this attempt's; a newer attempt for the same
    // destination keeps its own and can still be cancelled.
    auto finishAttempt = [this, id, attempt] {
        if (auto found = m_attempts.find(id); found != m_attempts.end() && found->second == attempt)
            m_attempts.erase(found);
    };

    const QPointer<LiveController> self(this);
    const std::optional<QString> key = co_await streamKey(id);
    if (!self)
        co_return;
    std::shared_ptr<StreamSession> session;
    try {
        // A missing key and an unusable URL both leave this empty and are reported as the same
        // illegal argument.
        const std::optional<QUrl> url = key ? destination.ingestURL(*key) : std::nullopt;
        if (!url)
            throw SessionBuilderError(SessionBuilderError::Kind::illegalArgument);
        SessionBuilder builder = SessionBuilderFactory::shared().makeBuilder(*url);
        builder.setMode(SessionMode::publish);
        session = builder.build();
        if (!session)
            throw SessionBuilderError(SessionBuilderError::Kind::notFound);
    } catch (...) {
        fail(std::current_exception());
        finishAttempt();
        co_return;
    }

    const std::shared_ptr<LiveStream> stream = session->stream();
    // The settings choose both the mixer and the picture size from the dual format and the
    // destination's own format.
    const LiveSettings::OutputFrame frame = m_settings.outputFrame(m_dualFormat, destination.format);
    const std::shared_ptr<MediaMixer> mixer = frame.mixer == LiveFormat::vertical ? m_verticalMixer : m_mixer;
    std::exception_ptr failure;
    try {
        StreamEncoding::configure(*stream, m_settings, frame.size);
        { auto awaited = KitCalls::run([mixer, stream] { mixer->addOutput(stream); }); co_await awaited; }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure || attempt->cancelled) {
        // Nothing of a failed or switched-off attempt stays open.
        { auto awaited = KitCalls::run([mixer, stream] { mixer->removeOutput(stream); }); co_await awaited; }
        { auto awaited = session->close(); co_await awaited; }
        if (failure)
            fail(failure);
        finishAttempt();
        co_return;
    }

    // An entry of the same destination is closed before it is replaced.
    if (m_connections.count(id))
        { auto awaited = disconnectDestination(id, nullptr); co_await awaited; }
    // Entered before connecting, so that a stop can find and close the session while the
    // connection is still being made.
    m_connections[id] = Connection{session, stream, mixer};

    // The callback is handed to the session itself; a strong pointer in it could keep the session
    // alive through its own callback.
    std::weak_ptr<StreamSession> weakSession = session;
    // Queued through the application object, so the controller pointer is tested and used on the
    // GUI thread, whichever thread reports the drop.
    auto onDrop = [self, id, weakSession] {
        QMetaObject::invokeMethod(
            qApp,
            [self, id, weakSession] {
                if (self)
                    self->handleDisconnect(id, weakSession.lock());
            },
            Qt::QueuedConnection);
    };
    try {
        { auto awaited = session->connect(onDrop); co_await awaited; }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        { auto awaited = disconnectDestination(id, session); co_await awaited; }
        fail(failure);
        finishAttempt();
        co_return;
    }
    // The entry may be gone or belong to a newer session. In both cases disconnectDestination
    // returns without closing anything, which is why this session is also closed directly.
    if (attempt->cancelled || !m_connections.count(id) || m_connections[id].session != session) {
        // Switched off or stopped while connecting: it does not go live.
        { auto awaited = disconnectDestination(id, session); co_await awaited; }
        { auto awaited = session->close(); co_await awaited; }
        finishAttempt();
        co_return;
    }
    setOutputState(id, Output::State::live());
    finishAttempt();
}

// Giving the session protects a newer connection of the same destination; null closes whichever is
// there. An unknown id does nothing.
QCoro::Task<> LiveController::disconnectDestination(QUuid id, std::shared_ptr<StreamSession> session)
{
    auto found = m_connections.find(id);
    if (found == m_connections.end())
        co_return;
    if (session && found->second.session != session)
        co_return;
    // The copy shares ownership of session, stream and mixer, keeping them alive for the worker
    // once the entry is erased.
    const Connection connection = found->second;
    // What it dropped stays in the stream's count after it left.
    m_lost.leave(id);
    // Erased before the wait, so a second call during the closing finds no entry and returns.
    m_connections.erase(found);
    // Closing waits for the encoders to hand over their tail: off the GUI
    // thread, which the connection's own work may need meanwhile.
    QFuture<void> closed = KitCalls::run([connection] {
        // The mixer lets go of the stream before the session closes. The wait blocks only the
        // worker, while this coroutine resumes when both are done.
        connection.mixer->removeOutput(connection.stream);
        connection.session->close().waitForFinished();
    });
    co_await closed;
}

} // namespace olvo
