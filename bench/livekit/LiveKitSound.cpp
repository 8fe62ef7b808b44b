/*
 * Runs outside programs to make, record and inspect sound, and times the blocks a mixer hands
 * over. The tone source starts the service script, puts the values it published into this
 * process's environment and only then launches the player, so that child processes started later,
 * the ffmpeg capture among them, inherit them. Recordings are then judged from what separate
 * ffmpeg and ffprobe runs print. The lag probe keeps its list under a mutex, as blocks may arrive
 * while figures are read.
 */
#include "LiveKitSound.h"

#include <QDir>
#include <QFile>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace olvo::bench {

QMap<QString, QString> startTestService(const QString& service, const QString& stateDir)
{
    QMap<QString, QString> values;
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(OLVO_SOURCE_DIR "/scripts/test-services.sh"), {"start", service, stateDir});
    if (!script.waitForFinished(60000) || script.exitCode() != 0) {
        std::fprintf(stderr, "%s did not start: %s\n", qPrintable(service), script.readAll().constData());
        return values;
    }
    QFile env(QDir(stateDir).filePath(service + QStringLiteral(".env")));
    if (!env.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray& line : env.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        // Cutting at the first '=' keeps later ones in the value: `A=b=c` gives `b=c` for `A`.
        // Lines without a key are dropped.
        if (eq > 0 && !line.startsWith('#'))
            values[QString::fromUtf8(line.left(eq))] = QString::fromUtf8(line.mid(eq + 1));
    }
    return values;
}

CpuHog::CpuHog(int processes)
{
    for (int i = 0; i < processes; ++i) {
        auto process = std::make_unique<QProcess>();
        process->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        // Only a process that started is kept, so count() can be lower than the number asked for.
        if (process->waitForStarted(5000))
            m_processes.push_back(std::move(process));
    }
}

CpuHog::~CpuHog()
{
    for (auto& process : m_processes) {
        process->kill();
        process->waitForFinished(5000);
    }
}

ToneMicrophone::ToneMicrophone(QString stateDir)
    : m_script(QStringLiteral(OLVO_SOURCE_DIR "/scripts/test-services.sh"))
    , m_state(std::move(stateDir))
{
}

ToneMicrophone::~ToneMicrophone()
{
    // The player ends first, while its server still runs; execute() then blocks until the stop
    // script is done.
    if (m_player.state() != QProcess::NotRunning) {
        m_player.kill();
        m_player.waitForFinished(5000);
    }
    if (m_started)
        QProcess::execute(m_script, {"stop", "pulse", m_state});
}

bool ToneMicrophone::start()
{
    // Set before the attempt, so that the destructor runs the stop script even when the start
    // fails part way.
    m_started = true;
    const QMap<QString, QString> values = startTestService(QStringLiteral("pulse"), m_state);
    if (values.isEmpty())
        return false;
    for (auto value = values.begin(); value != values.end(); ++value)
        qputenv(value.key().toUtf8().constData(), value.value().toUtf8());
    // One second of whole periods, played again and again.
    const QString tone = QDir(m_state).filePath(QStringLiteral("tone.raw"));
    QFile file(tone);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // 440 periods fill the 48000 samples exactly, so the repeats join without a click. The peak is
    // 0.5 * 32767, about 16384, which fits int16_t.
    std::vector<int16_t> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 440 * double(i) / 48000)));
    file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * sizeof(int16_t)));
    file.close();
    m_player.start(QStringLiteral("sh"),
        {QStringLiteral("-c"),
            QStringLiteral("while :; do cat '%1'; done | exec pacat --playback --raw --device=virtual_mic --format=s16le "
                           "--rate=48000 --channels=1 --latency-msec=2000 --client-name=tone")
                .arg(tone)});
    // True means that the shell was launched, not that sound has reached the server.
    return m_player.waitForStarted(5000);
}

void ReferenceCapture::start(const QString& source, int seconds, const QString& path)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Returns without waiting for the recording; a failed launch shows up in finish().
    m_process.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "pulse", "-i", source, "-t",
                                                  QString::number(seconds), "-ac", "1", "-ar", "48000", path});
}

