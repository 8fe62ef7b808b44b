#pragma once

// Helpers shared by the media benchmark programs: the ffmpeg command as the
// reference, the best of several runs of a piece of work, the test file.

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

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

// The ffmpeg command with `arguments`, as a shell takes it, to print.
inline QString ffmpegCommandLine(const QStringList& arguments)
{
    QStringList out{QStringLiteral("ffmpeg")};
    for (const QString& a : arguments)
        out << (a.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9_./:=+-]"))) ? QLatin1Char('"') + a + QLatin1Char('"') : a);
    return out.join(QLatin1Char(' '));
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

// The file a media benchmark reads: the one named on the command line, or
// else a 10 s 1080 × 1920 H.264 file (30 frames per second, a key frame
// every 2 s) made in `scratch`. Empty when making it failed.
inline QString benchVideo(int argc, char** argv, const QTemporaryDir& scratch)
{
    if (argc > 1)
        return QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString path = scratch.filePath("bench-1080x1920.mp4");
    std::printf("making %s ...\n", qPrintable(path));
    if (!runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1080x1920:r=30:d=10", "-c:v", "libx264", "-preset", "veryfast", "-g",
            "60", "-pix_fmt", "yuv420p", path}))
        return {};
    return path;
}

// Processor seconds (user and system) used so far by this process
// (RUSAGE_SELF), or by its finished children (RUSAGE_CHILDREN).
inline double processorSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto inSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return inSeconds(usage.ru_utime) + inSeconds(usage.ru_stime);
}

} // namespace olvo::bench
