#pragma once

// The sound side of the live-kit benchmark: a microphone that plays a tone
// from the test services' PulseAudio, a plain ffmpeg capture of it as the
// reference, a processor hog on every core, and what the files hold.

#include "platform/livekit/MixerOutput.h"

#include <QMap>
#include <QProcess>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace olvo::bench {

// Starts `service` of the test services' script with its state in
// `stateDir` and returns the values it published (none when it did not
// start; the caller stops it).
QMap<QString, QString> startTestService(const QString& service, const QString& stateDir);

// A busy loop in one process per processor, for as long as it lives.
class CpuHog {
public:
    explicit CpuHog(int processes);
    ~CpuHog();
    int count() const { return int(m_processes.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// The test services' private PulseAudio, with pacat playing a 440 Hz tone
// into its virtual microphone (another process, as a real microphone's sound
// comes from the server whatever the program does; two seconds queued at the
// server, so that a busy machine does not starve the tone itself). While it
// lives the program's sound connections go to that server.
class ToneMicrophone {
public:
    explicit ToneMicrophone(QString stateDir);
    ~ToneMicrophone();
    bool start();
    // The source to record: the virtual microphone.
    static QString source() { return QStringLiteral("virtual_microphone"); }
    static constexpr double amplitude = 0.5;

private:
    QString m_script;
    QString m_state;
    bool m_started = false;
    QProcess m_player;
};

// A plain `ffmpeg -f pulse` capture of a source into a WAV file.
class ReferenceCapture {
public:
    void start(const QString& source, int seconds, const QString& path);
    bool finish();

private:
    QProcess m_process;
};

// The silent stretches in the first audio stream of a file, from its first
// sound on: runs where no sample reaches `threshold` for longer than
// `minimum` seconds.
struct Silences {
    bool ok = false;
    double firstSound = 0; // seconds into the file
    double sounding = 0;   // seconds from the first sound to the end
    int runs = 0;
    double longest = 0;
    double longestAt = 0; // seconds into the file
    double total = 0;
};
Silences silencesIn(const QString& path, double threshold = 0.02, double minimum = 0.010);

// The time of the first video and the first audio packet of a file (NaN
// where there is none).
struct StreamStarts {
    double video = 0;
    double audio = 0;
};
StreamStarts streamStarts(const QString& path);

// A mixer output that measures how long after its end each block of the
// mix is handed over.
class AudioLagProbe : public MixerOutput {
public:
    // The mixer's clock starts now.
    void markStart() { m_start = std::chrono::steady_clock::now(); }
    void mixerVideoFrame(const BgraImage&, double) override {}
    void mixerAudio(int track, const float* interleaved, std::size_t frames, double time) override;

    struct Figures {
        double median = 0;
        double p99 = 0;
        double longest = 0;
        std::size_t blocks = 0;
    };
    Figures figures() const; // in seconds

private:
    std::chrono::steady_clock::time_point m_start;
    mutable std::mutex m_mutex;
    std::vector<double> m_lags;
};

} // namespace olvo::bench
