#pragma once

// Timing helpers shared by the benchmark programs: the ffmpeg command as the
// reference, and the best of several runs of a piece of work.

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace olvo::bench {

// Runs ffmpeg quietly; on success stores its wall time in `seconds`.
inline bool runFfmpeg(const QStringList& arguments, double* seconds = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", process.readAll().constData());
        return false;
    }
    if (seconds)
        *seconds = double(timer.nsecsElapsed()) / 1e9;
    return true;
}

// The best of `runs` timings of a piece of work, in seconds.
template <typename Work>
double best(int runs, Work work)
{
    double fastest = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        fastest = std::min(fastest, double(timer.nsecsElapsed()) / 1e9);
    }
    return fastest;
}

} // namespace olvo::bench
