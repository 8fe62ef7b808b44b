// The local recordings of a stream (the main format and, in the dual format,
// the vertical one) and stopping the stream.
#include "streaming/session/LiveController.h"

#include "streaming/session/ConnectionErrorMessage.h"
#include "streaming/session/KitCalls.h"
#include "streaming/session/RecordingFiles.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/Screen.h"
#include "platform/livekit/ScreenActor.h"
#include "platform/livekit/StreamRecorder.h"

#include <qcoro/qcorofuture.h>

#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace olvo {

namespace {

// Records the mixers' output to local files, takes a running stream down and finds recordings that
// an earlier session left behind. startRecording reserves the file names and attaches a recorder
// to the main mixer and, in the dual format, one to the vertical mixer. stopLive closes the
// connections first and then calls finishRecording, which stops the recorders, measures the files
// and either hands them over in m_finished or deletes them. Recorder and file work runs through
// KitCalls::run and is awaited, so controller state can change at each co_await. m_isRecording
// guards against a second start or finish, while m_vodPath and m_verticalVODPath name the files
// still being written.
constexpr double fragmentInterval = 10;
// A file this short or shorter holds nothing worth editing.
constexpr double shortestRecording = 0.5;

// Adds the recorder to the mixer and starts it on `path`; on a failure the
// recorder is taken off the mixer again and the error rethrown. The file
// takes the size the mixer composites now: its encoder is open before the
// first picture and before any destination connects.
void startRecorder(MediaMixer& mixer, const std::shared_ptr<StreamRecorder>& recorder, const QString& path)
{
    // The size is read on the screen's own actor, and result() blocks the calling thread until the
    // actor has answered.
    const QSize size = mixer.screenActor().run([&mixer] { return mixer.screen().size(); }).result();
    mixer.addOutput(recorder);
    try {
        recorder->setMovieFragmentInterval(fragmentInterval);
        recorder->startRecording(path, size);
    } catch (...) {
        mixer.removeOutput(recorder);
        throw;
    }
}

// An empty result means the length couldn't be read, which the callers treat differently from a
// length that is too short.
QFuture<std::optional<double>> measure(const QString& path)
{
    return KitCalls::run([path] { return RecordingFiles::durationOf(path); });
}

} // namespace

// Returns false without a message when no recording is wanted, one is already running or there is
// no mixer. True speaks for the main file alone: a vertical recording that fails to start reports
// its own message and leaves the main one running.
QCoro::Task<bool> LiveController::startRecording()
{
    if (!m_settings.recordsVOD || m_isRecording || !m_mixer)
        co_return false;
    RecordingFiles::Names names;
    std::exception_ptr failure;
    try {
        // An empty folder setting and a negative free-space minimum both select the defaults; a
        // minimum of 0 is passed on as it is.
        const RecordingFiles files(m_options.recordingsFolder.isEmpty() ? RecordingFiles::defaultFolder()
                                                                         : m_options.recordingsFolder,
            m_options.minimumFreeBytes < 0 ? RecordingFiles::defaultMinimumFreeBytes : m_options.minimumFreeBytes);
        names = files.reserve();
        // The job gets its own shared pointers, so the mixer and the recorder outlive it whatever
        // happens to the members meanwhile.
        std::shared_ptr<MediaMixer> mixer = m_mixer;
        std::shared_ptr<StreamRecorder> recorder = m_recorder;
        { auto awaited = KitCalls::run([mixer, recorder, path = names.main] { startRecorder(*mixer, recorder, path); }); co_await awaited; }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setMessage(QStringLiteral("Couldn't start the local recording — ") + connectionErrorMessage(failure));
        co_return false;
    }
    // Recording state is set only once the recorder has started, so a failed start leaves nothing
    // for finishRecording to undo.
    m_vodPath = names.main;
    m_recordingStartedAt = QDateTime::currentDateTime();
    m_recordingPace = {};
    // The mixer's drop counter may already have counted before the recording. With 120 drops here
    // and 125 later, tickRecording charges the recording with 5.
    m_recordingMixerDropsAtStart = m_mixer->statistics().framesDropped;
    m_recordingFigures = {};
    setRecording(true);
    if (m_dualFormat && m_isVerticalMixerRunning)
        { auto awaited = startVerticalRecording(names.vertical); co_await awaited; }
    co_return true;
}

QCoro::Task<> LiveController::startVerticalRecording(QString path)
{
    std::shared_ptr<MediaMixer> mixer = m_verticalMixer;
    std::shared_ptr<StreamRecorder> recorder = m_verticalRecorder;
    std::exception_ptr failure;
    try {
        { auto awaited = KitCalls::run([mixer, recorder, path] { startRecorder(*mixer, recorder, path); }); co_await awaited; }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setMessage(QStringLiteral("Couldn't start the vertical recording — ") + connectionErrorMessage(failure));
        co_return;
    }
    // Set only after a successful start, because stopVerticalRecording takes a path here as the
    // sign that there is a vertical file to finish.
    m_verticalVODPath = path;
}

