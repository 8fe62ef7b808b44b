// Sequential and random-access decoding through the frame readers, against
// the ffmpeg command decoding the same file and (for exact seeks) a bare
// libavcodec loop seeking to the same frames, in the same run; and scrubbing
// near a paused playhead, answered from the frames held there. Run it pinned
// (taskset -c 0,1 for two cores): the thread counts follow the affinity.
//
//   olvo-bench-media [FILE]
//
// Without FILE it makes a 10 s 1080 × 1920 H.264 file (30 frames per second,
// a key frame every 2 s) in a temporary folder.

#include "BareSeekLoop.h"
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

using olvo::bench::BareSeekLoop;
using olvo::bench::best;
using olvo::bench::runFfmpeg;

namespace {

constexpr int seekCount = 60;
constexpr int passes = 3;

struct SeekFigures {
    double median = 0;
    double p95 = 0;
    double worst = 0;
};

SeekFigures figuresOf(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const auto at = [&](double q) { return times[std::min(times.size() - 1, std::size_t(q * double(times.size() - 1) + 0.5))]; };
    return SeekFigures{at(0.5), at(0.95), times.back()};
}

// Keeps each seek's least time over the passes so far.
void keepLeast(std::vector<double>& least, const std::vector<double>& times)
{
    if (least.empty())
        least = times;
    for (std::size_t k = 0; k < least.size() && k < times.size(); ++k)
        least[k] = std::min(least[k], times[k]);
}

} // namespace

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

    // Random exact seeks: each read lands somewhere else in the file. The
    // same targets go to a bare libavcodec loop in each thread setup a caller
    // might pick, the setups and our reader taking turns pass by pass (the
    // machine's load changes over a run); each seek's figure is its least
    // time over the passes.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, frames - 1);
    std::vector<int> targets;
    for (int i = 0; i < seekCount; ++i)
        targets.push_back(pick(random));

    const int processors = BareSeekLoop::usableProcessors();
    struct Reference {
        BareSeekLoop::Setup setup;
        int threadsUsed = 0;
        std::vector<double> least;
    };
    std::vector<Reference> references = {
        {{BareSeekLoop::Threading::frame, processors}, 0, {}},
        {{BareSeekLoop::Threading::frame, 0}, 0, {}},
        {{BareSeekLoop::Threading::slice, processors}, 0, {}},
        {{BareSeekLoop::Threading::none, 1}, 0, {}},
    };
    std::vector<double> oursLeast;
    AssetFrameReader seeker(asset, track.trackID);
    seeker.frameAt(MediaTime::zero());
    const AssetFrameReader::Statistics before = seeker.statistics();
    try {
        BareSeekLoop bare(path);
        for (int pass = 0; pass < passes; ++pass) {
            for (Reference& r : references)
                keepLeast(r.least, bare.seekTimes(targets, r.setup, &r.threadsUsed));
            std::vector<double> times;
            for (int frame : targets) {
                QElapsedTimer timer;
                timer.start();
                seeker.frameAt(timeOf(frame));
                times.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
            keepLeast(oursLeast, times);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the bare loop failed: %s\n", error.what());
        return 1;
    }
    const AssetFrameReader::Statistics after = seeker.statistics();
    const SeekFigures ours = figuresOf(oursLeast);
    std::vector<SeekFigures> referenceFigures;
    for (const Reference& r : references)
        referenceFigures.push_back(figuresOf(r.least));
    const std::size_t bestReference = std::size_t(std::min_element(referenceFigures.begin(), referenceFigures.end(),
        [](const SeekFigures& a, const SeekFigures& b) { return a.p95 < b.p95; }) - referenceFigures.begin());

    // Scrubbing a paused playhead: after a seek the reader holds the frames
    // within 1 s to either side, and reads there decode nothing.
    CompositionFrameReader scrubber(composition);
    std::vector<double> scrubTimes;
    double fillSeconds = 0;
    int64_t scrubDecoded = 0;
    std::size_t heldBytes = 0;
    const int span = int(fps + 0.5);
    for (int round = 0; round < 5; ++round) {
        const int playhead = pick(random);
        scrubber.frame(1, timeOf(playhead));
        QElapsedTimer fill;
        fill.start();
        scrubber.holdAround(timeOf(playhead));
        while (scrubber.holdNextFrame()) {
        }
        fillSeconds = std::max(fillSeconds, double(fill.nsecsElapsed()) / 1e9);
        heldBytes = std::max(heldBytes, scrubber.heldBytes());
        const int64_t decodedBefore = scrubber.statistics().framesDecoded;
        std::uniform_int_distribution<int> near(std::max(0, playhead - span), std::min(frames - 1, playhead + span));
        for (int i = 0; i < 20; ++i) {
            const int frame = near(random);
            QElapsedTimer timer;
            timer.start();
            scrubber.frame(1, timeOf(frame));
            scrubTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        scrubDecoded += scrubber.statistics().framesDecoded - decodedBefore;
    }
    const SeekFigures scrub = figuresOf(scrubTimes);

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
    std::printf("random exact seeks: %d targets, each the least of %d passes; %d processors usable (sched_getaffinity)\n",
        seekCount, passes, processors);
    for (std::size_t i = 0; i < references.size(); ++i) {
        const Reference& r = references[i];
        const SeekFigures& f = referenceFigures[i];
        std::printf("  bare libavcodec loop, %-13s %d  median %6.1f ms  p95 %6.1f ms  worst %6.1f ms%s\n",
            BareSeekLoop::name(r.setup.threading), r.threadsUsed, f.median, f.p95, f.worst,
            i == bestReference ? "  (reference)" : "");
    }
    std::printf("  asset reader: %d decoder threads (%s), %d conversion threads\n", after.decoderThreads,
        after.frameThreading ? "frame threads" : "slice threads", after.conversionThreads);
    std::printf("                                       median %6.1f ms  p95 %6.1f ms  worst %6.1f ms  p95 %.2f x reference\n",
        ours.median, ours.p95, ours.worst, ours.p95 / referenceFigures[bestReference].p95);
    std::printf("                                       %.1f frames decoded and %.2f seeks a read\n",
        double(after.framesDecoded - before.framesDecoded) / double(passes * seekCount),
        double(after.seeks - before.seeks) / double(passes * seekCount));
    std::printf("scrub within 1 s of a paused playhead: median %.1f ms  p95 %.1f ms  worst %.1f ms  (%zu reads, %lld frames decoded)\n",
        scrub.median, scrub.p95, scrub.worst, scrubTimes.size(), static_cast<long long>(scrubDecoded));
    std::printf("                                       held %.0f MB, filled in at most %.2f s after each seek\n",
        double(heldBytes) / double(1 << 20), fillSeconds);
    std::printf("reversed, last %d frames             %8.3f s  %7.1f frames/s  (%lld decoded, %lld seeks)\n", backFrames,
        reversed, backFrames / reversed, static_cast<long long>(backwards.statistics().framesDecoded),
        static_cast<long long>(backwards.statistics().seeks));
    return 0;
}
