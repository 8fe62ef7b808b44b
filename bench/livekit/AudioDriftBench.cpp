// How the live mixer follows the clocks of its audio inputs. The test
// services' PulseAudio gets pipe sources whose clock is this program's
// writer: a 44.1 kHz source running a little fast (as a sound card's crystal
// does), a 48 kHz one 0.1 % fast and a 48 kHz one 0.1 % slow, each carrying
// a steady 440 Hz tone. One media mixer records each on a track of its own
// for the run (5 minutes unless told), with a busy loop on every processor
// when asked (--hog). For every 10 ms block of each track the tone's phase
// is fitted; a step of the phase against its trend is a sample dropped or
// repeated (a step of 48 samples is a millisecond lost). Also: blocks that
// fell silent, the jumps the mixer counted, and how long after its end each
// block of the mix was handed over.
//
//   olvo-bench-audio-drift [--seconds N] [--hog] [--ppm44 P] [--ppm48 P]

#include "LiveKitSound.h"

#include "platform/audio/AudioDevice.h"
#include "platform/livekit/MediaMixer.h"
#include "platform/livekit/MixerOutput.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace olvo;
using namespace olvo::bench;
using Clock = std::chrono::steady_clock;

constexpr double toneHz = 440;
constexpr double amplitude = 0.5;
constexpr int mixRate = 48000;
constexpr std::size_t blockFrames = 480;

// One pipe source and the writer that is its clock: it writes the tone at
// `rate` × (1 + ppm ÷ 10⁶) frames a second of this machine's clock,
// catching up at once after it was kept waiting.
class PipeTone {
public:
    PipeTone(QString name, int rate, double ppm, const QString& dir)
        : m_name(std::move(name))
        , m_rate(rate)
        , m_ppm(ppm)
        , m_fifo(QDir(dir).filePath(m_name + QStringLiteral(".fifo")))
    {
    }

    ~PipeTone() { stop(); }

    bool load()
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
            {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                QStringLiteral("source_name=") + m_name, QStringLiteral("file=") + m_fifo,
                QStringLiteral("format=float32le"), QStringLiteral("rate=%1").arg(m_rate), QStringLiteral("channels=2"),
                QStringLiteral("source_properties=device.description=") + m_name});
        if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0) {
            std::fprintf(stderr, "pactl could not load %s: %s\n", qPrintable(m_name), pactl.readAllStandardError().constData());
            return false;
        }
        m_fd = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY);
        if (m_fd < 0)
            return false;
        m_thread = std::thread([this] { write(); });
        return true;
    }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    const QString& name() const { return m_name; }
    int rate() const { return m_rate; }
    double ppm() const { return m_ppm; }