QCoro::Task<> LiveController::stopLive()
{
    // A call made while another stop is under way returns at once, without waiting for that stop
    // to end.
    if (m_phase != Phase::live && m_phase != Phase::connecting) {
        // A recording that outlived every connection.
        if (m_phase == Phase::idle && m_isRecording)
            { auto awaited = finishRecording(true); co_await awaited; }
        co_return;
    }
    ++m_generation;
    // The phase leaves live before the first co_await, so handleDisconnect ignores connections
    // that drop while they are being closed here.
    setPhaseValue(Phase::stopping);
    // The last tick needs m_startedAt, which is cleared further down. With a recording still
    // running the timer stays on, and tick() stops it once the recording has ended too.
    stopTicker();
    cancelAttempts();
    { auto awaited = disconnectAll(); co_await awaited; }
    { auto awaited = finishRecording(true); co_await awaited; }
    // Cleared only after finishRecording, which reads it as the start time of the recording.
    m_startedAt.reset();
    setElapsed(0);
    setKbps(0);
    setPhaseValue(Phase::idle);
    m_liveDestination.reset();
    setOutputs({});
    { auto awaited = syncOverlays(); co_await awaited; }
}

QCoro::Task<> LiveController::disconnectAll()
{
    // The ids are copied first because closing a connection takes it out of m_connections, which
    // would upset a loop running over the map itself.
    QList<QUuid> ids;
    for (const auto& [id, connection] : m_connections)
        ids.append(id);
    for (const QUuid& id : ids)
        { auto awaited = disconnectDestination(id, nullptr); co_await awaited; }
}

QCoro::Task<> LiveController::finishRecording(bool keep)
{
    if (!m_isRecording)
        co_return;
    // Cleared before the first co_await, so a second call arriving meanwhile returns at the guard
    // above.
    setRecording(false);
    const QDateTime start = m_startedAt.value_or(QDateTime::currentDateTime());
    const double offset = liveOffset();
    m_recordingStartedAt.reset();

    // The recorder leaves the mixer before it is stopped, so the mixer feeds it nothing more while
    // the file is being closed.
    std::shared_ptr<MediaMixer> mixer = m_mixer;
    std::shared_ptr<StreamRecorder> recorder = m_recorder;
    { auto awaited = KitCalls::run([mixer, recorder] { mixer->removeOutput(recorder); }); co_await awaited; }
    // The vertical file is finished before the main recorder stops, so a failure of the main one
    // can't leave it open.
    auto verticalAwaited = stopVerticalRecording(keep);
    const std::optional<QString> vertical = co_await verticalAwaited;

    std::optional<QString> path;
    std::exception_ptr failure;
    try {
        { auto awaited = KitCalls::run([recorder] { return recorder->stopRecording(); }); path = co_await awaited; }
    } catch (...) {
        failure = std::current_exception();
    }
    // Held until the recorder has stopped, so that findLeftRecordings doesn't take the file for a
    // leftover while it is still being closed.
    m_vodPath.reset();
    if (failure) {
        // What reached the files stays there: both are kept.
        setMessage(QStringLiteral("Couldn't finish the local recording — ") + connectionErrorMessage(failure));
        co_return;
    }
    auto secondsAwaited = measure(*path);
    const std::optional<double> seconds = co_await secondsAwaited;
    if (!seconds) {
        // A file the recorder wrote nothing into (no picture reached it)
        // holds nothing to recover.
        if (keep && QFileInfo(*path).size() > 0) {
            // Not measurable is not necessarily lost: the file stays.
            setMessage(QStringLiteral("The recording couldn't be read; it was kept in ")
                + QFileInfo(*path).absolutePath() + u'.');
            co_return;
        }
        // Reached when the recording isn't wanted or the main file is empty. A vertical file is
        // offered only alongside a main one, so it goes too.
        RecordingFiles::remove(*path);
        if (vertical)
            RecordingFiles::remove(*vertical);
        co_return;
    }
    // The finite check matters for infinity, which would pass the comparison alone. A length of
    // exactly 0.5 seconds is discarded, one of 0.6 is kept.
    if (keep && std::isfinite(*seconds) && *seconds > shortestRecording) {
        Recording recording;
        recording.url = QUrl::fromLocalFile(*path);
        recording.duration = *seconds;
        recording.startedAt = start;
        if (vertical)
            recording.verticalURL = QUrl::fromLocalFile(*vertical);
        recording.liveOffset = offset;
        m_finished = recording;
        emit finishedChanged();
        co_return;
    }
    RecordingFiles::remove(*path);
    if (vertical)
        RecordingFiles::remove(*vertical);
}