bool ReferenceCapture::finish()
{
    // The wait ends after 120 s, so the length given to start() has to stay below that.
    if (!m_process.waitForFinished(120000) || m_process.exitCode() != 0) {
        std::fprintf(stderr, "the reference capture failed: %s\n", m_process.readAll().constData());
        return false;
    }
    return true;
}

Silences silencesIn(const QString& path, double threshold, double minimum)
{
    Silences out;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar",
                                               "48000", "-f", "f32le", "-"});
    QByteArray raw;
    // Output is collected while ffmpeg runs; the read after the loop takes what arrived with its
    // exit.
    while (ffmpeg.state() != QProcess::NotRunning) {
        ffmpeg.waitForReadyRead(1000);
        raw += ffmpeg.readAllStandardOutput();
    }
    raw += ffmpeg.readAllStandardOutput();
    if (ffmpeg.exitCode() != 0 || raw.isEmpty())
        return out;
    const auto* samples = reinterpret_cast<const float*>(raw.constData());
    const std::size_t count = std::size_t(raw.size()) / sizeof(float);
    std::size_t first = 0;
    // Silence before the first sound is not a dropout. A file with no sound at all ends with first
    // == count: ok, but with `sounding` 0.
    while (first < count && std::abs(samples[first]) < threshold)
        ++first;
    out.ok = true;
    out.firstSound = double(first) / 48000;
    out.sounding = double(count - first) / 48000;
    std::size_t run = 0;
    std::size_t at = 0;
    // `at` is the loud sample that ends the run. With 960 quiet samples before sample 48960, the
    // run lasts 0.02 s and starts at (48960 - 960) / 48000 = 1 s. Exactly `minimum` does not
    // count.
    const auto endRun = [&] {
        const double seconds = double(run) / 48000;
        if (seconds > minimum) {
            ++out.runs;
            out.total += seconds;
            if (seconds > out.longest) {
                out.longest = seconds;
                out.longestAt = double(at - run) / 48000;
            }
        }
        run = 0;
    };
    // A quiet sample of the tone lasts a few microseconds: a run of them
    // longer than `minimum` is silence.
    for (std::size_t i = first; i < count; ++i) {
        at = i;
        if (std::abs(samples[i]) < threshold)
            ++run;
        else
            endRun();
    }
    // A run up to the end is where the stream stopped, not a dropout.
    return out;
}

StreamStarts streamStarts(const QString& path)
{
    StreamStarts out {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    for (const char* kind : {"v", "a"}) {
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", QString::fromLatin1(kind) + ":0",
                                                      "-show_entries", "packet=pts_time", "-read_intervals", "%+10",
                                                      "-of", "csv=p=0", path});
        // A timeout, a missing stream or a time that does not parse leaves that kind NaN and does
        // not affect the other.
        if (!ffprobe.waitForFinished(60000))
            continue;
        bool ok = false;
        const QString first = QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed().split('\n').value(0);
        const double time = first.split(',').value(0).toDouble(&ok);
        if (ok)
            (kind[0] == 'v' ? out.video : out.audio) = time;
    }
    return out;
}

void AudioLagProbe::mixerAudio(int track, const float*, std::size_t frames, double time)
{
    if (track != 255)
        return;
    // The clock is read before the lock, so waiting for the mutex adds nothing to the lag. A block
    // of 960 frames at time 2.00 ends at 2.02; handed over at 2.03 it lags 0.01 s. markStart() has
    // to come first.
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::lock_guard lock(m_mutex);
    m_lags.push_back(now - (time + double(frames) / 48000));
}

AudioLagProbe::Figures AudioLagProbe::figures() const
{
    std::vector<double> lags;
    {
        // Copying under the lock and sorting outside it keeps mixerAudio() from waiting for the
        // sort.
        std::lock_guard lock(m_mutex);
        lags = m_lags;
    }
    Figures out;
    if (lags.empty())
        return out;
    std::sort(lags.begin(), lags.end());
    out.blocks = lags.size();
    // An even count takes the upper middle value: of 4 lags, index 2. For 200 lags the p99 is
    // index 198.
    out.median = lags[lags.size() / 2];
    out.p99 = lags[std::min(lags.size() - 1, lags.size() * 99 / 100)];
    out.longest = lags.back();
    return out;
}

} // namespace olvo::bench