private:
    void write()
    {
        const double perSecond = m_rate * (1 + m_ppm * 1e-6);
        const int64_t prefill = m_rate / 50;
        const Clock::time_point start = Clock::now();
        int64_t sent = 0;
        std::vector<float> chunk;
        while (!m_stop) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const int64_t due = prefill + int64_t(elapsed * perSecond);
            if (due > sent) {
                const auto frames = std::size_t(due - sent);
                chunk.resize(frames * 2);
                for (std::size_t i = 0; i < frames; ++i) {
                    const double t = double(sent + int64_t(i)) / m_rate;
                    const auto value = float(amplitude * std::sin(2 * M_PI * toneHz * std::fmod(t, 1.0)));
                    chunk[2 * i] = chunk[2 * i + 1] = value;
                }
                const char* bytes = reinterpret_cast<const char*>(chunk.data());
                std::size_t left = chunk.size() * sizeof(float);
                while (left > 0 && !m_stop) {
                    const ssize_t put = ::write(m_fd, bytes, left);
                    if (put <= 0)
                        return;
                    bytes += put;
                    left -= std::size_t(put);
                }
                sent = due;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    QString m_name;
    int m_rate;
    double m_ppm;
    QString m_fifo;
    int m_fd = -1;
    std::atomic<bool> m_stop {false};
    std::thread m_thread;
};

// The tone's phase in every block of a track, fitted by least squares
// (cosine, sine and a constant), and the steps of that phase against the
// trend of the blocks before.
class PhaseSteps {
public:
    void add(const float* interleaved, std::size_t frames)
    {
        const double w = 2 * M_PI * toneHz / mixRate;
        double s[3][3] = {};
        double r[3] = {};
        for (std::size_t i = 0; i < frames; ++i) {
            const double basis[3] = {std::cos(w * double(i)), std::sin(w * double(i)), 1};
            const double x = interleaved[2 * i];
            for (int a = 0; a < 3; ++a) {
                r[a] += basis[a] * x;
                for (int b = 0; b < 3; ++b)
                    s[a][b] += basis[a] * basis[b];
            }
        }
        double c[3];
        solve(s, r, c);
        const double level = std::hypot(c[0], c[1]);
        ++m_blocks;
        if (level < amplitude / 2) {
            if (m_sounding)
                ++m_silent;
            m_havePrevious = false;
            return;
        }
        if (!m_sounding) {
            m_sounding = true;
            m_firstSound = m_blocks;
        }
        const double phase = std::atan2(-c[1], c[0]);
        if (m_havePrevious) {
            // The advance beyond a 440 Hz tone's, in samples.
            const double advance = std::remainder(phase - m_previous - w * double(frames), 2 * M_PI) / w;
            // The first two seconds of sound settle; then each advance is
            // held against the median of the 50 before.
            if (m_blocks - m_firstSound > 200 && m_recent.size() == 50) {
                std::vector<double> sorted(m_recent.begin(), m_recent.end());
                std::nth_element(sorted.begin(), sorted.begin() + 25, sorted.end());
                const double step = advance - sorted[25];
                if (std::abs(step) > 0.5) {
                    ++m_steps;
                    m_sizes[int(std::lround(step))] += 1;
                    m_recent.clear(); // a new trend from here
                }
            }
            m_recent.push_back(advance);
            if (m_recent.size() > 50)
                m_recent.erase(m_recent.begin());
            m_trend = advance;
        }
        m_previous = phase;
        m_havePrevious = true;
    }

    int steps() const { return m_steps; }
    int silentBlocks() const { return m_silent; }
    double soundingSeconds() const { return m_sounding ? double(m_blocks - m_firstSound) * 0.01 : 0; }
    // The tone's frequency in the mix against 440 Hz at the end, parts per million.
    double trendPpm() const { return m_trend / double(blockFrames) * 1e6; }
    QString sizes() const
    {
        QStringList out;
        for (const auto& [size, count] : m_sizes)
            out << QStringLiteral("%1×%2").arg(count).arg(size);
        return out.isEmpty() ? QStringLiteral("-") : out.join(QLatin1Char(' '));
    }

private:
    static void solve(double m[3][3], const double r[3], double x[3])
    {
        double a[3][4];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                a[i][j] = m[i][j];
            a[i][3] = r[i];
        }
        for (int col = 0; col < 3; ++col) {
            int pivot = col;
            for (int row = col + 1; row < 3; ++row)
                if (std::abs(a[row][col]) > std::abs(a[pivot][col]))
                    pivot = row;
            std::swap(a[col], a[pivot]);
            for (int row = 0; row < 3; ++row) {
                if (row == col)
                    continue;
                const double f = a[row][col] / a[col][col];
                for (int k = col; k < 4; ++k)
                    a[row][k] -= f * a[col][k];
            }
        }
        for (int i = 0; i < 3; ++i)
            x[i] = a[i][3] / a[i][i];
    }

    int64_t m_blocks = 0;
    int64_t m_firstSound = 0;
    bool m_sounding = false;
    int m_silent = 0;
    bool m_havePrevious = false;
    double m_previous = 0;
    double m_trend = 0;
    std::vector<double> m_recent;
    int m_steps = 0;
    std::map<int, int> m_sizes;
};

class PhaseOutput : public MixerOutput {
public:
    explicit PhaseOutput(std::vector<int> tracks)
        : m_tracks(std::move(tracks))
    {
    }
    void mixerVideoFrame(const BgraImage&, double) override {}
    std::vector<int> mixerAudioTracks() const override { return m_tracks; }
    void mixerAudio(int track, const float* interleaved, std::size_t frames, double) override
    {
        std::lock_guard lock(m_mutex);
        m_phases[track].add(interleaved, frames);
    }
    PhaseSteps phases(int track) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_phases.find(track);
        return found == m_phases.end() ? PhaseSteps() : found->second;
    }

