// Reading a transport stream whose only key frame is its first, as screen
// recorders write: the time to the first picture at times far from that
// key frame, through a fresh reader each, against the same bytes remuxed to
// MP4 and against the ffmpeg command decoding from the start to the same
// time; then reading on from there, as playback and export do; and how long
// the file takes to probe (import).
//
//   olvo-bench-sparse-keys [FILE.ts]
//
// Without FILE it makes a 300 s 1920 × 1080 H.264 stream at 30 frames per
// second with one key frame in a temporary folder (this takes a while).

#include "platform/media/AssetFrameReader.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaError.h"
#include "support/BenchTiming.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace olvo;

namespace {

double secondsSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

struct Probe {
    std::shared_ptr<MediaAsset> asset;
    double seconds = 0;
    double duration = 0;
};

Probe probe(const QString& path)
{
    Probe p;
    p.asset = std::make_shared<MediaAsset>(QUrl::fromLocalFile(path));
    QElapsedTimer timer;
    timer.start();
    p.duration = p.asset->duration().seconds();
    p.seconds = secondsSince(timer);
    return p;
}

// A fresh reader's first picture at a time: its time, or a negative number
// when it gave none.
double firstPicture(const std::shared_ptr<MediaAsset>& asset, double at, QString* error)
{
    AssetFrameReader reader(asset, 1);
    QElapsedTimer timer;
    timer.start();
    try {
        reader.frameAt(asset->track(1).timeRange.start + MediaTime::fromSeconds(at, 90000));
    } catch (const MediaError& e) {
        *error = QString::fromUtf8(e.what());
        return -1;
    }
    return secondsSince(timer);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    QString ts;
    if (argc > 1) {
        ts = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    } else {
        ts = scratch.filePath("one-key-frame-1920x1080.ts");
        std::printf("making %s ...\n", qPrintable(ts));
        if (!bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=300", "-c:v", "libx264", "-preset", "ultrafast",
                "-x264-params", "keyint=infinite:scenecut=0", "-pix_fmt", "yuv420p", "-f", "mpegts", ts}))
            return 1;
    }
    const QString mp4 = scratch.filePath("remuxed.mp4");
    if (!bench::runFfmpeg({"-i", ts, "-c", "copy", mp4}))
        return 1;

    const Probe tsProbe = probe(ts);
    const Probe mp4Probe = probe(mp4);
    std::printf("file: %s, %.2f MB\n", qPrintable(ts), double(QFileInfo(ts).size()) / 1e6);
    std::printf("import (probe): transport stream %.3f s -> %.2f s long; MP4 %.3f s -> %.2f s long\n", tsProbe.seconds,
        tsProbe.duration, mp4Probe.seconds, mp4Probe.duration);

    std::printf("\nfirst picture through a fresh reader (s; 'none' = no picture)\n");
    std::printf("%8s %14s %14s %18s\n", "at (s)", "transport", "MP4", "ffmpeg from start");
    for (double at : {10.0, 20.0, 40.0, 80.0, 150.0, 200.0, 250.0, 290.0}) {
        if (at >= tsProbe.duration)
            continue;
        QString error;
        const double oursTs = firstPicture(tsProbe.asset, at, &error);
        const double oursMp4 = firstPicture(mp4Probe.asset, at, &error);
        double reference = 0;
        bench::runFfmpeg({"-i", ts, "-ss", QString::number(at), "-frames:v", "1", "-f", "null", "-"}, &reference);
        const auto cell = [](double s) { return s < 0 ? QStringLiteral("none") : QString::number(s, 'f', 3); };
        std::printf("%8.0f %14s %14s %18.3f\n", at, qPrintable(cell(oursTs)), qPrintable(cell(oursMp4)), reference);
        if (oursTs < 0)
            std::printf("         (%s)\n", qPrintable(error));
    }

    // Playing on from 150 s: the next 150 frames (5 s at 30 per second).
    AssetFrameReader reader(tsProbe.asset, 1);
    const MediaTime start = tsProbe.asset->track(1).timeRange.start;
    const double fps = tsProbe.asset->track(1).nominalFrameRate > 0 ? tsProbe.asset->track(1).nominalFrameRate : 30;
    try {
        QElapsedTimer timer;
        timer.start();
        reader.frameAt(start + MediaTime::fromSeconds(150, 90000));
        const double first = secondsSince(timer);
        const int64_t seeks = reader.statistics().seeks;
        timer.restart();
        for (int f = 1; f <= 150; ++f)
            reader.frameAt(start + MediaTime::fromSeconds(150 + f / fps, 90000));
        const double on = secondsSince(timer);
        std::printf("\nplaying on from 150 s: first picture %.3f s, then 150 frames in %.3f s (%.1f frames/s), %lld seeks\n",
            first, on, 150 / on, static_cast<long long>(reader.statistics().seeks - seeks));
    } catch (const MediaError& e) {
        std::printf("\nplaying on from 150 s: %s\n", e.what());
    }
    return 0;
}
