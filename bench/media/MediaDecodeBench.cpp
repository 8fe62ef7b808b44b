// Sequential and random-access decoding through the frame readers, against
// the ffmpeg command decoding the same file in the same run.
//
//   olvo-bench-media [FILE]
//
// Without FILE it makes a 10 s 1080 × 1920 H.264 file (30 frames per second,
// a key frame every 2 s) in a temporary folder.

#include "platform/media/AssetFrameReader.h"
#include "platform/media/CompositionFrameReader.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaComposition.h"
#include "support/BenchTiming.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace olvo;

using olvo::bench::best;
using olvo::bench::runFfmpeg;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString path = bench::benchVideo(argc, argv, scratch);
    if (path.isEmpty())
        return 1;

    const auto asset = std::make_shared<MediaAsset>(QUrl::fromLocalFile(path));
    const std::vector<MediaTrack> tracks = asset->tracks(MediaType::video);
    if (tracks.empty()) {
        std::fprintf(stderr, "no video track in %s\n", qPrintable(path));
        return 1;
    }
    const MediaTrack& track = tracks.front();
    const double fps = track.nominalFrameRate > 0 ? track.nominalFrameRate : 30;
    const double duration = track.timeRange.duration.seconds();
    const int frames = int(duration * fps + 0.5);
    std::printf("file: %s, %d x %d, %.3f fps, %d frames, %.3f s\n", qPrintable(path), track.naturalSize.width(),
        track.naturalSize.height(), fps, frames, duration);
    auto timeOf = [&](int frame) { return MediaTime::fromSeconds(frame / fps, 90000); };

    // The reference: the ffmpeg command decoding every frame and dropping
    // it, and the same converting each frame to BGRA as the readers do.
    double reference = 1e300;
    double referenceBgra = 1e300;
    for (int i = 0; i < 3; ++i) {
        double seconds = 0;
        if (!runFfmpeg({"-i", path, "-f", "null", "-"}, &seconds))
            return 1;
        reference = std::min(reference, seconds);
        if (!runFfmpeg({"-i", path, "-vf", "format=bgra", "-f", "null", "-"}, &seconds))
            return 1;
        referenceBgra = std::min(referenceBgra, seconds);
    }

    // Every frame in order through one asset reader, as BGRA.
    const double sequential = best(3, [&] {
        AssetFrameReader reader(asset, track.trackID);
        for (int f = 0; f < frames; ++f)
            reader.frameAt(timeOf(f));
    });

    // The same through a composition holding the whole file on one track.
    auto composition = std::make_shared<MediaComposition>();
    composition->addTrack(MediaType::video)->insertTimeRange(track.timeRange, asset, track.trackID, MediaTime::zero());
    const double viaComposition = best(3, [&] {
        CompositionFrameReader reader(composition);
        for (int f = 0; f < frames; ++f)
            reader.frame(1, timeOf(f));
    });

    // Random seeks: each read lands somewhere else in the file.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, frames - 1);
    std::vector<double> seeks;
    {
        AssetFrameReader reader(asset, track.trackID);
        reader.frameAt(MediaTime::zero());
        for (int i = 0; i < 30; ++i) {
            const int frame = pick(random);
            QElapsedTimer timer;
            timer.start();
            reader.frameAt(timeOf(frame));
            seeks.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(seeks.begin(), seeks.end());
    double seekSum = 0;
    for (double s : seeks)
        seekSum += s;

    // Reversed: the last 2 s frame by frame backwards.
    const int backFrames = std::min(frames, int(2 * fps));
    AssetFrameReader backwards(asset, track.trackID);
    const double reversed = best(1, [&] {
        for (int f = frames - 1; f >= frames - backFrames; --f)
            backwards.frameAt(timeOf(f));
    });

    std::printf("ffmpeg -i FILE -f null -            %8.3f s  %7.1f frames/s  (reference)\n", reference, frames / reference);
    std::printf("ffmpeg ... -vf format=bgra          %8.3f s  %7.1f frames/s\n", referenceBgra, frames / referenceBgra);
    std::printf("asset reader, sequential BGRA       %8.3f s  %7.1f frames/s  ratio %.2f x ffmpeg\n", sequential,
        frames / sequential, sequential / reference);
    std::printf("composition reader, sequential      %8.3f s  %7.1f frames/s  ratio %.2f x ffmpeg\n", viaComposition,
        frames / viaComposition, viaComposition / reference);
    std::printf("random seek (30 reads)              median %.1f ms, mean %.1f ms, worst %.1f ms\n", seeks[seeks.size() / 2],
        seekSum / double(seeks.size()), seeks.back());
    std::printf("reversed, last %d frames             %8.3f s  %7.1f frames/s  (%lld decoded, %lld seeks)\n", backFrames,
        reversed, backFrames / reversed, static_cast<long long>(backwards.statistics().framesDecoded),
        static_cast<long long>(backwards.statistics().seeks));
    return 0;
}