private:
    std::vector<int> m_tracks;
    mutable std::mutex m_mutex;
    std::map<int, PhaseSteps> m_phases;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int duration = 300;
    double ppm44 = 60;
    double ppm48 = 1000;
    const QStringList args = app.arguments();
    const bool hogging = args.contains(QStringLiteral("--hog"));
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--seconds")
            duration = std::max(10, args[i + 1].toInt());
        else if (args[i] == u"--ppm44")
            ppm44 = args[i + 1].toDouble();
        else if (args[i] == u"--ppm48")
            ppm48 = args[i + 1].toDouble();
    }
    QTemporaryDir scratch;
    const QString state = scratch.filePath(QStringLiteral("services"));
    QDir().mkpath(state);
    const QString script = QStringLiteral(OLVO_SOURCE_DIR "/scripts/test-services.sh");
    const QMap<QString, QString> values = startTestService(QStringLiteral("pulse"), state);
    if (values.isEmpty())
        return 1;
    for (auto value = values.begin(); value != values.end(); ++value)
        qputenv(value.key().toUtf8().constData(), value.value().toUtf8());

    int status = 0;
    {
        std::vector<std::unique_ptr<PipeTone>> tones;
        tones.push_back(std::make_unique<PipeTone>(QStringLiteral("tone44"), 44100, ppm44, scratch.path()));
        tones.push_back(std::make_unique<PipeTone>(QStringLiteral("tone48fast"), 48000, ppm48, scratch.path()));
        tones.push_back(std::make_unique<PipeTone>(QStringLiteral("tone48slow"), 48000, -ppm48, scratch.path()));
        for (auto& tone : tones)
            if (!tone->load())
                return 1;

        std::unique_ptr<CpuHog> hog;
        if (hogging)
            hog = std::make_unique<CpuHog>(QThread::idealThreadCount());

        MediaMixer mixer;
        std::vector<int> tracks;
        for (std::size_t i = 0; i < tones.size(); ++i) {
            AudioDevice device;
            device.name = tones[i]->name();
            device.kind = AudioDevice::Kind::source;
            mixer.attachAudio(device, int(i));
            tracks.push_back(int(i));
        }
        auto phases = std::make_shared<PhaseOutput>(tracks);
        auto lag = std::make_shared<AudioLagProbe>();
        mixer.addOutput(phases);
        mixer.addOutput(lag);
        lag->markStart();
        mixer.start();
        std::printf("audio drift: %d s, %s\n", duration,
                    hogging ? qPrintable(QStringLiteral("a busy loop on each of %1 processors").arg(hog->count()))
                            : "no other load");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(duration));
        mixer.stop();
        const MediaMixer::Statistics statistics = mixer.statistics();
        hog.reset();

        std::printf("  %-11s %6s %9s %8s %7s %6s %10s  %s\n", "source", "rate", "clock ppm", "sounding", "steps",
                    "silent", "mix ppm", "step sizes (count×samples)");
        for (std::size_t i = 0; i < tones.size(); ++i) {
            const PhaseSteps steps = phases->phases(int(i));
            std::printf("  %-11s %6d %9.0f %7.1fs %7d %6d %10.0f  %s\n", qPrintable(tones[i]->name()), tones[i]->rate(),
                        tones[i]->ppm(), steps.soundingSeconds(), steps.steps(), steps.silentBlocks(),
                        steps.trendPpm(), qPrintable(steps.sizes()));
            if (steps.soundingSeconds() < duration / 2.0)
                status = 1;
        }
        const AudioLagProbe::Figures lags = lag->figures();
        std::printf("  mix handed over after its end: median %.1f ms, p99 %.1f ms, longest %.1f ms (%zu blocks)\n",
                    lags.median * 1000, lags.p99 * 1000, lags.longest * 1000, lags.blocks);
        std::printf("  jumps after a gap: %lld\n", (long long)statistics.audioResyncs);
        for (auto& tone : tones)
            tone->stop();
    }
    QProcess::execute(script, {"stop", "pulse", state});
    return status;
}
