/*
 * Gives the audio tests their surroundings: sinks loaded through pactl, a separate server process,
 * a sine source and a recorder for captured blocks. Clients find the server through PULSE_SERVER,
 * which the private server redirects for its lifetime, so outputs and captures meant for it have
 * to be created after it. The source and the recorder hand out callbacks that store what they see
 * under a mutex, so a test can read it from its own thread.
 */
#include "platform/audio/PulseTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <cmath>
#include <numbers>
#include <thread>

namespace olvo::test {

// Looks only at the variable and contacts no server; an empty value counts as none.
bool havePulseServer()
{
    return !qEnvironmentVariableIsEmpty("PULSE_SERVER");
}

bool runPactl(const QStringList& arguments, QByteArray* output)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    // This is also false when pactl could not be started. In that case, or after 10 s, `output` is
    // left untouched; otherwise it is filled even if pactl reports an error.
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

PrivateNullSink::PrivateNullSink(const QString& name)
{
    // The process id keeps parallel test programs apart, the counter the sinks within one program,
    // as in olvo_audio_test_4711_0.
    static std::atomic<int> counter{0};
    m_name = !name.isEmpty() ? name : QStringLiteral("olvo_audio_test_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter++);
    QByteArray out;
    // On success pactl prints the index of the new module. It is kept for unloading, and while it
    // is empty the sink counts as invalid and the destructor unloads nothing.
    if (runPactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                  QStringLiteral("sink_name=") + m_name, QStringLiteral("rate=48000"), QStringLiteral("channels=2")},
                 &out))
        m_module = QString::fromUtf8(out.trimmed());
}

PrivateNullSink::~PrivateNullSink()
{
    if (!m_module.isEmpty())
        runPactl({QStringLiteral("unload-module"), m_module});
}

struct PrivatePulseServer::Impl {
    // Declared before the process and so destroyed after it: the folder with the socket and the
    // configuration outlives the server.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/olvo-pulse-XXXXXX")};
    QProcess process;
    QByteArray savedServer;
    bool hadServer = false;
};

PrivatePulseServer::PrivatePulseServer()
    : m_impl(std::make_unique<Impl>())
{
    Impl& d = *m_impl;
    // Saved before the first early return, because the destructor restores the variable even when
    // the setup failed.
    d.hadServer = qEnvironmentVariableIsSet("PULSE_SERVER");
    d.savedServer = qgetenv("PULSE_SERVER");
    if (!d.dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString socket = d.dir.filePath(QStringLiteral("native"));
    QFile config(d.dir.filePath(QStringLiteral("server.pa")));
    if (!config.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the configuration");
        return;
    }
    config.write("load-module module-null-sink sink_name=private_sink rate=48000 channels=2\n"
                 "set-default-sink private_sink\n"
                 "load-module module-native-protocol-unix auth-anonymous=1 socket="
                 + socket.toUtf8() + "\n");
    config.close();
    d.process.setProcessChannelMode(QProcess::MergedChannels);
    d.process.start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("-F"), config.fileName(), QStringLiteral("--daemonize=no"),
                     QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                     QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                     QStringLiteral("--log-target=stderr")});
    if (!d.process.waitForStarted(10000)) {
        m_error = QStringLiteral("pulseaudio did not start");
        return;
    }
    // Has to be set before the wait below, since the pactl started there inherits the variable and
    // would otherwise ask another server.
    qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
    // Also stops waiting once the process has ended, so a server that refuses its configuration is
    // reported without using up the 10 s.
    const bool answering = waitFor(
        [&] { return d.process.state() != QProcess::Running || runPactl({QStringLiteral("info")}); }, 10);
    if (!answering || d.process.state() != QProcess::Running)
        m_error = QStringLiteral("pulseaudio does not answer: ") + QString::fromUtf8(d.process.readAll());
}

PrivatePulseServer::~PrivatePulseServer()
{
    kill();
    if (m_impl->hadServer)
        qputenv("PULSE_SERVER", m_impl->savedServer);
    else
        qunsetenv("PULSE_SERVER");
}