QCoro::Task<> LiveController::findLeftRecordings()
{
    // The look takes a while: the controller may be gone when it ends.
    const QPointer<LiveController> self(this);
    const QString folder =
        m_options.recordingsFolder.isEmpty() ? RecordingFiles::defaultFolder() : m_options.recordingsFolder;
    // Paths are compared in absolute form, so two spellings of one file still match. The set holds
    // files being written, those already dismissed and those already listed or finished.
    QSet<QString> busy;
    const auto pathOf = [](const QUrl& url) { return QFileInfo(url.toLocalFile()).absoluteFilePath(); };
    for (const std::optional<QString>& path : {m_vodPath, m_verticalVODPath})
        if (path)
            busy.insert(QFileInfo(*path).absoluteFilePath());
    busy.unite(m_offeredLeftRecordings);
    QList<Recording> known = m_leftRecordings;
    if (m_finished)
        known.append(*m_finished);
    for (const Recording& recording : known) {
        busy.insert(pathOf(recording.url));
        if (recording.verticalURL)
            busy.insert(pathOf(*recording.verticalURL));
    }
    // The job captures copies and not the controller, so it can run to its end after the
    // controller is gone.
    auto found = KitCalls::run([folder, busy] {
        QList<Recording> recordings;
        for (const RecordingFiles::Leftover& left : RecordingFiles(folder, 0).leftovers(busy, QDateTime::currentDateTime())) {
            const std::optional<double> seconds = RecordingFiles::durationOf(left.main);
            // Written as a negated comparison so that a NaN length is skipped as well.
            if (!seconds || !(*seconds > shortestRecording))
                continue;
            Recording recording;
            recording.url = QUrl::fromLocalFile(left.main);
            recording.duration = *seconds;
            const QDateTime born = QFileInfo(left.main).birthTime();
            // Not every file system records a birth time. Without one the start is counted back
            // from the last write: written at 20:00:00 with 90.5 seconds of video gives
            // 19:58:29.5.
            recording.startedAt = born.isValid() ? born : left.writtenAt.addMSecs(-qint64(*seconds * 1000));
            // A vertical file that is unreadable counts as 0 seconds and is left out, while the
            // main one is still offered.
            if (left.vertical && RecordingFiles::durationOf(*left.vertical).value_or(0) > shortestRecording)
                recording.verticalURL = QUrl::fromLocalFile(*left.vertical);
            recordings.append(recording);
        }
        return recordings;
    });
    const QList<Recording> recordings = co_await found;
    if (!self)
        co_return;
    bool changed = false;
    for (const Recording& recording : recordings) {
        // Offered meanwhile by another look (or finished since): once only.
        const bool listed = std::any_of(m_leftRecordings.cbegin(), m_leftRecordings.cend(),
                                        [&](const Recording& r) { return r.url == recording.url; });
        // The busy set dates from before the wait, so each result is checked again against the
        // current state, including a recording begun since.
        if (listed || m_offeredLeftRecordings.contains(pathOf(recording.url))
            || (m_finished && m_finished->url == recording.url)
            || (m_vodPath && pathOf(recording.url) == QFileInfo(*m_vodPath).absoluteFilePath()))
            continue;
        m_leftRecordings.append(recording);
        changed = true;
    }
    if (changed)
        emit leftRecordingsChanged();
}

void LiveController::forgetLeftRecording(const QUrl& url)
{
    // Remembered even when the recording isn't listed, so a look already under way can't bring it
    // back.
    m_offeredLeftRecordings.insert(QFileInfo(url.toLocalFile()).absoluteFilePath());
    if (m_leftRecordings.removeIf([&](const Recording& r) { return r.url == url; }) > 0)
        emit leftRecordingsChanged();
}

void LiveController::noteRecordingShown(const QUrl& url)
{
    const QString folder =
        m_options.recordingsFolder.isEmpty() ? RecordingFiles::defaultFolder() : m_options.recordingsFolder;
    RecordingFiles(folder, 0).noteShown(url.toLocalFile(), QDateTime::currentDateTime());
}

// Returns a path only for a file that was closed properly, can be read and is long enough;
// otherwise the main recording goes on without a vertical one.
QCoro::Task<std::optional<QString>> LiveController::stopVerticalRecording(bool keep)
{
    if (!m_verticalVODPath)
        co_return std::nullopt;
    // Cleared before the first co_await, so a second call finds nothing to stop.
    m_verticalVODPath.reset();
    std::shared_ptr<MediaMixer> mixer = m_verticalMixer;
    std::shared_ptr<StreamRecorder> recorder = m_verticalRecorder;
    { auto awaited = KitCalls::run([mixer, recorder] { mixer->removeOutput(recorder); }); co_await awaited; }
    QString path;
    std::exception_ptr failure;
    try {
        { auto awaited = KitCalls::run([recorder] { return recorder->stopRecording(); }); path = co_await awaited; }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setMessage(QStringLiteral("Couldn't finish the vertical recording — ") + connectionErrorMessage(failure));
        co_return std::nullopt;
    }
    auto secondsAwaited = measure(path);
    const std::optional<double> seconds = co_await secondsAwaited;
    if (!seconds) {
        // An unreadable file that has content stays on disk when the recording is to be kept.
        if (!keep || QFileInfo(path).size() == 0)
            RecordingFiles::remove(path);
        co_return std::nullopt;
    }
    if (!(std::isfinite(*seconds) && *seconds > shortestRecording)) {
        RecordingFiles::remove(path);
        co_return std::nullopt;
    }
    // A usable file is returned even when keep is false; finishRecording then deletes it along
    // with the main file it discards.
    co_return path;
}

} // namespace olvo
