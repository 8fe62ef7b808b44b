#include "engine/VoiceoverRecorder.h"
#include "document/StorageFiles.h"
#include "engine/VoiceoverSession.h"
#include "engine/WorkerTask.h"
#include "platform/audio/AudioConnection.h"
#include "platform/system/TemporaryFiles.h"

#include <QFile>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace olvo {

namespace {

constexpr int kLevelIntervalMs = 50;
constexpr double kShortestRecording = 0.1;

// What the worker hands back: a running session or why there is none. The
// session sits in a box that the GUI thread empties, so that the copy the
// future keeps does not hold on to it.
struct Opened {
    std::shared_ptr<std::unique_ptr<VoiceoverSession>> session = std::make_shared<std::unique_ptr<VoiceoverSession>>();
    std::optional<VoiceoverSession::StartError::Kind> failure;
    QString reason;
};

} // namespace

VoiceoverRecorder::VoiceoverRecorder(QObject* parent)
    : VoiceoverRecorder(Options{}, parent)
{
}

VoiceoverRecorder::VoiceoverRecorder(Options options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
    m_levelTimer.setInterval(kLevelIntervalMs);
    connect(&m_levelTimer, &QTimer::timeout, this, &VoiceoverRecorder::updateLevel);
}

VoiceoverRecorder::~VoiceoverRecorder() = default;

float VoiceoverRecorder::levelForDecibels(float decibels)
{
    if (std::isnan(decibels))
        return 0;
    return std::clamp((decibels + 50.0f) / 50.0f, 0.0f, 1.0f);
}

QCoro::Task<bool> VoiceoverRecorder::start()
{
    // One recording at a time: a second start while one runs or starts
    // changes nothing.
    if (m_session || m_starting)
        co_return false;
    m_starting = true;
    const TemporaryFiles* files = m_options.files ? m_options.files : &TemporaryFiles::shared();
    const QString device = m_options.device;
    QPointer<VoiceoverRecorder> self(this);
    // Opening the source waits for the sound server: away from the GUI thread.
    // The work is named before it is awaited: GCC 12 destroys a lambda's
    // captures twice when the lambda is written inside the co_await.
    auto open = [files, device] {
        Opened result;
        try {
            *result.session = std::make_unique<VoiceoverSession>(*files, device);
        } catch (const VoiceoverSession::StartError& error) {
            result.failure = error.kind();
            result.reason = QString::fromStdString(error.what());
        } catch (const std::exception& error) {
            result.failure = VoiceoverSession::StartError::Kind::cannotRecord;
            result.reason = QString::fromStdString(error.what());
        }
        return result;
    };
    QFuture<Opened> opening = runOnWorker(std::move(open));
    const Opened opened = co_await opening;
    std::unique_ptr<VoiceoverSession> session = std::move(*opened.session);
    if (!self)
        co_return false; // gone meanwhile: the session (if any) ends here
    m_starting = false;
    std::optional<VoiceoverSession::StartError::Kind> failure = opened.failure;
    QString reason = opened.reason;
    // It must still record now that the GUI thread takes it over.
    if (!failure && !(session && session->isCapturing())) {
        failure = VoiceoverSession::StartError::Kind::noMicrophone;
        reason = QStringLiteral("the recording stopped as it started");
    }
    if (failure == VoiceoverSession::StartError::Kind::noMicrophone) {
        storage::printDiagnostic(QStringLiteral("Olvo: no microphone could be opened: ") + reason);
        if (!m_permissionDenied) {
            m_permissionDenied = true;
            emit permissionDeniedChanged(true);
        }
        co_return false; // the session ends here, and takes its file with it
    }
    if (failure) {
        storage::printDiagnostic(QStringLiteral("Voiceover start failed: ") + reason);
        co_return false;
    }
    m_session = std::move(session);
    setRecording(true);
    m_levelTimer.start();
    co_return true;
}

QCoro::Task<> VoiceoverRecorder::lookForMicrophone()
{
    if (!m_permissionDenied || m_looking || m_session || m_starting)
        co_return;
    m_looking = true;
    QPointer<VoiceoverRecorder> self(this);
    auto look = [device = m_options.device] {
        try {
            AudioConnection::Options options;
            options.timeout = 2;
            const AudioDeviceList devices = AudioConnection::connect(options)->devices();
            return device.isEmpty() ? !devices.microphones().empty() : devices.findSource(device) != nullptr;
        } catch (const std::exception&) {
            return false;
        }
    };
    QFuture<bool> looking = runOnWorker(std::move(look));
    const bool found = co_await looking;
    if (!self)
        co_return;
    m_looking = false;
    if (found && m_permissionDenied) {
        m_permissionDenied = false;
        emit permissionDeniedChanged(false);
    }
}

std::optional<VoiceoverRecorder::Recording> VoiceoverRecorder::stop()
{
    if (!m_session)
        return std::nullopt;
    const std::unique_ptr<VoiceoverSession> session = std::move(m_session);
    const QString path = session->path();
    bool complete = true;
    try {
        session->finish();
    } catch (const std::exception& error) {
        storage::printDiagnostic(QStringLiteral("Olvo: the voiceover could not be saved: ") + QString::fromStdString(error.what()));
        complete = false;
    }
    // Read once the capture has stopped: the file holds every frame up to
    // the stop, and so does the length given with it.
    const double duration = session->duration();
    setRecording(false);
    setLevel(0);
    m_levelTimer.stop();
    if (!complete)
        return std::nullopt;
    if (!(duration > kShortestRecording)) {
        QFile::remove(path);
        return std::nullopt;
    }
    return Recording{QUrl::fromLocalFile(path), duration};
}

void VoiceoverRecorder::updateLevel()
{
    if (m_session)
        setLevel(levelForDecibels(m_session->averagePowerDecibels()));
}

void VoiceoverRecorder::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    emit isRecordingChanged(recording);
}

void VoiceoverRecorder::setLevel(float level)
{
    if (m_level == level)
        return;
    m_level = level;
    emit levelChanged(level);
}

} // namespace olvo