bool PrivatePulseServer::isRunning() const
{
    return m_error.isEmpty() && m_impl->process.state() == QProcess::Running;
}

void PrivatePulseServer::pause()
{
    // Without a running process processId() is 0, and a signal sent to 0 would reach the test's
    // own process group.
    if (m_impl->process.state() == QProcess::Running)
        ::kill(pid_t(m_impl->process.processId()), SIGSTOP);
}

void PrivatePulseServer::resume()
{
    if (m_impl->process.state() == QProcess::Running)
        ::kill(pid_t(m_impl->process.processId()), SIGCONT);
}

void PrivatePulseServer::kill()
{
    resume();
    // Makes a second call harmless, as when a test has ended the server and the destructor calls
    // this again.
    if (m_impl->process.state() != QProcess::NotRunning) {
        m_impl->process.kill();
        m_impl->process.waitForFinished(5000);
    }
}

ToneSource::ToneSource(double frequency, double amplitude, int sampleRate, int channels)
    : m_frequency(frequency)
    , m_amplitude(amplitude)
    , m_sampleRate(sampleRate)
    , m_channels(channels)
{
}

AudioOutput::Source ToneSource::source()
{
    // The callback keeps a pointer to this object, so the ToneSource must outlive the output that
    // uses it.
    return [this](float* samples, std::size_t frames, double mediaTime) {
        for (std::size_t i = 0; i < frames; ++i) {
            // The phase comes from the media time, not from a running counter, so successive
            // requests join without a jump and a seek lands on the right phase: frame 24000 of a
            // request at 10 s is at 10.5 s with 48000 Hz.
            const double t = mediaTime + static_cast<double>(i) / m_sampleRate;
            const auto value = static_cast<float>(m_amplitude * std::sin(2 * std::numbers::pi * m_frequency * t));
            for (int c = 0; c < m_channels; ++c)
                samples[i * m_channels + c] = value;
        }
        std::lock_guard lock(m_mutex);
        m_requests.push_back({mediaTime, frames});
    };
}

std::vector<ToneSource::Request> ToneSource::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

double ToneSource::lastEnd() const
{
    std::lock_guard lock(m_mutex);
    if (m_requests.empty())
        return 0;
    // Takes the latest request, not the furthest one, so the result can go back after a flush. A
    // request at 1.5 s for 480 frames at 48000 Hz ends at 1.51.
    return m_requests.back().mediaTime + static_cast<double>(m_requests.back().frames) / m_sampleRate;
}

AudioCapture::Consumer CaptureRecorder::consumer()
{
    return [this](const AudioCapture::Block& block) {
        std::lock_guard lock(m_mutex);
        // A negative value means no block has come yet, so the first may start anywhere. After a
        // block at 480 with 480 frames the next must be at 960; a gap or an overlap clears the
        // flag for good.
        if (m_nextPosition >= 0 && block.position != m_nextPosition)
            m_continuous = false;
        m_nextPosition = block.position + static_cast<int64_t>(block.frames);
        for (std::size_t i = 0; i < block.frames; ++i) {
            const std::size_t at = i * static_cast<std::size_t>(block.channels);
            // Takes the first sample of each frame; 16-bit samples are scaled to the float range,
            // so 16384 becomes 0.5.
            m_samples.push_back(block.floatSamples() ? block.floatSamples()[at]
                                                     : static_cast<float>(block.int16Samples()[at]) / 32768.0f);
        }
        ++m_blocks;
    };
}

std::vector<float> CaptureRecorder::samples() const
{
    std::lock_guard lock(m_mutex);
    return m_samples;
}

// Drops the samples only. The block count and the expected position stay, so continuity is still
// checked across the call.
void CaptureRecorder::clear()
{
    std::lock_guard lock(m_mutex);
    m_samples.clear();
}

// Asks `done` before looking at the time, so a condition that already holds succeeds even with 0
// seconds. It runs on the calling thread, and a slow `done` can stretch the wait past the limit.
bool waitFor(const std::function<bool()>& done, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace olvo::test
